// The level and part of a picture for the size it is shown at.
#include "imaging/PictureSizing.h"

#include <algorithm>
#include <cmath>

#include "imaging/SysImage.h"

namespace app {

namespace {

// A shown extent as whole pixels, or 0 when it is not known.
int32_t KnownExtent(double V) {
  // Written with negations so that NaN is refused too. The upper bound keeps the rounded-up value
  // within int32_t.
  if (!(V > 0) || !(V < 2147483647.0)) return 0;
  return std::max(1, static_cast<int32_t>(std::ceil(V)));
}

bool Known(const TShownSize& Shown) { return KnownExtent(Shown.Width) > 0 && KnownExtent(Shown.Height) > 0; }

// Visible (in shown pixels) in the pixels of a level of Size: the level's pixels it touches.
TRect VisibleInLevel(const TShownSize& Shown, const TBitmapSize& Size) {
  const TRect Whole{0, 0, Size.Width, Size.Height};
  const TRect& V = Shown.Visible;
  if (!Known(Shown) || (V.Left <= 0 && V.Top <= 0 && V.Right >= Shown.Width && V.Bottom >= Shown.Height)) return Whole;
  // Edges are scaled and rounded outwards so that partly seen pixels are included: a level 500
  // wide, shown at 1000, with 101 to 203 visible, gives 50 to 102.
  const double SX = Size.Width / Shown.Width, SY = Size.Height / Shown.Height;
  // Clamped while still a double, since converting an out-of-range value to int32_t is undefined.
  auto Clamp = [](double X, int32_t Extent) { return static_cast<int32_t>(std::clamp(X, 0.0, double(Extent))); };
  const TRect W{Clamp(std::floor(V.Left * SX), Size.Width), Clamp(std::floor(V.Top * SY), Size.Height),
                Clamp(std::ceil(V.Right * SX), Size.Width), Clamp(std::ceil(V.Bottom * SY), Size.Height)};
  // A part that lies wholly outside the level becomes the zero rectangle, which ShownPixels
  // recognises as nothing to make.
  return W.Right > W.Left && W.Bottom > W.Top ? W : TRect{0, 0, 0, 0};
}

}  // namespace

TShownSize NaturalSize(const TBitmapSize& Picture) { return {double(Picture.Width), double(Picture.Height)}; }

TShownSize FittedSize(const TBitmapSize& Picture, double Width, double Height) {
  if (Picture.Width < 1 || Picture.Height < 1 || !(Width > 0) || !(Height > 0)) return NaturalSize(Picture);
  // The 1.0 prevents enlarging. A 400 x 200 picture in a 100 x 100 box gets min(0.25, 0.5) and is
  // shown at 100 x 50.
  const double Scale = std::min({Width / Picture.Width, Height / Picture.Height, 1.0});
  return {Picture.Width * Scale, Picture.Height * Scale};
}

int32_t LevelForShownSize(const TBitmapSize& Picture, double Width, double Height) {
  const int32_t W = KnownExtent(Width), H = KnownExtent(Height);
  // Rises while the next level still covers both sides and differs in size from the current one.
  // An unknown size leaves it at 0, and the texture limit is applied afterwards in either case.
  int32_t Level = 0;
  if (W > 0 && H > 0)
    while (Level < 30 && ReducedExtent(Picture.Width, Level + 1) >= W && ReducedExtent(Picture.Height, Level + 1) >= H &&
           ReducedSize(Picture, Level + 1) != ReducedSize(Picture, Level))
      ++Level;
  return WithinTextureLimit(Picture, Level);
}

TPictureLevel ChoosePictureLevel(const TBitmapSize& Picture, const TShownSize& Shown) {
  TPictureLevel R;
  R.Level = LevelForShownSize(Picture, Shown.Width, Shown.Height);
  R.Size = ReducedSize(Picture, R.Level);
  R.Window = VisibleInLevel(Shown, R.Size);
  return R;
}

TShownPixels ShownPixels(TBitmapStore* Store, const TShownSize& Shown, TPixelFormat* Format, const TBitmapClass* Class) {
  TShownPixels R;
  if (!Store) return R;
  const TPictureLevel Choice = ChoosePictureLevel({Store->Params.Width, Store->Params.Height}, Shown);
  R.Level = Choice.Level;
  R.Window = Choice.Window;
  // Nothing is seen: Bitmap stays null, while Level and Window are still filled in.
  if (R.Window.Right <= R.Window.Left) return R;
  if (Choice.Whole()) {
    R.Bitmap = Store->GetBitmap(Choice.Level, Format, Class);
    return R;
  }
  RefPtr<TSysBitmap> Part = StoreLevelWindow(Store, Choice.Level, Choice.Window);
  // The window is requested without a format or class, so it is converted here, and only if it
  // does not already meet what was asked.
  if (Part && ((Format && Part->PixelFormat != Format) || (Class && !Part->ClassType().InheritsFrom(Class)))) {
    R.Bitmap = Part->CloneAs(Format ? Format : Part->PixelFormat, Class, Store->Progress);
  } else {
    R.Bitmap = std::move(Part);
  }
  return R;
}

TShownPixels ShownPixels(TImage* Image, const TShownSize& Shown, TPixelFormat* Format, const TBitmapClass* Class) {
  return Image ? ShownPixels(Image->Store.Get(), Shown, Format, Class) : TShownPixels{};
}

}  // namespace app
