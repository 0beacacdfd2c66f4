// Polygon separators: transition geometry is made for the whole effect area but drawn tile by
// tile, so each convex polygon is cut along grid lines and its pieces are collected per grid
// cell. TXSeparator cuts along the lines of one coordinate; T2DSeparator cuts into rows and then
// each row into columns. The level of the points is interpolated along every cut.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "foundation/SysObj.h"
#include "transitions/TransitionGeometry.h"

namespace app {

// The pieces collected between two neighbouring grid lines: polygon K is the points
// Ends[K - 1] .. Ends[K] - 1 (from 0 for the first), in input order. The arrays keep their
// capacity when emptied, so frames after the first allocate nothing.
struct SeparatorBand {
  std::vector<LevelPoint> Points;
  std::vector<int32_t> Ends;

  int32_t PointCount() const { return static_cast<int32_t>(Points.size()); }
  int32_t PolygonCount() const { return static_cast<int32_t>(Ends.size()); }
  void Clear() {
    Points.clear();
    Ends.clear();
  }
};

class TXSeparator : public TRefObject {
  using inherited = TRefObject;

public:
  // Minus and plus infinity around the grid lines, in ascending order.
  std::vector<float> Bounds;
  std::vector<SeparatorBand> Bands;
  int32_t Count = 0;
  LevelPoint LastPoint;
  int32_t LastSlot = 0;
  int32_t Emitted = 0;

  // Count slabs between the Count + 1 ascending Lines (Count >= 1, asserted), cut along x, or
  // along y when AlongY.
  TXSeparator(std::span<const float> Lines, int32_t Count, bool AlongY = false);

  // Cuts the convex polygon Points[First .. Last] and appends its pieces to the bands.
  virtual void AddPolygon(std::span<const LevelPoint> Points, int32_t First, int32_t Last);
  // Empties every band.
  virtual void Reset();

  bool CutsAlongY() const { return FAlongY; }

private:
  friend class T2DSeparator;  // cuts each row's pieces with the row's separator

  bool FAlongY = false;
  int32_t FSearchBand = 0;

  void CutPolygon(const LevelPoint* Points, int32_t N);
  float Cut(const LevelPoint& P) const { return FAlongY ? P.Y : P.X; }
  float Other(const LevelPoint& P) const { return FAlongY ? P.X : P.Y; }
  int32_t FindSlot(float F);
  void MoveTo(const LevelPoint& P, int32_t Slot, bool Closing);
  void EmitCrossing(int32_t Slot, const LevelPoint& P);
  void Emit(const LevelPoint& P, int32_t Slot);
  void EmitToBand(const LevelPoint& P, int32_t Slot);
  void CloseBands();
};

class T2DSeparator : public TXSeparator {
  using inherited = TXSeparator;

public:
  // One column separator per row, owned.
  std::vector<RefPtr<TXSeparator>> RowSeparators;
  int32_t Columns = 0;
  int32_t Rows = 0;

  T2DSeparator(std::span<const float> XLines, int32_t XCount, std::span<const float> YLines, int32_t YCount);

  // Cuts the polygon into rows, each row's piece into that row's columns, and leaves the row
  // bands empty.
  void AddPolygon(std::span<const LevelPoint> Points, int32_t First, int32_t Last) override;
  // Copies the polygons of cell (Column, Row) into List (asserted to lie inside the grid).
  void GetCellPolygons(int32_t Column, int32_t Row, SeparatorBand& List) const;
  // Empties every cell.
  void Reset() override;

protected:
  void Dispose() override;
};

}  // namespace app
