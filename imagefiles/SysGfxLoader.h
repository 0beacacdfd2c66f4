// The program's own image container (".kvgfx"): a header of named text fields followed by a
// raw-deflate-compressed BMP file. Recognised by its magic under several extensions, so a
// container stored under a ".bmp" or ".png" name is read before that format's loader is asked.
#pragma once

#include <string>

#include "foundation/kvHashLists.h"
#include "foundation/kvStream.h"
#include "imaging/SysBoxReduce.h"
#include "imaging/SysImage.h"
#include "imaging/kvColorProfile.h"

namespace app {

// One text value of a field.
class TFieldValue : public TRefObject {
  using inherited = TRefObject;

public:
  std::u16string Value;
  explicit TFieldValue(std::u16string AValue) : Value(std::move(AValue)) {}
};

// A profile without ICC data: the pixels are already prepared for output.
class TDumpColorProfile : public TColorProfile {
  using inherited = TColorProfile;

public:
  explicit TDumpColorProfile(const std::u16string& AName) : TColorProfile(std::span<const uint8_t>(), AName) {}
};

class TGfxImage : public TRefObject {
  using inherited = TRefObject;

public:
  RefPtr<THashList> Fields;  // field name -> TKeyItem of TFieldValue, in file order
  int32_t Width = 0;
  int32_t Height = 0;
  std::u16string File;
  int32_t OriginalSize = 0;
  RefPtr<TStream> Payload;  // null once decoded
  RefPtr<TDirectBitmap> Bitmap;
  TPixelFormat* PixelFormat = nullptr;
  std::u16string Name;
  bool FixZeroAlpha = true;

  TGfxImage();

  bool LoadFromStream(TStream* Stream, const std::u16string& AName);
  // The size of the picture the payload holds, from its BMP's headers: what its levels are
  // decoded at, whatever the Width and Height fields say (a small size announced over a huge BMP
  // asked for the whole of it at level 0). The fields when the headers cannot be read.
  TBitmapSize PictureSize();
  TDirectBitmap* DecodeBitmap();
  // The part Window (the whole by default) of the picture reduced by 2^Level while the payload is
  // inflated and its rows read (nothing of it held whole), the inflation stopped after the last
  // rows the part needs; the payload stays for later levels. Null when there is no payload
  // (decoded already) or the BMP is refused.
  RefPtr<TSysBitmap> DecodeLevel(int32_t Level, const TRect& Window = WholeLevel);
  bool GetString(const std::u16string& FieldName, std::u16string& Value);
  bool GetInteger(const std::u16string& FieldName, int32_t& Value);

protected:
  void Dispose() override;

private:
  bool Parse(TStream* Stream);
};

class TGfxBitmapStore : public TSysBitmapStore {
  using inherited = TSysBitmapStore;

public:
  RefPtr<TGfxImage> Image;

  TGfxBitmapStore(const std::u16string& Name, TGfxImage* AImage, const TStoreHook& Hook);
  void LoadLevel(TMipLevel& Rec, int32_t Level) override;
  // Level 0 until it is decoded whole, and every level of a large picture that is not halved.
  bool DecodesLevel(int32_t Level) override;
  RefPtr<TSysBitmap> DecodeLevelWindow(int32_t Level, const TRect& Window) override;

protected:
  void Dispose() override;
};

RefPtr<TBitmapStore> LoadGfxStore(RefPtr<TStream> Stream, const std::u16string& FileName,
                                  const TStoreHook& Hook);

void Initialize_SysGfxLoader();

}  // namespace app
