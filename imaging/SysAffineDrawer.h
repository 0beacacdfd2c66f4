// Drawing a bitmap under an affine placement: the destination area covered by the placed
// source is cut into cells, each cell gets the exact source coordinate of its first pixel and
// a kind (general, or wholly inside a region where a faster routine is safe), and the cells
// are handed to the run routines a descendant installs.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/kvFloatTypes.h"
#include "imaging/SysBitmap.h"

namespace app {

struct TMarkerCell {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;  // destination pixels, Right and Bottom exclusive
  float U = 0, V = 0;                                // index coordinate under pixel (Left, Top)
  int32_t UFixed = 0, VFixed = 0;                    // the same in 16.16
  int32_t Kind = 0;                                  // 0 skip, 1 general, 2 inner, 3 opaque inner
};

struct TMarkerLine {
  int32_t FirstCell = 0;
  int32_t CellCount = 0;
  std::vector<TMarkerCell> Cells;
};

struct TFixedPoint {
  int32_t X = 0;
  int32_t Y = 0;
  friend bool operator==(const TFixedPoint&, const TFixedPoint&) = default;
};

using TRunProc = void (*)(void* Data, const TMarkerCell& Cell, TSysBitmap* Target);

struct TRunProcRec {
  TRunProc Proc = nullptr;
  void* Data = nullptr;
};

// EdgeSpan's answer: 0 no overlap, 1 downward edge, 2 upward edge, 3 horizontal edge.
int32_t EdgeSpan(const TFloatPoint& P0, const TFloatPoint& P1, double A, double B, double& Lo, double& Hi);

class TAffineDrawer : public TRefObject {
  using inherited = TRefObject;

public:
  TBitmapSize SourceSize;
  int32_t Opacity = 255;
  T2DBasis Basis;
  int32_t CellWidth = 0;
  int32_t StripHeight = 0;
  double InvCellWidth = 0;
  TRect SourceRect;
  TRect InnerRect;
  TRect OpaqueRect;
  TRect ClipRect;
  int32_t FirstStrip = 0;
  int32_t StripCount = 0;
  std::vector<TMarkerLine> Strips;
  bool Prepared = false;
  TFixedPoint StepX;
  TFixedPoint StepY;
  TRunProcRec RunProcs[3];
  TRect Bounds;

  TAffineDrawer(int32_t ACellWidth, int32_t AStripHeight);

  virtual bool PrepareSampler() = 0;
  virtual void Draw(TSysBitmap* Target);

  void SetPlacement(const TRect& DestClip, const TFloatPoint& Origin, const TFlatVector& U, const TFlatVector& V);

private:
  void BuildCells(int32_t Strip, TMarkerLine& Line, int32_t A, int32_t B);
  void MarkRegion(const TRect& R, int32_t Kind);
  void PlaceQuad(const TRect& R, float Shift, TFloatPoint (&Q)[4]) const;
};

class TImageDrawer : public TAffineDrawer {
  using inherited = TAffineDrawer;

public:
  TSysBitmap* Source = nullptr;  // a reference is held only when OwnsSource
  bool OwnsSource = false;

  using TAffineDrawer::TAffineDrawer;

  // Source must be "R8G8B8" or "A8R8G8B8". Passing the source already held keeps it.
  virtual bool SetSource(TSysBitmap* ASource, bool AOwnsSource);

protected:
  void Dispose() override;
};

}  // namespace app
