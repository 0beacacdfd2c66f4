// The point list that the software painter fills (glyph outlines, icon paths, state images,
// button faces) and the builders of its common shapes: rectangles, rectangular rings and
// rounded rectangles.
#pragma once

#include <cstdint>
#include <vector>

namespace app {

// Kinds of path point.
inline constexpr int32_t pk_MoveTo = 0;  // starts a new contour
inline constexpr int32_t pk_LineTo = 1;
inline constexpr int32_t pk_Quad = 2;    // control point; the next point ends the curve
inline constexpr int32_t pk_Cubic = 3;   // first control point; then the second and the end point
inline constexpr int32_t pk_Close = 9;   // ends the contour; the next point must be a move

struct TPathItem {
  float X = 0;
  float Y = 0;
  int32_t Kind = 0;
};

using TPathItemArray = std::vector<TPathItem>;

struct TPath {
  TPathItemArray Points;  // capacity: its size; the first Count points are in use
  int32_t Count = 0;
};

// Appends one zeroed point and returns its index. Storage starts at 16 points and doubles; a
// path emptied by setting Count to 0 gets fresh storage of 16 points.
int32_t PathAddItem(TPath& Path);
int32_t PathAddPoint(TPath& Path, float X, float Y, int32_t Kind);
// Move to (X, Y), lines round the rectangle and back to the start.
void PathAddRect(TPath& Path, float X, float Y, float W, float H);
// A ring of width 2E centred on the rectangle's edge: the outer contour clockwise, the inner one
// the other way, so that either fill rule leaves the inside empty.
void PathAddFrame(TPath& Path, float X, float Y, float W, float H, float E);
// A rectangle whose corners are quadratic curves of radius R with the corner as control point.
void PathAddRoundRect(TPath& Path, float X, float Y, float W, float H, float R);

}  // namespace app
