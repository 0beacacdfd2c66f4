// The anti-aliased polygon filler under the software painter. TOutline collects the edges of
// closed contours in 1/16-pixel fixed point; TRasterizer scans them in 16 sub-rows and 16
// sub-columns per pixel and reports each run of covered pixels of a row, with a coverage count
// of 1 to 256 per pixel, to the outline's span callback. TRasterHelper is its only user.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "foundation/kvFloatTypes.h"

namespace app {

class TOutline;

// One edge, upper end first. It covers the sub-rows Y .. Y + |DY| - 1; DY < 0 marks an edge drawn
// upwards (winding -1).
struct TRasterEdge {
  int32_t X = 0;  // 1/16 pixel
  int32_t Y = 0;  // sub-row
  int32_t DY = 0;
  float Slope = 0;  // x advance in 1/16 pixel per sub-row downwards
};

// Called per run of covered pixels X0 .. X1 (inclusive) of pixel row Y; Coverage is indexed by
// column and holds Length entries. The rasterizer zeroes the run after the call.
using TSpanProc = Method<void(TOutline* Outline, int32_t Y, int32_t X0, int32_t X1, const uint16_t* Coverage,
                              int32_t Length)>;

// Coordinates are kept within +-2^26 pixels (2^30 in fixed point), so that every difference and
// edge height fits 32 bits; the painter clamps its points to that range before they come here.
inline constexpr int32_t MaxOutlineFixed = (1 << 30) - 1;

// Fixed point of a pixel coordinate: nearest 1/16 (ties to even), held within +-MaxOutlineFixed;
// NaN counts as 0.
int32_t OutlineFixed(float V);

class TOutline : public TRefObject {
  using inherited = TRefObject;

public:
  std::vector<TRasterEdge> Edges;  // capacity 16, then doubling
  int32_t EdgeCount = 0;
  bool Closed = true;              // no contour is open
  TFloatPoint StartPoint;          // the open contour's first point, pixels
  TPoint Current;                  // the last point added, fixed point
  std::vector<int32_t> Order;      // edge indices by Y, then index; made by Close
  bool EvenOdd = false;            // false: non-zero winding
  TSpanProc SpanProc;              // its data is the span writer's context

  void Reset();
  // Closes an open contour, then starts a new one at Point.
  void MoveTo(const TFloatPoint& Point);
  void LineTo(const TFloatPoint& Point);
  // Closes an open contour and sorts the edges for the scan.
  void Close();

private:
  void AddEdge(TPoint Q);
};

// An edge the current sub-row crosses, and where.
struct TActiveEdge {
  int32_t X = 0;     // 1/16 pixel
  int32_t Edge = 0;  // index into the outline's edges
};

class TRasterizer : public TRefObject {
  using inherited = TRefObject;

public:
  TOutline* Outline = nullptr;    // the outline being rendered; not counted
  // The edges crossing the current sub-row, kept sorted by x from one sub-row to the next: edges
  // move little between sub-rows, so re-sorting costs about the crossings that happened, and
  // edges that start are sorted among themselves and merged in.
  std::vector<TActiveEdge> Active;
  int32_t Mask = -1;              // -1 non-zero winding, 1 even-odd
  std::vector<uint16_t> Coverage;  // per pixel column, 0 .. 256
  std::vector<int32_t> FullRuns;   // fully covered sub-rows of columns as steps, summed at each flush
  std::vector<int32_t> TouchedCols;  // the columns where coverage or a step was added since the flush
  int32_t XEnd = 0;               // width * 16
  int32_t PrevX = 0;
  int32_t Winding = 0;
  int32_t MinCol = 0;             // columns touched since the last flush
  int32_t MaxCol = 0;

  // Fills the outline's contours into the pixels (0, 0) .. (Width - 1, Height - 1).
  void Render(TOutline* AOutline, int32_t Width, int32_t Height);

private:
  // Moves the active edges to sub-row I and drops those that ended; true when x values came out
  // of order.
  bool AdvanceActive(int64_t I);
  // Puts the edges back in order of x: by insertion while few have crossed, else by a sort.
  void SortActive();
  // Takes the edges of the outline that start by sub-row I (from Next on in the outline's order)
  // and merges them, sorted, into the active ones.
  void TakeStartingEdges(int64_t I, int32_t& Next);
  void WalkActive();
  void AddSubColumns(int32_t S, int32_t E);
  void FlushRow(int32_t Y);
  bool Touched() const { return MinCol <= MaxCol; }
};

}  // namespace app
