// A level of a picture, or a part of one, for a store that makes its levels from it.
#include "imaging/SourcePixels.h"

#include <algorithm>

#include "imaging/PictureSizing.h"
#include "imaging/SysBilinearUtils.h"
#include "imaging/SysBoxReduce.h"
#include "imaging/SysImage.h"

namespace app {

namespace {

// A copy of Bitmap in Format.
RefPtr<TSysBitmap> CopyIn(TBitmap* Bitmap, TPixelFormat* Format) {
  RefPtr<TSysBitmap> Copy = CreateSysBitmap(Bitmap->Width, Bitmap->Height, Format);
  Copy->CopyRect({0, 0, Bitmap->Width, Bitmap->Height}, Bitmap, {0, 0}, 0);
  return Copy;
}

// The part Part of a level of Size out of Coarse, the part CoarseWindow of a level Steps coarser:
// the level's pixels that window covers, stretched from it, cut to the part.
RefPtr<TSysBitmap> StretchedPart(TSysBitmap* Coarse, const TRect& CoarseWindow, int32_t Steps, const TBitmapSize& Size,
                                 const TRect& Part) {
  auto Finer = [Steps](int32_t V, int32_t Extent) {
    return static_cast<int32_t>(std::min<int64_t>(int64_t(V) << std::min(Steps, 30), Extent));
  };
  const TRect Covered{Finer(CoarseWindow.Left, Size.Width), Finer(CoarseWindow.Top, Size.Height),
                      Finer(CoarseWindow.Right, Size.Width), Finer(CoarseWindow.Bottom, Size.Height)};
  if (Covered.Right <= Covered.Left || Covered.Bottom <= Covered.Top) return nullptr;
  RefPtr<TSysBitmap> Large = CreateSysBitmap(Covered.Right - Covered.Left, Covered.Bottom - Covered.Top, Coarse->PixelFormat);
  BilinearStretch(Large.Get(), Coarse);
  return CopyBitmapWindow(Large.Get(), {Part.Left - Covered.Left, Part.Top - Covered.Top, Part.Right - Covered.Left,
                                        Part.Bottom - Covered.Top});
}

}  // namespace

RefPtr<TSysBitmap> SourceLevelPart(TBitmapStore* Source, int32_t Level, const TRect& Window, TPixelFormat* Format) {
  if (!Source || Level < 0) return nullptr;
  const TBitmapSize Picture{Source->Params.Width, Source->Params.Height};
  const TBitmapSize Size = ReducedSize(Picture, Level);
  const TRect Part = LevelWindow(Picture, Level, Window);
  if (Part.Right <= Part.Left) return nullptr;
  const bool Whole = Part.Left == 0 && Part.Top == 0 && Part.Right == Size.Width && Part.Bottom == Size.Height;
  // Shown at the level's size, the level's pixels are the shown ones.
  const TShownSize Shown{double(Size.Width), double(Size.Height), Whole ? WholeLevel : Part};
  const TShownPixels Got = ShownPixels(Source, Shown, nullptr, &TSysBitmap::Class);
  auto* Pixels = dynamic_cast<TSysBitmap*>(Got.Bitmap.Get());
  const int32_t Steps = Got.Level - Level;
  if (!Pixels || Steps < 0) return nullptr;
  if (auto* Uniform = dynamic_cast<TUniformBitmap*>(Pixels))
    return Uniform->Resized({Part.Right - Part.Left, Part.Bottom - Part.Top}, Format);
  if (Steps > 0) return StretchedPart(CopyIn(Pixels, Format).Get(), Got.Window, Steps, Size, Part);
  // A part is the caller's already; a whole level is the source's, kept by it.
  if (!Whole && Pixels->PixelFormat == Format) return RefPtr<TSysBitmap>(Pixels);
  return CopyIn(Pixels, Format);
}

}  // namespace app
