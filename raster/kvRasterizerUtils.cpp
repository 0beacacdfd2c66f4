// The painter front end of the rasterizer and the linear gradient; see kvRasterizerUtils.h.
#include "raster/kvRasterizerUtils.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "raster/kvSvgUtils.h"
#include "foundation/kxExceptions.h"
#include "imaging/kvBitmap.h"
#include "imaging/kvFColor.h"
#include "imaging/kvPixelFormat.h"

namespace app {

namespace {

constexpr float FlattenTolerance = 2.0f;
constexpr int32_t MaxStrokePoints = 1 << 27;

float ClampCoordinate(float V) {
  if (std::isnan(V)) return 0;  // a point of no place draws as the origin rather than as a spike
  if (V < -MaxPaintCoordinate) return -MaxPaintCoordinate;
  if (V > MaxPaintCoordinate) return MaxPaintCoordinate;
  return V;
}

// Coverage runs from 0 to 256 and scales the alpha byte alone, rounding down: 0xFF336699 at 128
// becomes 0x7F336699.
uint32_t ScaleAlpha(uint32_t C, uint32_t Coverage) {
  return (C & 0x00FFFFFFu) | ((((C >> 24) * Coverage) / 256) << 24);
}

}  // namespace

bool IsPaintSizeValid(int32_t Width, int32_t Height) {
  return Width >= 1 && Height >= 1 && Width <= MaxPaintSide && Height <= MaxPaintSide &&
         int64_t(Width) * Height <= MaxPaintPixels;
}

// ---------------------------------------------------------------------------------------------
// TLinearGradient

void TLinearGradient::AddStop(float Position, uint32_t AColor) {
  // Stops stay in ascending order, which BuildTable relies on. A stop at a position already taken
  // goes behind the earlier one, so two stops at 0.5 make a hard edge in the order they were
  // added.
  int32_t I = StopCount;
  while (I > 0 && Stops[static_cast<size_t>(I - 1)].Position > Position) --I;
  if (static_cast<size_t>(StopCount) >= Stops.size()) Stops.resize(Stops.empty() ? 4 : Stops.size() * 2);
  for (int32_t J = StopCount; J > I; --J) Stops[static_cast<size_t>(J)] = Stops[static_cast<size_t>(J - 1)];
  Stops[static_cast<size_t>(I)] = TGradientStop{Position, AColor};
  ++StopCount;
}

void TLinearGradient::SetLine(const TFloatPoint& P0, const TFloatPoint& P1) {
  const TFlatVector U{(P1.X - P0.X) / 1024, (P1.Y - P0.Y) / 1024};
  Basis.Init(P0, U, RotateMinus90(U));
}

void TLinearGradient::BuildTable(float Opacity) {
  auto WithOpacity = [Opacity](uint32_t C) {
    // The clamp keeps an opacity outside 0 to 1 from spilling out of the alpha byte.
    const int32_t A = Round32(static_cast<double>(C >> 24) * Opacity);
    return (C & 0x00FFFFFFu) | (uint32_t(std::clamp(A, 0, 255)) << 24);
  };
  if (StopCount == 0) {
    Ramp.fill(WithOpacity(0xFF000000u));
    return;
  }
  if (StopCount == 1) {
    Ramp.fill(WithOpacity(Stops[0].Color));
    return;
  }
  for (int32_t S = 0; S + 1 < StopCount; ++S) {
    const TGradientStop& A = Stops[static_cast<size_t>(S)];
    const TGradientStop& B = Stops[static_cast<size_t>(S + 1)];
    const int32_t I0 = Round32(static_cast<double>(A.Position) * 1024);
    const int32_t I1 = Round32(static_cast<double>(B.Position) * 1024);
    // Positions become table indices directly, so with two or more stops each must lie within 0 to
    // 1.
    APP_ASSERT(I0 >= 0 && I1 >= I0 && I1 <= 1024);
    const uint32_t CA = WithOpacity(A.Color), CB = WithOpacity(B.Color);
    const int32_t N = I1 - I0;
    // Two stops at one place have no width to blend over, and the division below would be by zero;
    // the later colour takes the entry.
    if (N == 0) {
      Ramp[static_cast<size_t>(I0)] = CB;
      continue;
    }
    // Blend weights run from 0 to 256. Stops at 0.25 and 0.5 fill entries 256 to 512, and entry
    // 384 gets weight 128.
    for (int32_t K = 0; K <= N; ++K)
      Ramp[static_cast<size_t>(I0 + K)] = BlendColorA(CA, CB, Round32(K * 256.0 / N));
  }
}

uint32_t TLinearGradient::ColorAt(float X, float Y) const {
  const double P = ((static_cast<double>(X) - Basis.Origin.X) * Basis.V.Y -
                    (static_cast<double>(Y) - Basis.Origin.Y) * Basis.V.X) *
                   Basis.InvDet;
  // NaN and values beyond 32 bits round to the indefinite integer, which the clamp takes to 0.
  const int32_t I = std::clamp(Round32(P), 0, 1024);
  return Ramp[static_cast<size_t>(I)];
}

// ---------------------------------------------------------------------------------------------
// TRasterHelper

TRasterHelper::TRasterHelper() {
  Rasterizer = New<TRasterizer>();
  Outline = New<TOutline>();
  // The rasterizer hands its covered runs to WriteSpan through the outline; with no SpanProc set,
  // Render would paint nothing.
  Outline->SpanProc = BindMethod<&TRasterHelper::WriteSpan>(this);
  ResetTransform();
}

TFloatPoint TRasterHelper::Identity(TRasterHelper*, const TFloatPoint& Point) { return Point; }

// DrawPath asserts that a transform is set, so a reset binds the identity instead of clearing the
// callback.
void TRasterHelper::ResetTransform() { TransformProc = BindMethod<&TRasterHelper::Identity>(this); }

void TRasterHelper::BeginPaint(int32_t Width, int32_t Height, uint32_t AColor) {
  APP_ASSERT(!Bitmap, u"Previous TRasterHelper.BeginPaint not Closed");
  APP_ASSERT(Width >= 1 && Height >= 1, u"TRasterHelper.BeginPaint: W or H = 0");
  APP_ASSERT(IsPaintSizeValid(Width, Height), u"TRasterHelper.BeginPaint: W or H too large");
  RefPtr<TDirectBitmap> B = New<TDirectBitmap>(Width, Height, PixelFormatA8R8G8B8);
  if (AColor != 0) B->FillRect(TRect{0, 0, Width, Height}, AColor);
  // Bitmap marks an open paint, so it is set last: if creating or filling the bitmap throws, the
  // helper can still begin another paint.
  Bitmap = std::move(B);
}

// Color must be set before this call, since the background is that colour with alpha 0: 0xFF336699
// gives 0x00336699.
void TRasterHelper::BeginPaintClear(int32_t Width, int32_t Height) { BeginPaint(Width, Height, Color & 0x00FFFFFFu); }

void TRasterHelper::BeginPaintOn(TDirectBitmap* ABitmap) {
  APP_ASSERT(!Bitmap, u"Previous TRasterHelper.BeginPaint not Closed");
  APP_ASSERT(ABitmap != nullptr, u"ABitmap Parameter Not Assigned");
  TPixelFormat* F = ABitmap->PixelFormat;
  // WriteSpan blends whole 32-bit pixels with alpha in the top byte, so other layouts are refused
  // here.
  APP_ASSERT(F == PixelFormatA8R8G8B8 || F == PixelFormatA8B8G8R8 || F == PixelFormatA8r8g8b8,
             u"Ivalid ABitmap PixelFormat");
  Bitmap = RefPtr<TDirectBitmap>(ABitmap);
}

RefPtr<TDirectBitmap> TRasterHelper::EndPaint() {
  APP_ASSERT(Bitmap != nullptr, u"No Previous Call of TRasterHelper.BeginPaint");
  // The move empties Bitmap and thereby ends the paint; returning a copy would leave it open and
  // make the next BeginPaint fail its assertion.
  return std::move(Bitmap);
}

// The clamp follows the transform, because scaling can push a point out of range or yield NaN.
TFloatPoint TRasterHelper::MapPoint(const TPathItem& Item) {
  const TFloatPoint P = TransformProc(this, TFloatPoint{Item.X, Item.Y});
  return {ClampCoordinate(P.X), ClampCoordinate(P.Y)};
}

void TRasterHelper::MoveOp(const TFloatPoint& P) {
  if (StrokeMode == 0) {
    Outline->MoveTo(P);
    return;
  }
  FlushStroke();
  LineOp(P);
}

void TRasterHelper::LineOp(const TFloatPoint& P) {
  if (StrokeMode == 0) {
    Outline->LineTo(P);
    return;
  }
  if (static_cast<size_t>(StrokeCount) >= StrokePoints.size()) {
    if (StrokeCount >= MaxStrokePoints) throw std::bad_alloc();
    StrokePoints.resize(StrokePoints.empty() ? 64 : StrokePoints.size() * 2);
  }
  StrokePoints[static_cast<size_t>(StrokeCount++)] = P;
}

// Adds one side of the pen's band, shifted at right angles to the direction of travel. From (0,0)
// to (10,0) with HalfWidth 1 the shift is (0,-1); the same segment walked backwards gets (0,1),
// the other side. LineTo between neighbouring segments bevels the joints.
void TRasterHelper::StrokeSegment(const TFloatPoint& P, const TFloatPoint& Q, bool Move, float HalfWidth) {
  const TFlatVector D = ScaleToLength(TFlatVector{Q.Y - P.Y, P.X - Q.X}, HalfWidth);
  const TFloatPoint A = PointAddVector(P, D);
  if (Move)
    Outline->MoveTo(A);
  else
    Outline->LineTo(A);
  Outline->LineTo(PointAddVector(Q, D));
}

// Goes along the recorded points on one side and back on the other. In mode 1 the way back starts
// its own contour, giving two loops of opposite direction with the inside left empty; in mode 2 it
// continues the first, so the band ends squarely at its end points. A lone point draws nothing.
void TRasterHelper::FlushStroke() {
  const int32_t N = StrokeCount;
  StrokeCount = 0;
  if (N < 2) return;
  const float W = PenWidth / 2;
  const TFloatPoint* P = StrokePoints.data();
  for (int32_t K = 0; K + 1 < N; ++K) StrokeSegment(P[K], P[K + 1], K == 0, W);
  for (int32_t K = N - 1; K > 0; --K) StrokeSegment(P[K], P[K - 1], K == N - 1 && StrokeMode == 1, W);
}

// Fills send mapped points straight to the outline, while strokes collect them until FlushStroke
// turns each sub-path into contours. False means a contour without a leading move or a curve short
// of points; nothing is painted then, as Render comes last.
bool TRasterHelper::DrawPath(const TPath& Path, bool EvenOdd) {
  APP_ASSERT(static_cast<bool>(TransformProc));
  APP_ASSERT(Bitmap != nullptr, u"No Previous Call of TRasterHelper.BeginPaint");
  Outline->Reset();
  if (StrokeMode == 0) {
    Outline->EvenOdd = EvenOdd;
  } else {
    if (PenWidth < 0.0001f) return true;
    StrokeCount = 0;
    // The bands of neighbouring segments overlap at joints, and even-odd would cut holes there.
    Outline->EvenOdd = false;
  }
  const int32_t Count = std::min(Path.Count, static_cast<int32_t>(Path.Points.size()));
  bool NeedMove = true;
  TFloatPoint Current;
  int32_t I = 0;
  while (I < Count) {
    const TPathItem& Item = Path.Points[static_cast<size_t>(I)];
    const int32_t Kind = Item.Kind;
    APP_ASSERT(Kind == pk_MoveTo || Kind == pk_LineTo || Kind == pk_Quad || Kind == pk_Cubic || Kind == pk_Close,
               u"Unknown Path Command");
    if (Kind == pk_Close) {
      NeedMove = true;
      if (StrokeMode != 0) FlushStroke();
      ++I;
      continue;
    }
    if (NeedMove && Kind != pk_MoveTo) return false;
    const TFloatPoint P = MapPoint(Item);
    if (Kind == pk_MoveTo || Kind == pk_LineTo) {
      if (Kind == pk_MoveTo)
        MoveOp(P);
      else
        LineOp(P);
      NeedMove = false;
      Current = P;
      ++I;
      continue;
    }
    // A quadratic curve needs one more point and a cubic two; their own Kind is not looked at. All
    // are mapped before flattening, so the tolerance applies to the curve as painted.
    const int32_t Extra = Kind == pk_Quad ? 1 : 2;
    if (I + Extra >= Count) return false;
    TBezierCurve Curve;
    Curve.Count = Extra + 2;
    Curve.Points[0] = Current;
    Curve.Points[1] = P;
    for (int32_t K = 1; K <= Extra; ++K) Curve.Points[1 + K] = MapPoint(Path.Points[static_cast<size_t>(I + K)]);
    Flatten(Curve, FlattenTolerance, BindMethod<&TRasterHelper::EmitCurvePoint>(this));
    Current = Curve.Points[Curve.Count - 1];
    I += Extra + 1;
  }
  if (StrokeMode != 0) FlushStroke();
  // Render starts at (0,0), so its size can enforce just the right and bottom clip edges;
  // WriteSpan applies the left and top ones.
  const int32_t W = std::min(Bitmap->Width, ClipRight);
  const int32_t H = std::min(Bitmap->Height, ClipBottom);
  if (W > 0 && H > 0) Rasterizer->Render(Outline.Get(), W, H);
  return true;
}

bool TRasterHelper::StrokePath(const TPath& Path, float Width, bool Closed) {
  PenWidth = Width;
  StrokeMode = Closed ? 1 : 2;
  // The mode is put back on every way out, exceptions included; otherwise the next DrawPath would
  // stroke instead of fill.
  ScopeExit Restore([this] { StrokeMode = 0; });
  return DrawPath(Path, false);
}

void TRasterHelper::WriteSpan(TOutline*, int32_t Y, int32_t X0, int32_t X1, const uint16_t* Coverage, int32_t) {
  if (Y < ClipTop) return;
  // A run wholly left of the clip ends up with X0 above X1, and the loops below do nothing.
  X0 = std::max(X0, ClipLeft);
  uint32_t* Row = Bitmap->Rows32(Y);
  // A gradient takes the place of Color and is looked up per pixel; its table must have been built
  // beforehand.
  if (Gradient) {
    const float FY = static_cast<float>(Y);
    for (int32_t X = X0; X <= X1; ++X) {
      const uint32_t C = Coverage[X];
      if (C == 0) continue;
      uint32_t Col = Gradient->ColorAt(static_cast<float>(X), FY);
      if (C < 256) Col = ScaleAlpha(Col, C);
      BlendColorAOver(Row[X], Col);
    }
    return;
  }
  const uint32_t Full = Color;
  for (int32_t X = X0; X <= X1; ++X) {
    const uint32_t C = Coverage[X];
    BlendColorAOver(Row[X], C >= 256 ? Full : ScaleAlpha(Full, C));
  }
}

void TRasterHelper::Dispose() {
  APP_ASSERT(!Bitmap, u"Previous TRasterHelper.BeginPaint not Closed");
  Outline.Reset();
  Rasterizer.Reset();
  inherited::Dispose();
}

}  // namespace app
