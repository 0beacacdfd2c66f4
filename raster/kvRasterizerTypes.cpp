// Path storage and shape builders; see kvRasterizerTypes.h.
#include "raster/kvRasterizerTypes.h"

#include <cstddef>
#include <new>

namespace app {

namespace {

// A path this long holds gigabytes of points: refusing it keeps the doubling inside 32 bits.
constexpr int32_t MaxPathPoints = 1 << 28;

}  // namespace

// Points.size() is the capacity and Count the fill level: the 17th point takes the storage from 16
// to 32. The result is an index, not a reference, because a later append may move the storage.
int32_t PathAddItem(TPath& Path) {
  if (Path.Count <= 0) {
    Path.Count = 0;
    Path.Points.assign(16, TPathItem{});
  } else if (Path.Count >= static_cast<int32_t>(Path.Points.size())) {
    if (Path.Count >= MaxPathPoints) throw std::bad_alloc();
    Path.Points.resize(static_cast<size_t>(Path.Count) * 2);
  }
  const int32_t I = Path.Count++;
  // A path cut back to a smaller Count still holds its old points, so the slot is cleared before
  // use.
  Path.Points[static_cast<size_t>(I)] = TPathItem{};
  return I;
}

int32_t PathAddPoint(TPath& Path, float X, float Y, int32_t Kind) {
  const int32_t I = PathAddItem(Path);
  Path.Points[static_cast<size_t>(I)] = TPathItem{X, Y, Kind};
  return I;
}

// The return to the start is a point of its own: a fill would close the contour by itself, but a
// stroke draws just the segments between recorded points.
void PathAddRect(TPath& Path, float X, float Y, float W, float H) {
  PathAddPoint(Path, X, Y, pk_MoveTo);
  PathAddPoint(Path, X + W, Y, pk_LineTo);
  PathAddPoint(Path, X + W, Y + H, pk_LineTo);
  PathAddPoint(Path, X, Y + H, pk_LineTo);
  PathAddPoint(Path, X, Y, pk_LineTo);
}

void PathAddFrame(TPath& Path, float X, float Y, float W, float H, float E) {
  PathAddPoint(Path, X - E, Y - E, pk_MoveTo);
  PathAddPoint(Path, X + W + E, Y - E, pk_LineTo);
  PathAddPoint(Path, X + W + E, Y + H + E, pk_LineTo);
  PathAddPoint(Path, X - E, Y + H + E, pk_LineTo);
  PathAddPoint(Path, X - E, Y - E, pk_LineTo);
  PathAddPoint(Path, X + E, Y + E, pk_MoveTo);
  PathAddPoint(Path, X + E, Y + H - E, pk_LineTo);
  PathAddPoint(Path, X + W - E, Y + H - E, pk_LineTo);
  PathAddPoint(Path, X + W - E, Y + E, pk_LineTo);
  PathAddPoint(Path, X + E, Y + E, pk_LineTo);
}

// The point after each pk_Quad ends that curve and adds no line. With X = Y = 0, W = 10 and R = 3
// the top edge runs from (3,0) to (7,0), then bends to (10,3). R beyond half the shorter side
// would make the straight parts run backwards.
void PathAddRoundRect(TPath& Path, float X, float Y, float W, float H, float R) {
  PathAddPoint(Path, X + R, Y, pk_MoveTo);
  PathAddPoint(Path, X + W - R, Y, pk_LineTo);
  PathAddPoint(Path, X + W, Y, pk_Quad);
  PathAddPoint(Path, X + W, Y + R, pk_LineTo);
  PathAddPoint(Path, X + W, Y + H - R, pk_LineTo);
  PathAddPoint(Path, X + W, Y + H, pk_Quad);
  PathAddPoint(Path, X + W - R, Y + H, pk_LineTo);
  PathAddPoint(Path, X + R, Y + H, pk_LineTo);
  PathAddPoint(Path, X, Y + H, pk_Quad);
  PathAddPoint(Path, X, Y + H - R, pk_LineTo);
  PathAddPoint(Path, X, Y + R, pk_LineTo);
  PathAddPoint(Path, X, Y, pk_Quad);
  PathAddPoint(Path, X + R, Y, pk_LineTo);
}

}  // namespace app
