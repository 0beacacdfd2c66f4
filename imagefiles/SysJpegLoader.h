// The JPEG loader of the image-loader registry and its store, which keeps the compressed file
// and decodes levels 0 to 3 directly at 1/1 to 1/8 scale whenever the level cache asks, and a
// coarser level from the 1/8 decode box-reduced further as its rows come (the 1/8 picture is
// never made).
#pragma once

#include <string>
#include <vector>

#include "foundation/kvStream.h"
#include "imagefiles/kvJpegPas.h"
#include "imaging/SysImage.h"

namespace app {

class TJpegBitmapStore : public TSysBitmapStore {
  using inherited = TSysBitmapStore;

public:
  RefPtr<TJpegLoader> Loader;
  std::vector<uint8_t> IccProfile;  // the embedded profile's bytes, empty when none

  // Takes a reference of ALoader and hooks itself to its progress event.
  TJpegBitmapStore(const std::u16string& Name, TJpegLoader* ALoader, const TStoreHook& Hook);

  void LoadLevel(TMipLevel& Rec, int32_t Level) override;
  // The picture at level Level (0 to 3) as a 24-bit bitmap (raises for a colour space the loader
  // does not decode).
  RefPtr<TDirectBitmap> DecodeLevel(int32_t Level);
  // What a CMYK, YCCK or unidentified picture shows at Level: a blue area of the level's size, of
  // one colour and so a row of it (null beyond the pixels any decode may have).
  RefPtr<TSysBitmap> UnsupportedLevel(int32_t Level);
  // The picture at a level above 3: the 1/8 decode reduced by 2^(Level - 3) while its rows come,
  // as "R8G8B8"; null when the bitmap cannot be made.
  RefPtr<TSysBitmap> DecodeReducedLevel(int32_t Level);
  // Levels 0 to 3 are always decoded at their scale; a coarser one unless a finer one is there to
  // halve.
  bool DecodesLevel(int32_t Level) override;
  // The part decoded at the level's scale (the 1/8 decode reduced further above level 3), its
  // rows and columns taken as they come and the decode ended after its last rows: the part, the
  // library's working memory and a few rows are held ("R8G8B8").
  RefPtr<TSysBitmap> DecodeLevelWindow(int32_t Level, const TRect& Window) override;

protected:
  void Dispose() override;

private:
  // The part Window of level Level, the rows of the decode at the level's scale (or the 1/8
  // decode's, above level 3) box-reduced as they come.
  RefPtr<TSysBitmap> DecodeRowsOf(int32_t Level, const TRect& Window);
  // The blue area of a picture not decoded, of Size.
  RefPtr<TSysBitmap> UnsupportedArea(const TBitmapSize& Size);
  void LoaderProgress(void* Sender, uint8_t Stage, uint8_t PercentDone, bool RedrawNow, const TRect& Rect,
                      const std::u16string& Message);
  void ReportProgress(float Fraction);
};

RefPtr<TBitmapStore> LoadJpegStore(RefPtr<TStream> Stream, const std::u16string& FileName,
                                   const TStoreHook& Hook);

void Initialize_SysJpegLoader();

}  // namespace app
