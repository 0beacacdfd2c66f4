/*
 * Paints fills and images in software into a 24-bit back buffer, blending the bytes on the CPU.
 * SetTarget makes the buffer for the target's size, and FillRect and DrawImage do nothing while
 * there is none. DrawImage works out where an image lands, gets its pixels at the drawn size from
 * PreparedSource, and blends or copies the visible part. The prepared pixels stay in the draw
 * state's cache, so a repaint of the same view needs no new scaling.
 */
#include "winapp/SysDevDrawer.h"

#include <algorithm>
#include <cmath>

#include "foundation/kvRectUtils.h"
#include "foundation/kxExceptions.h"
#include "imaging/PictureSizing.h"
#include "imaging/SysBilinearUtils.h"
#include "imaging/kvPixelFormat.h"

namespace app {

void TSysImageTag::Dispose() {
  Bitmap.Reset();
  Image.Reset();
  inherited::Dispose();
}

// Gives the four-byte format with the same colour order, so BlendAlphaRow can pair bytes 0 to 2 of
// both pixels without swapping and read alpha from byte 3.
TPixelFormat* AlphaFormatOf(TPixelFormat* Format) {
  if (Format == PixelFormatR8G8B8) return PixelFormatA8R8G8B8;
  if (Format == PixelFormatB8G8R8) return PixelFormatA8B8G8R8;
  APP_ASSERT(false, u"Usupported Pixel Format");
  return nullptr;
}

namespace {

bool Is24BitFormat(const TPixelFormat* Format) { return Format == PixelFormatR8G8B8 || Format == PixelFormatB8G8R8; }

// The rectangles of a blend lie inside both bitmaps, and the pixel sizes are what the loops
// step by.
void CheckBlendRects(TSysBitmap* Dest, TSysBitmap* Source, const TRect& D, TPoint SourcePoint,
                     int32_t SourceBytes) {
  APP_ASSERT(Dest != nullptr && Source != nullptr);
  APP_ASSERT(Dest->PixelFormat->BytesPerPixel == 3 && Source->PixelFormat->BytesPerPixel == SourceBytes);
  APP_ASSERT(SourcePoint.X >= 0 && SourcePoint.X + D.Width() <= Source->Width);
  APP_ASSERT(SourcePoint.Y >= 0 && SourcePoint.Y + D.Height() <= Source->Height);
  APP_ASSERT(D.Left >= 0 && D.Right <= Dest->Width);
  APP_ASSERT(D.Top >= 0 && D.Bottom <= Dest->Height);
}

// d + Weight * (s - d) div 256, the division truncating toward zero.
inline uint8_t BlendByte(uint8_t D, uint8_t S, int32_t Weight) {
  // Weights from 0 to 256 keep the result between D and S: 200 towards 100 at 128 gives 200 + 128
  // * -100 / 256 = 150.
  return uint8_t(int32_t(D) + Weight * (int32_t(S) - int32_t(D)) / 256);
}

template <bool Faded>
void BlendAlphaRow(uint8_t* D, const uint8_t* S, int32_t Count, int32_t Op) {
  for (int32_t I = 0; I < Count; ++I, D += 3, S += 4) {
    // The fade scales each pixel's own alpha: alpha 200 at Op 128 weighs 100. Without Faded, Op is
    // not read.
    const int32_t A = Faded ? int32_t(S[3]) * Op / 256 : int32_t(S[3]);
    if (A <= 0) continue;
    if (A >= 256) {
      D[0] = S[0];
      D[1] = S[1];
      D[2] = S[2];
      continue;
    }
    D[0] = BlendByte(D[0], S[0], A);
    D[1] = BlendByte(D[1], S[1], A);
    D[2] = BlendByte(D[2], S[2], A);
  }
}

}  // namespace

void BlendAlphaRect(TSysBitmap* Dest, TSysBitmap* Source, const TRect& D, TPoint SourcePoint, int32_t Op) {
  CheckBlendRects(Dest, Source, D, SourcePoint, 4);
  const int32_t W = D.Width();
  for (int32_t R = 0; R < D.Height(); ++R) {
    uint8_t* DRow = Dest->Row8(D.Top + R) + int64_t(D.Left) * 3;
    const uint8_t* SRow = Source->Row8(SourcePoint.Y + R) + int64_t(SourcePoint.X) * 4;
    if (Op >= 256)
      BlendAlphaRow<false>(DRow, SRow, W, Op);
    else
      BlendAlphaRow<true>(DRow, SRow, W, Op);
  }
}

// Op must not exceed 256, or bytes would overshoot the source colour and wrap; DrawImage comes
// here only below 256. All three channels share one weight, so a row is blended as a plain run of
// bytes.
void BlendOpacityRect(TSysBitmap* Dest, TSysBitmap* Source, const TRect& D, TPoint SourcePoint, int32_t Op) {
  CheckBlendRects(Dest, Source, D, SourcePoint, 3);
  // A weight below 0 would push bytes out of their range; 0 changes nothing.
  if (Op <= 0) return;
  const int32_t Bytes = D.Width() * 3;
  for (int32_t R = 0; R < D.Height(); ++R) {
    uint8_t* DRow = Dest->Row8(D.Top + R) + int64_t(D.Left) * 3;
    const uint8_t* SRow = Source->Row8(SourcePoint.Y + R) + int64_t(SourcePoint.X) * 3;
    for (int32_t I = 0; I < Bytes; ++I) DRow[I] = BlendByte(DRow[I], SRow[I], Op);
  }
}

// ---------------------------------------------------------------------------------------------

void TSysDevDrawer::Dispose() {
  BackBuffer.Reset();
  inherited::Dispose();
}

void TSysDevDrawer::SetTarget(void* AWindow, const TRect& Rect) {
  // Compared before the base class receives the new rectangle. The window is not part of the test,
  // so a new window with the same rectangle keeps the buffer and its pixels.
  const bool Same = TPoint{Rect.Left, Rect.Top} == Origin && TBitmapSize{Rect.Width(), Rect.Height()} == Size;
  inherited::SetTarget(AWindow, Rect);
  if (Same) return;
  BackBuffer.Reset();
  if (Size.Width < 1 || Size.Height < 1) return;
  RefPtr<TSysBitmap> Made = CreateBitmap(Size.Width, Size.Height);
  // A buffer of another format is not kept: the blends step by three bytes a pixel.
  APP_ASSERT(Made && Is24BitFormat(Made->PixelFormat), u"Usupported Pixel Format");
  BackBuffer = std::move(Made);
}

void TSysDevDrawer::FillRect(const TRect& Rect, uint32_t Color) {
  if (!BackBuffer) return;
  const int32_t Alpha = int32_t(Color >> 24);
  // Opaque colours need their own path: the blend divides by 256, so weight 255 would take black
  // only to 254 under white.
  if (Alpha == 255) {
    BackBuffer->FillRect(Rect, Color);
    return;
  }
  if (Alpha == 0) return;
  // The loop below writes through raw row pointers, so the rectangle has to be cut to the buffer
  // first.
  const TRect R = IntersectRects(Rect, {0, 0, BackBuffer->Width, BackBuffer->Height});
  if (IsRectEmpty(R)) return;
  // The colour's bytes in the buffer's memory order.
  uint8_t C[3] = {uint8_t(Color), uint8_t(Color >> 8), uint8_t(Color >> 16)};
  if (BackBuffer->PixelFormat == PixelFormatB8G8R8) std::swap(C[0], C[2]);
  for (int32_t Y = R.Top; Y < R.Bottom; ++Y) {
    uint8_t* P = BackBuffer->Row8(Y) + int64_t(R.Left) * 3;
    for (int32_t X = R.Left; X < R.Right; ++X, P += 3) {
      P[0] = BlendByte(P[0], C[0], Alpha);
      P[1] = BlendByte(P[1], C[1], Alpha);
      P[2] = BlendByte(P[2], C[2], Alpha);
    }
  }
}

// Returns the tag held by State.Cache, which owns it. Its Bitmap is null when no pixels could be
// made; such a tag never counts as a hit, so the next call tries again. Origin is where the
// bitmap's corner lies within the drawn image.
TSysImageTag* TSysDevDrawer::PreparedSource(TImage* Image, TDrawState& State, int32_t W, int32_t H, const TRect& Seen,
                                            TPixelFormat* Format) {
  auto* Tag = dynamic_cast<TSysImageTag*>(State.Cache.Get());
  if (!Tag) {
    RefPtr<TSysImageTag> Made = New<TSysImageTag>();
    Tag = Made.Get();
    State.Cache = std::move(Made);
  }
  const TBitmapSize Shown{W, H};
  // The image is matched by identity, not by its pixels. Format is part of the test because the
  // blends depend on the bytes per pixel and their order.
  if (Tag->Image.Get() == Image && Tag->Shown == Shown && Tag->Seen == Seen && Tag->Bitmap &&
      Tag->Bitmap->PixelFormat == Format)
    return Tag;
  Tag->Image = Image;
  Tag->Shown = Shown;
  Tag->Seen = Seen;
  // Dropped before the new pixels are made, so that the early returns below cannot leave old
  // pixels under the new key.
  Tag->Bitmap.Reset();
  Tag->Origin = {0, 0};
  // The level is fetched in the copy's format: the scaler only works between equal formats,
  // and an image in any other format would leave the copy blank.
  const TShownPixels P = ShownPixels(Image, TShownSize{double(W), double(H), Seen}, Format, &TSysBitmap::Class);
  auto* Level = dynamic_cast<TSysBitmap*>(P.Bitmap.Get());
  if (!Level) return Tag;
  const TBitmapSize L = ReducedSize({Image->Params.Width, Image->Params.Height}, P.Level);
  // The level already has the drawn size, so its pixels serve unscaled and the window's corner is
  // the origin.
  if (L == Shown) {
    Tag->Bitmap = RefPtr<TSysBitmap>(Level);
    Tag->Origin = {P.Window.Left, P.Window.Top};
    return Tag;
  }
  // The part's pixels of the level, stretched over what they cover of the drawing.
  auto At = [](int32_t V, int32_t From, int32_t To, bool Up) {
    // Left and top round down, right and bottom round up, so partly covered pixels are included.
    // For a level 100 wide drawn 150 wide, a window from 33 to 67 maps to 49.5 and 100.5, giving
    // 49 to 101.
    const double X = double(V) * To / From;
    return int32_t(std::clamp(Up ? std::ceil(X) : std::floor(X), 0.0, double(To)));
  };
  const TRect Covered{At(P.Window.Left, L.Width, W, false), At(P.Window.Top, L.Height, H, false),
                      At(P.Window.Right, L.Width, W, true), At(P.Window.Bottom, L.Height, H, true)};
  if (Covered.Width() <= 0 || Covered.Height() <= 0) return Tag;
  Tag->Bitmap = CreateDirectSysBitmap(Covered.Width(), Covered.Height(), Format);
  BilinearStretch(Tag->Bitmap.Get(), Level);
  Tag->Origin = {Covered.Left, Covered.Top};
  return Tag;
}

void TSysDevDrawer::DrawImage(TImage* Image, const TRect& ClipRect, TDrawState& State) {
  if (!Image || !BackBuffer) return;
  int32_t X = Round32(State.Origin.X), Y = Round32(State.Origin.Y);
  int32_t W = Image->Params.Width, H = Image->Params.Height;
  if (State.Kind != dk_Translate) {
    W = Round32(double(W) * State.AxisX.X);
    H = Round32(double(H) * State.AxisY.Y);
    if (W == 0 || H == 0) return;
    // A negative scale extends the rectangle left of the origin: X 100 with W -40 becomes X 60
    // with W 40. The clipping below needs positive sizes.
    if (W < 0) {
      X += W;
      W = -W;
    }
    if (H < 0) {
      Y += H;
      H = -H;
    }
  }
  const TRect Placed{X, Y, X + W, Y + H};
  const TRect InClip = IntersectRects(Placed, ClipRect);
  // The blends assert their bounds instead of clipping, so they rely on DirtyRect lying within the
  // buffer.
  const TRect D = IntersectRects(InClip, DirtyRect);
  if (IsRectEmpty(D)) return;
  const bool ImageHasAlpha = Image->Params.PixelFormat != nullptr && Image->Params.PixelFormat->HasAlpha;
  TPixelFormat* Format = ImageHasAlpha ? AlphaFormatOf(BackBuffer->PixelFormat) : BackBuffer->PixelFormat;
  // What the clip lets be seen of the image is made (the dirty part changes from paint to paint).
  const TSysImageTag* Prepared = PreparedSource(
      Image, State, W, H, {InClip.Left - X, InClip.Top - Y, InClip.Right - X, InClip.Bottom - Y}, Format);
  TSysBitmap* Source = Prepared->Bitmap.Get();
  if (!Source) return;
  // The prepared bitmap may cover less than the clip shows, so the part is cut to it before source
  // pixels are addressed.
  const TRect Part = IntersectRects(
      D, {X + Prepared->Origin.X, Y + Prepared->Origin.Y, X + Prepared->Origin.X + Source->Width,
          Y + Prepared->Origin.Y + Source->Height});
  if (IsRectEmpty(Part)) return;
  // Goes from buffer to image to bitmap coordinates: with Part.Left 70, X 10 and Origin.X 49,
  // reading starts at column 11.
  const TPoint SourcePoint{Part.Left - X - Prepared->Origin.X, Part.Top - Y - Prepared->Origin.Y};
  // Opacity 0.5 becomes 128 and 1.0 becomes 256, the full weight, at which an image without alpha
  // is copied instead of blended.
  const int32_t Op = Round32(double(State.Opacity) * 256);
  if (Format->HasAlpha)
    BlendAlphaRect(BackBuffer.Get(), Source, Part, SourcePoint, Op);
  else if (Op < 256)
    BlendOpacityRect(BackBuffer.Get(), Source, Part, SourcePoint, Op);
  else
    BackBuffer->CopyRect(Part, Source, SourcePoint, 0);
}

}  // namespace app
