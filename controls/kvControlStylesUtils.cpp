// State-image generators and their shared views; see kvControlStylesUtils.h.
#include "controls/kvControlStylesUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "raster/kvRasterizerTypes.h"
#include "raster/kvRasterizerUtils.h"
#include "foundation/kvRectUtils.h"
#include "foundation/kxExceptions.h"
#include "imaging/PictureSizing.h"
#include "imaging/kvBitmap.h"
#include "imaging/kvFColor.h"
#include "imaging/kvImage.h"
#include "imaging/kvPixelFormat.h"
#include "winapp/kvDrawSurface.h"

namespace app {

namespace {

TRasterHelper* BoxRasterHelper = nullptr;  // owned; freed by the module's finalisation
bool Initialized = false;

// Colours here keep alpha in the top byte: 0x80FF0000 gives 128.
uint8_t AlphaOf(uint32_t C) { return static_cast<uint8_t>(C >> 24); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// TStageView

int32_t ImageAlphaAt(TImage* Picture, int32_t X, int32_t Y) {
  // Null pictures and points outside count as fully transparent, while a picture without an alpha
  // channel counts as opaque, 255.
  if (!Picture) return 0;
  const TBitmapSize Size{Picture->Params.Width, Picture->Params.Height};
  if (X < 0 || Y < 0 || X >= Size.Width || Y >= Size.Height) return 0;
  TShownSize One = NaturalSize(Size);
  // The visible part is narrowed to a single pixel, so only that pixel is asked for and not the
  // whole picture.
  One.Visible = {X, Y, X + 1, Y + 1};
  const TShownPixels Shown = ShownPixels(Picture, One);
  TBitmap* B = Shown.Bitmap.Get();
  if (!B || B->Width < 1 || B->Height < 1) return 0;
  if (!B->PixelFormat || !B->PixelFormat->HasAlpha) return 255;
  // The pixel lies at the part's origin, or where it is in a picture of one pixel given whole.
  uint32_t Pixel = 0;
  B->GetPixels32(std::span<uint32_t>(&Pixel, 1), 0, 0, 0, 1);
  return int32_t(Pixel >> 24);
}

TImage* TStageView::GetImage() {
  if (!ImageMade && Generator) {
    // Set before rendering, because null is a valid result for a box with nothing to draw and must
    // not be rendered again on each call. Once the generator is gone, an image already made is
    // still returned.
    ImageMade = true;
    Image = Generator->RenderImage(Width, Height);
  }
  return Image.Get();
}

// Right and bottom edges are outside. Rectangular views answer without rendering; others need an
// alpha of at least 128 at the point, so the clear corners of a rounded box do not hit.
bool TStageView::HitTest(int32_t X, int32_t Y) {
  if (!(Rect.Left <= X && X < Rect.Right && Rect.Top <= Y && Y < Rect.Bottom)) return false;
  if (Rectangular) return true;
  TImage* I = GetImage();
  return I && ImageAlphaAt(I, X - Rect.Left, Y - Rect.Top) > 127;
}

bool TStageView::Draw(TDrawSurface* Canvas, int32_t X, int32_t Y, const TRect& SourceRect) {
  TImage* I = GetImage();
  // False tells the caller that nothing was drawn: the box is fully transparent, its size is not
  // paintable, or the generator went away before an image was made.
  if (!I) return false;
  const TPoint At{X - Rect.Left, Y - Rect.Top};
  Canvas->DrawImage(I, MoveRect(SourceRect, At), At.X, At.Y);
  return true;
}

void TStageView::Dispose() {
  Image.Reset();
  // The generator's chains do not count their views, so a dying view must take itself out or leave
  // a dangling pointer. Generator is null when the generator died first.
  if (Generator) Generator->UnlinkView(this);
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TStageGenerator

size_t TStageGenerator::BucketOf(int32_t Width, int32_t Height) {
  // Summed in 64 bits so that large sizes cannot overflow, and made unsigned so that a negative
  // sum still gives an index within 0 .. 63. Sizes 30x40 and 40x30 both land in bucket 6, which is
  // why GetView compares width and height as well.
  return static_cast<size_t>((static_cast<uint64_t>(int64_t(Width) + Height)) % 64);
}

// Returns the live view of this size or makes one. The chain holds no reference, so a view lasts
// only as long as its holders keep it, and the next request after that makes a new one.
RefPtr<TStageView> TStageGenerator::GetView(int32_t Width, int32_t Height) {
  TStageView*& Head = Views[BucketOf(Width, Height)];
  for (TStageView* V = Head; V; V = V->NextInBucket)
    if (V->Width == Width && V->Height == Height) return RefPtr<TStageView>(V);
  RefPtr<TStageView> V = CreateView(Width, Height);
  V->Generator = this;
  // UnlinkView finds the bucket from these two fields, so they must not change while the view is
  // linked.
  V->Width = Width;
  V->Height = Height;
  V->NextInBucket = Head;
  Head = V.Get();
  return V;
}

RefPtr<TStageView> TStageGenerator::CreateView(int32_t Width, int32_t Height) {
  RefPtr<TStageView> V = New<TStageView>();
  V->Rect = TRect{0, 0, Width, Height};
  return V;
}

void TStageGenerator::UnlinkView(TStageView* View) {
  // Walks the links rather than the views, so the head of a chain and a view in its middle are
  // removed the same way.
  for (TStageView** Link = &Views[BucketOf(View->Width, View->Height)]; *Link; Link = &(*Link)->NextInBucket)
    if (*Link == View) {
      *Link = View->NextInBucket;
      View->Generator = nullptr;
      return;
    }
  APP_ASSERT(false, u"No View in ImageGenerator");
}

void TStageGenerator::Dispose() {
  // Views still held by controls outlive the generator: they forget it instead of reaching back.
  for (TStageView*& Head : Views)
    while (Head) {
      TStageView* V = Head;
      Head = V->NextInBucket;
      // With Generator null, the view's own Dispose later skips UnlinkView.
      V->Generator = nullptr;
      V->NextInBucket = nullptr;
    }
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TBoxGenerator

TBoxGenerator::TBoxGenerator(float AScale, uint32_t AFill, uint32_t AFrameColor, float AFrameWidth, float ARound)
    : TStageGenerator(AScale), Fill(AFill), FrameColor(AFrameColor), FrameWidth(AFrameWidth), Round(ARound) {}

RefPtr<TStageView> TBoxGenerator::CreateView(int32_t Width, int32_t Height) {
  RefPtr<TStageView> V = inherited::CreateView(Width, Height);
  // Square corners fill the whole rectangle, so HitTest can answer without an image.
  V->Rectangular = Round == 0;
  return V;
}

RefPtr<TImage> TBoxGenerator::RenderImage(int32_t Width, int32_t Height) {
  if (AlphaOf(Fill) == 0 && AlphaOf(FrameColor) == 0) return nullptr;
  // Control sizes can be anything a layout computes: sizes no bitmap can have draw nothing.
  if (!IsPaintSizeValid(Width, Height)) return nullptr;
  // Whole frame widths with square corners are painted pixel by pixel; the rest go through the
  // rasteriser. A width of 2 is crisp, 1.5 is not. The unscaled width is tested, and RenderCrisp
  // rounds the scaled one: width 1 at scale 1.5 becomes 2 pixels.
  const bool Crisp = Round < 0.00001f && FrameWidth - std::trunc(FrameWidth) < 0.01f;
  RefPtr<TDirectBitmap> B = Crisp ? RenderCrisp(Width, Height) : RenderSmooth(Width, Height);
  return ImageFromBitmap(B, std::u16string());
}

RefPtr<TDirectBitmap> TBoxGenerator::RenderCrisp(int32_t Width, int32_t Height) {
  // Only the fill decides this: over an opaque fill even a translucent frame leaves no transparent
  // pixel.
  const bool WithAlpha = AlphaOf(Fill) < 255;
  RefPtr<TDirectBitmap> B = CreateStageBitmap(Width, Height, WithAlpha);
  // The alpha bitmap holds premultiplied pixels, so a translucent fill goes in premultiplied.
  B->FillRect(TRect{0, 0, Width, Height}, WithAlpha ? PremultiplyColorA(Fill) : Fill);
  // Rounded within +-2^30 so that a width beyond every bitmap stays one (and not the indefinite
  // integer that no number rounds to).
  const int32_t F = Round32(std::clamp(static_cast<double>(FrameWidth) * Scale, -1073741824.0, 1073741824.0));
  // Painted after the fill, so a translucent frame shows the fill through it.
  FillFrameRect(B.Get(), TRect{0, 0, Width, Height}, F, F, FrameColor);
  return B;
}

RefPtr<TDirectBitmap> TBoxGenerator::RenderSmooth(int32_t Width, int32_t Height) {
  TRasterHelper* R = GetBoxRasterHelper();
  RefPtr<TDirectBitmap> B = New<TDirectBitmap>(Width, Height, PixelFormatA8R8G8B8);
  R->BeginPaintOn(B.Get());
  // The helper is shared by all boxes and must not be left in the middle of a painting when
  // something below throws. On the normal path EndPaint in the return statement has already run.
  ScopeExit Close([R] {
    if (R->IsPainting()) R->EndPaint();
  });
  R->Color = Fill;
  const float S = Scale;
  // The path is inset by half the frame width because a stroke is centred on its path. With width
  // 2 at scale 1.5, E is 1.5 and the 3 pixel stroke covers 0 .. 3, just inside the bitmap.
  const float E = FrameWidth * 0.5f * S;
  const float W = static_cast<float>(Width) - 2 * E;
  const float H = static_cast<float>(Height) - 2 * E;
  TPath Path;
  if (Round > 0) {
    // Capped at half the height of the inset path: height 20 with a frame of 2 at scale 1 allows
    // at most 9, however large Round is.
    const float Radius = std::min(Round * S, (static_cast<float>(Height) - FrameWidth * S) * 0.5f);
    PathAddRoundRect(Path, E, E, W, H, Radius);
    R->DrawPath(Path, false);
    if (FrameWidth > 0) {
      R->Color = FrameColor;
      R->StrokePath(Path, FrameWidth * S, true);
    }
  } else {
    PathAddRect(Path, E, E, W, H);
    R->DrawPath(Path, false);
    if (FrameWidth > 0) {
      TPath Frame;
      PathAddFrame(Frame, E, E, W, H, E);
      R->Color = FrameColor;
      R->DrawPath(Frame, false);
    }
  }
  return R->EndPaint();
}

void TBoxGenerator::Dispose() { inherited::Dispose(); }

// ---------------------------------------------------------------------------------------------

RefPtr<TDirectBitmap> CreateStageBitmap(int32_t Width, int32_t Height, bool WithAlpha) {
  // These are the two formats BlendStageRect can blend a translucent colour into.
  return New<TDirectBitmap>(Width, Height, WithAlpha ? PixelFormatA8r8g8b8 : PixelFormatR8G8B8);
}

// Alpha 0 changes nothing and alpha 255 overwrites. In between, the premultiplied colour is added
// to what the pixel keeps, so pixels with alpha must already be premultiplied.
void BlendStageRect(TDirectBitmap* Bitmap, const TRect& Rect, uint32_t Color) {
  const uint32_t A = AlphaOf(Color);
  if (A == 0) return;
  if (A == 255) {
    Bitmap->FillRect(Rect, Color);
    return;
  }
  const bool Rgb = Bitmap->PixelFormat == PixelFormatR8G8B8;
  APP_ASSERT(Rgb || Bitmap->PixelFormat == PixelFormatA8r8g8b8, u"Unsupported format");
  // The loops below index rows directly, so the rectangle has to be clipped to the bitmap first.
  const TRect R = IntersectRects(Rect, TRect{0, 0, Bitmap->Width, Bitmap->Height});
  if (IsRectEmpty(R)) return;
  const uint32_t P = PremultiplyColorA(Color);
  const uint32_t PB = P & 0xFF, PG = (P >> 8) & 0xFF, PR = (P >> 16) & 0xFF;
  const uint32_t Keep = 255 - A;
  // With A = 128 Keep is 127, so a channel of 200 keeps 25400 >> 8 = 99, and adding 50 gives 149.
  // The kept part is at most Keep and Add at most A, so the sum fits a byte.
  auto Mix = [Keep](uint8_t C, uint32_t Add) { return static_cast<uint8_t>(((C * Keep) >> 8) + Add); };
  for (int32_t Y = R.Top; Y < R.Bottom; ++Y) {
    if (Rgb) {
      TFColor* Row = Bitmap->Rows24(Y);
      for (int32_t X = R.Left; X < R.Right; ++X) {
        TFColor& C = Row[X];
        C = TFColor{Mix(C.B, PB), Mix(C.G, PG), Mix(C.R, PR)};
      }
      continue;
    }
    uint32_t* Row = Bitmap->Rows32(Y);
    for (int32_t X = R.Left; X < R.Right; ++X) {
      const uint32_t D = Row[X];
      // A fully transparent pixel takes the new colour as it is, whatever colour bits it held.
      if ((D >> 24) == 0) {
        Row[X] = (P & 0x00FFFFFFu) | (A << 24);
        continue;
      }
      // Alpha blends like the channels: 100 under A = 128 gives (12700 >> 8) + 128 = 177.
      const uint32_t DA = ((D >> 24) * Keep >> 8) + A;
      Row[X] = uint32_t(Mix(uint8_t(D), PB)) | uint32_t(Mix(uint8_t(D >> 8), PG)) << 8 |
               uint32_t(Mix(uint8_t(D >> 16), PR)) << 16 | (DA & 0xFF) << 24;
    }
  }
}

// The top and bottom bands take the full width and the side bands only the rows between them, so a
// translucent colour is not blended twice in the corners. In a 10x10 box with widths of 2 the
// sides cover rows 2 to 7. Widths of 0 leave all four bands empty.
void FillFrameRect(TDirectBitmap* Bitmap, const TRect& Rect, int32_t HWidth, int32_t VWidth, uint32_t Color) {
  // Band edges of any width a sheet can ask for stay in range: past the bitmap is past it.
  const auto At = [](int32_t A, int64_t D) {
    return static_cast<int32_t>(std::clamp<int64_t>(A + D, INT32_MIN, INT32_MAX));
  };
  const int32_t L = Rect.Left, T = Rect.Top, R = Rect.Right, B = Rect.Bottom;
  BlendStageRect(Bitmap, TRect{L, T, R, At(T, VWidth)}, Color);
  BlendStageRect(Bitmap, TRect{L, At(T, VWidth), At(L, HWidth), At(B, -int64_t(VWidth))}, Color);
  BlendStageRect(Bitmap, TRect{At(R, -int64_t(HWidth)), At(T, VWidth), R, At(B, -int64_t(VWidth))}, Color);
  BlendStageRect(Bitmap, TRect{L, At(B, -int64_t(VWidth)), R, B}, Color);
}

// Made on first use and kept for all boxes, so only one box can be painted at a time.
TRasterHelper* GetBoxRasterHelper() {
  if (!BoxRasterHelper) BoxRasterHelper = New<TRasterHelper>().Detach();
  return BoxRasterHelper;
}

void Initialize_kvControlStylesUtils() {
  if (Initialized) return;
  Initialized = true;
  RegisterModuleFinalizer(&Finalize_kvControlStylesUtils);
}

void Finalize_kvControlStylesUtils() {
  if (!Initialized) return;
  Initialized = false;
  Free(BoxRasterHelper);
  // Cleared so that a later GetBoxRasterHelper makes a new helper.
  BoxRasterHelper = nullptr;
}

}  // namespace app
