// The GIF loaders of the image-loader registry: the first image as a still picture, or every
// frame fully composed side by side in one atlas bitmap with the frame timing in a TTilesTag.
#pragma once

#include <string>

#include "foundation/kvStream.h"
#include "imagefiles/kvFPReadGIF.h"
#include "imaging/SysImage.h"

namespace app {

// The atlas holds at most this many pixels; longer animations are cut at the last whole frame.
inline constexpr int64_t MaxGifAtlasPixels = 52428800;

// The record of one frame while an atlas is built.
class TImgStore : public TRefObject {
  using inherited = TRefObject;

public:
  TGifImageDescriptor Descriptor{};
  TGifGraphicsControlExtension GraphicsCtrlExt{};
  RefPtr<TDirectBitmap> Bitmap;

protected:
  void Dispose() override {
    Bitmap.Reset();
    inherited::Dispose();
  }
};

RefPtr<TBitmapStore> LoadGifStore(RefPtr<TStream> Stream, const std::u16string& FileName,
                                  const TStoreHook& Hook, bool Atlas);
RefPtr<TBitmapStore> LoadGifStill(RefPtr<TStream> Stream, const std::u16string& FileName,
                                  const TStoreHook& Hook);
RefPtr<TBitmapStore> LoadGifFirstFrame(RefPtr<TStream> Stream, const std::u16string& FileName,
                                       const TStoreHook& Hook);
RefPtr<TBitmapStore> LoadGifAtlas(RefPtr<TStream> Stream, const std::u16string& FileName,
                                  const TStoreHook& Hook);

void Initialize_SysGifLoader();

}  // namespace app
