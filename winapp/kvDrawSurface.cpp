/*
 * Does the geometry behind drawing: it classifies a draw state's axes, finds the whole-pixel box
 * around a transformed image, and breaks fractional rectangles and tiled areas into plain FillRect
 * and DrawImage calls. For a fractional fill, InitCoverSpan turns each axis into a run of pixels
 * with weights out of 256 for its two ends. SetCoverSpanColors must then prepare the horizontal
 * run before FillCoverRows uses it, while the vertical run decides which rows are filled and with
 * what weight.
 */
#include "winapp/kvDrawSurface.h"

#include <algorithm>
#include <cmath>

#include "imaging/kvImage.h"

namespace app {

namespace {

constexpr float AxisEpsilon = 0.000001f;

void ExtendRectToPoint(TRect& R, double X, double Y) {
  R.Left = std::min(R.Left, Floor32(X));
  R.Top = std::min(R.Top, Floor32(Y));
  R.Right = std::max(R.Right, Ceil32(X));
  R.Bottom = std::max(R.Bottom, Ceil32(Y));
}

// Low and high integer bounds of the interval from O spanning Extent (which may be negative).
void ScaledAxisBounds(double O, double Extent, bool Positive, int32_t& Low, int32_t& High) {
  // A negative extent mirrors the image, so O becomes the high end: O = 10 with Extent = -4.5
  // gives Low 5 and High 10.
  if (Positive) {
    Low = Floor32(O);
    High = Ceil32(O + Extent);
  } else {
    Low = Floor32(O + Extent);
    High = Ceil32(O);
  }
}

}  // namespace

void InitDrawState(TDrawState& State) { State = TDrawState(); }

void ResetDrawStateAxes(TDrawState& State) {
  State.AxisX = {1, 0};
  State.AxisY = {0, 1};
  State.Kind = dk_Translate;
}

void SetDrawStateAxes(TDrawState& State, const TFloatPoint& AxisX, const TFloatPoint& AxisY) {
  State.AxisX = AxisX;
  State.AxisY = AxisY;
  // Tested from the most general kind down, since TransformRectBounds ignores the cross terms for
  // dk_Scale and all axes for dk_Translate. Axes written directly, without this method, leave Kind
  // out of step.
  if (std::fabs(AxisX.Y) >= AxisEpsilon || std::fabs(AxisY.X) >= AxisEpsilon)
    State.Kind = dk_Affine;
  else if (std::fabs(AxisX.X - 1) >= AxisEpsilon || std::fabs(AxisY.Y - 1) >= AxisEpsilon)
    State.Kind = dk_Scale;
  else
    State.Kind = dk_Translate;
}

void DrawStateTranslate(TDrawState& State, float DX, float DY) {
  State.Origin.X += DX;
  State.Origin.Y += DY;
}

void ClearDrawStateObject(TDrawState& State) { State.Cache.Reset(); }

TRect TransformRectBounds(const TDrawState& State, int32_t W, int32_t H) {
  const double OX = State.Origin.X, OY = State.Origin.Y;
  TRect R;
  switch (State.Kind) {
    case dk_Translate:
      return {Floor32(OX), Floor32(OY), Ceil32(OX + W), Ceil32(OY + H)};
    case dk_Scale:
      ScaledAxisBounds(OX, double(W) * State.AxisX.X, State.AxisX.X > 0, R.Left, R.Right);
      ScaledAxisBounds(OY, double(H) * State.AxisY.Y, State.AxisY.Y > 0, R.Top, R.Bottom);
      return R;
    default: {
      const double XX = double(W) * State.AxisX.X, XY = double(W) * State.AxisX.Y;
      const double YX = double(H) * State.AxisY.X, YY = double(H) * State.AxisY.Y;
      // Starts at the origin corner and grows to the other three. A 4 x 2 image at (10, 10) with
      // AxisX {0, 1} and AxisY {-1, 0} reaches (10, 14), (8, 10) and (8, 14), giving {8, 10, 10,
      // 14}.
      R = {Floor32(OX), Floor32(OY), Ceil32(OX), Ceil32(OY)};
      ExtendRectToPoint(R, OX + XX, OY + XY);
      ExtendRectToPoint(R, OX + YX, OY + YY);
      ExtendRectToPoint(R, OX + XX + YX, OY + XY + YY);
      return R;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Antialiased fill

uint32_t ScaleColorAlpha(uint32_t Color, int32_t Weight) {
  if (Weight >= 256) return Color;
  // Only alpha is scaled, rounding down: alpha 255 at weight 128 becomes 127.
  const uint32_t Alpha = uint32_t((int32_t(Color >> 24) * Weight) / 256) & 0xFFu;
  return (Color & 0x00FFFFFFu) | (Alpha << 24);
}

bool InitCoverSpan(TCoverSpan& Span, float A, float B) {
  // The offset makes truncation a floor for every coordinate a window can have.
  constexpr double Bias = 1000000;
  const double DA = A, DB = B;
  // For A = -0.25, truncating 999999.75 and taking the offset away gives -1, where plain
  // truncation would give 0.
  Span.First = Trunc32(DA + Bias) - int32_t(Bias);
  // Last is exclusive: B = 5.25 gives 6, so pixel 5 is included, while B = 5 gives 5.
  Span.Last = Frac(DB) != 0 ? Trunc32(DB + Bias) - int32_t(Bias - 1) : Trunc32(DB + Bias) - int32_t(Bias);
  if (Span.First >= Span.Last) return false;
  // The covered share of the first pixel: A = 2.25 gives 256 - 64 = 192.
  Span.StartCover = 256 - Round32((DA - Span.First) * 256);
  Span.EndCover = Round32((DB - std::floor(DB)) * 256);
  // An end on a pixel boundary has no fraction, which means that the last pixel is fully covered.
  if (Span.EndCover == 0) Span.EndCover = 256;
  return true;
}

bool SetCoverSpanColors(TCoverSpan& Span, uint32_t Color) {
  if (Span.Last - Span.First == 1) {
    // Both ends lie in one pixel, so their covers overlap by a full 256: from 2.25 to 2.75 is 192
    // + 192 - 256 = 128, half a pixel. StartColor and EndColor stay unset, and FillCoverRows does
    // not read them for such a span.
    const int32_t Coverage = Span.EndCover + Span.StartCover - 256;
    if (Coverage <= 0) return false;
    Span.FullColor = ScaleColorAlpha(Color, Coverage);
    return true;
  }
  Span.FullColor = Color;
  Span.StartColor = ScaleColorAlpha(Color, Span.StartCover);
  Span.EndColor = ScaleColorAlpha(Color, Span.EndCover);
  return true;
}

void TDrawSurface::FillCoverRows(const TCoverSpan& XSpan, int32_t Y0, int32_t Y1, int32_t Weight) {
  if (Y0 >= Y1 || Weight <= 0) return;
  if (XSpan.Last - XSpan.First == 1) {
    // Row weight multiplies the column weight already in the colour: opaque alpha at half by half
    // goes 255, 127, 63.
    FillRect({XSpan.First, Y0, XSpan.Last, Y1}, ScaleColorAlpha(XSpan.FullColor, Weight));
    return;
  }
  int32_t Left = XSpan.First;
  if (XSpan.StartCover < 256) {
    FillRect({XSpan.First, Y0, XSpan.First + 1, Y1}, ScaleColorAlpha(XSpan.StartColor, Weight));
    Left = XSpan.First + 1;
  }
  if (XSpan.EndCover > 255) {
    FillRect({Left, Y0, XSpan.Last, Y1}, ScaleColorAlpha(XSpan.FullColor, Weight));
  } else {
    // With just two pixels, both partly covered, Left equals Last - 1 and this passes an empty
    // rectangle to FillRect.
    FillRect({Left, Y0, XSpan.Last - 1, Y1}, ScaleColorAlpha(XSpan.FullColor, Weight));
    FillRect({XSpan.Last - 1, Y0, XSpan.Last, Y1}, ScaleColorAlpha(XSpan.EndColor, Weight));
  }
}

void TDrawSurface::FillFloatRect(const TFloatRect& Rect, uint32_t Color) {
  TCoverSpan XSpan, YSpan;
  if (!InitCoverSpan(YSpan, Rect.Top, Rect.Bottom)) return;
  if (!InitCoverSpan(XSpan, Rect.Left, Rect.Right) || !SetCoverSpanColors(XSpan, Color)) return;
  if (YSpan.Last - YSpan.First == 1) {
    FillCoverRows(XSpan, YSpan.First, YSpan.Last, YSpan.EndCover + YSpan.StartCover - 256);
    return;
  }
  int32_t Y = YSpan.First;
  if (YSpan.StartCover < 256) {
    FillCoverRows(XSpan, Y, Y + 1, YSpan.StartCover);
    ++Y;
  }
  if (YSpan.EndCover < 256) {
    // When only the two partial rows exist, Y equals YSpan.Last - 1 and FillCoverRows returns
    // without drawing.
    FillCoverRows(XSpan, Y, YSpan.Last - 1, 256);
    FillCoverRows(XSpan, YSpan.Last - 1, YSpan.Last, YSpan.EndCover);
  } else {
    FillCoverRows(XSpan, Y, YSpan.Last, 256);
  }
}

// ---------------------------------------------------------------------------------------------
// Tiling

void TDrawSurface::TileImage(const TRect& Rect, TImage* Image, TPoint Anchor) {
  // An image without pixels cannot step the grid.
  if (Image == nullptr || Image->Params.Width <= 0 || Image->Params.Height <= 0) return;
  const int32_t IW = Image->Params.Width, IH = Image->Params.Height;
  // For an edge at or past the anchor, this steps in whole tiles to the one containing it: anchor
  // 4, height 10 and top 37 give 4 + 10 * 3 = 34.
  const int32_t Y0 = Anchor.Y + IH * ((Rect.Top - Anchor.Y) / IH);
  const int32_t X0 = Anchor.X + IW * ((Rect.Left - Anchor.X) / IW);
  // Tiles may start before Rect and run past its end; passing Rect as the clip trims them.
  for (int32_t Y = Y0; Y < Rect.Bottom; Y += IH)
    for (int32_t X = X0; X < Rect.Right; X += IW) DrawImage(Image, Rect, X, Y);
}

}  // namespace app
