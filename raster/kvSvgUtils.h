// SVG path data and Bezier curves for the software painter: the path-data parser (icon paths of
// the style sheet), curve evaluation and flattening, and two clipped rectangle helpers. The
// one-dimensional CubicBezierValue that easing curves use comes from the foundation library.
#pragma once

#include <cstdint>
#include <string>

#include "raster/kvRasterizerTypes.h"
#include "foundation/CurveLinearInterpolation.h"
#include "foundation/Lang.h"
#include "foundation/kvFloatTypes.h"

namespace app {

class TDirectBitmap;

// Appends the items of SVG path data to Path: 0 when the whole text was read, otherwise the
// 1-based position where reading stopped (the commands read completely stay in the path). With
// Chained > 0 each point of a relative command is relative to the point read before it, else all
// are relative to the command's start. Never raises for bad text.
int32_t ParseSvgPath(const std::u16string& Text, TPath& Path, int32_t Chained);

// a + (a - 2b + c) t^2 - (a - b) 2t.
double QuadBezierValue(float A, float B, float C, double T);

// A line (2 points), quadratic (3) or cubic (4) curve; a single point is a degenerate curve.
struct TBezierCurve {
  TFloatPoint Points[4];
  int32_t Count = 0;
};

// The curve's point at T; (0, 0) for a count outside 1 .. 4.
TFloatPoint BezierPoint(const TBezierCurve& Curve, double T);

// Halving steps of the flattening: at most 2^12 pieces per curve, enough for a curve some 8000
// pixels long at the painter's tolerance, so a curve of extreme coordinates cannot take millions.
inline constexpr int32_t MaxFlattenDepth = 12;

using TFlattenProc = Method<void(const TFloatPoint& Point)>;
// Emits the end points of straight pieces that follow the curve within Tolerance (the start point
// is not emitted; the last one emitted is the curve's end).
void Flatten(const TBezierCurve& Curve, float Tolerance, TFlattenProc Emit);

// Fills (Left, Top, Right, Bottom) cut by Clip, when anything is left.
void FillRectClipped(TDirectBitmap* Bitmap, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, uint32_t Color,
                     const TRect& Clip);
// One-pixel lines: left and top in TopLeft, right and bottom in BottomRight.
void Draw3DFrame(TDirectBitmap* Bitmap, const TRect& Rect, uint32_t TopLeft, uint32_t BottomRight, const TRect& Clip);

}  // namespace app
