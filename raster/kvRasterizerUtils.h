// The software painter: TRasterHelper paints paths (moves, lines, quadratic and cubic curves)
// into 32-bit bitmaps with anti-aliased edges, filled or stroked, in a solid colour or a linear
// gradient (TLinearGradient). State images, vector icons, vector text and generated button faces
// all paint through it; it knows nothing of controls.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "raster/kvRasterizer.h"
#include "raster/kvRasterizerTypes.h"
#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "foundation/kvFloatTypes.h"

namespace app {

class TDirectBitmap;
class TRasterHelper;

// The largest bitmap the painter makes: 32768 pixels a side and 2^26 pixels (256 MB) in all.
// Callers whose sizes come from outside input ask IsPaintSizeValid before painting.
inline constexpr int32_t MaxPaintSide = 32768;
inline constexpr int64_t MaxPaintPixels = int64_t(1) << 26;
bool IsPaintSizeValid(int32_t Width, int32_t Height);

// Path points are held within +-2^26 pixels once transformed, the range the outline's fixed
// point can take.
inline constexpr float MaxPaintCoordinate = 67108864.0f;

struct TGradientStop {
  float Position = 0;
  uint32_t Color = 0;  // A8R8G8B8
};

class TLinearGradient : public TRefObject {
  using inherited = TRefObject;

public:
  T2DBasis Basis;
  std::array<uint32_t, 1025> Ramp{};  // colours from the line's start (0) to its end (1024)
  std::vector<TGradientStop> Stops;   // capacity 4, then doubling
  int32_t StopCount = 0;

  // Keeps positions ascending; a stop at an existing position goes after the others there.
  void AddStop(float Position, uint32_t Color);
  // The ramp runs from P0 to P1; a line of no length gives every pixel the first entry.
  void SetLine(const TFloatPoint& P0, const TFloatPoint& P1);
  // Fills the ramp from the stops, with every stop's alpha multiplied by Opacity.
  void BuildTable(float Opacity);
  // The ramp entry of the point's projection onto the line.
  uint32_t ColorAt(float X, float Y) const;
};

// Maps a path point to pixels; Data is the transform's own context.
using TPointTransform = Method<TFloatPoint(TRasterHelper* Helper, const TFloatPoint& Point)>;

class TRasterHelper : public TRefObject {
  using inherited = TRefObject;

public:
  RefPtr<TRasterizer> Rasterizer;
  RefPtr<TOutline> Outline;           // its span callback paints into Bitmap
  RefPtr<TDirectBitmap> Bitmap;       // the target while painting
  int32_t StrokeMode = 0;             // 0 fill, 1 closed stroke, 2 open stroke; set by StrokePath
  std::vector<TFloatPoint> StrokePoints;  // the current stroke contour, flattened; capacity 64, doubling
  int32_t StrokeCount = 0;
  float PenWidth = 0;
  uint32_t Color = 0xFFFFFFFF;        // A8R8G8B8, unpremultiplied
  TLinearGradient* Gradient = nullptr;  // not owned: when set, it gives each pixel's colour
  TPointTransform TransformProc;      // applied to every path point
  int32_t ClipLeft = 0;
  int32_t ClipTop = 0;
  int32_t ClipRight = 0x7FFFFFFF;
  int32_t ClipBottom = 0x7FFFFFFF;

  TRasterHelper();

  void ResetTransform();
  bool IsPainting() const { return Bitmap != nullptr; }
  // A new "A8R8G8B8" bitmap of Width x Height filled with AColor.
  void BeginPaint(int32_t Width, int32_t Height, uint32_t AColor);
  void BeginPaintClear(int32_t Width, int32_t Height);
  // Paints into the caller's 32-bit bitmap.
  void BeginPaintOn(TDirectBitmap* ABitmap);
  // The painted bitmap; one made by BeginPaint passes to the caller.
  RefPtr<TDirectBitmap> EndPaint();
  // Fills the path; false, with nothing painted, when it is malformed (a contour that does not
  // start with a move, a curve cut short).
  bool DrawPath(const TPath& Path, bool EvenOdd);
  // Paints a pen of Width along the path: around it (Closed) or along it with square ends.
  bool StrokePath(const TPath& Path, float Width, bool Closed);

protected:
  void Dispose() override;

private:
  TFloatPoint MapPoint(const TPathItem& Item);
  void MoveOp(const TFloatPoint& P);
  void LineOp(const TFloatPoint& P);
  void EmitCurvePoint(const TFloatPoint& P) { LineOp(P); }
  void FlushStroke();
  void StrokeSegment(const TFloatPoint& P, const TFloatPoint& Q, bool Move, float HalfWidth);
  void WriteSpan(TOutline* Source, int32_t Y, int32_t X0, int32_t X1, const uint16_t* Coverage, int32_t Length);
  TFloatPoint Identity(TRasterHelper* Helper, const TFloatPoint& Point);
};

}  // namespace app
