// The geometry of the scene's quads: a rectangle on a plane in 3D projected for an eye point
// into a 4 x 4 grid whose outer ring lies one screen pixel outside the chosen edges (drawn fading
// to transparent, it smooths the edges without multisampling), the triangles of that grid for a
// set of edges, and the projections between the scene and the screen that hit tests share.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/kvFloatTypes.h"

namespace app {

class T3DScreen;

// The depth scale of the scene's perspective: tan(pi / 6).
inline constexpr double PerspectiveFactor = 0.57735026918962576;

// Edge flags of an antialiased quad.
inline constexpr uint8_t QuadEdgeLeft = 1;
inline constexpr uint8_t QuadEdgeTop = 2;
inline constexpr uint8_t QuadEdgeRight = 4;
inline constexpr uint8_t QuadEdgeBottom = 8;

// Row-major 4 x 4 points; 5, 6, 9 and 10 are the rectangle's corners (left top, right top, left
// bottom, right bottom), the others the ring around it. Texture coordinates are texels of the
// first texture.
struct TQuadGrid {
  T3DPoint Points[16];
  TFloatPoint TexCoords[16];
};

// Fills Grid for the rectangle R of the plane Basis (coordinates along its first and second axes,
// less Offset), seen from Eye; the ring is pushed out only at the edges in Flags, and nowhere
// when the projection is degenerate.
void BuildAntialiasedQuad(T3DScreen* Screen, TQuadGrid& Grid, const T3DBasis& Basis, const TFloatPoint& Offset,
                          const T3DPoint& Eye, const TFloatRect& R, uint8_t Flags);

// The triangles (grid point indices) that draw a grid with the edges in Flags: the centre cell
// alone, or with the strips of the chosen edges and the corners between two chosen edges.
struct TQuadTriangles {
  std::array<std::array<uint8_t, 3>, 18> Items;
  int32_t Count = 0;
};
TQuadTriangles QuadGridTriangles(uint8_t Flags);
// The colour of grid point I: the corner colour of its quadrant (C1 left top, C2 right top, C3
// left bottom, C4 right bottom), transparent for every point of the ring.
uint32_t QuadGridColor(int32_t I, uint32_t C1, uint32_t C2, uint32_t C3, uint32_t C4);

// Where P appears on the screen for Eye; a point at depth 0 stays where it is.
TFloatPoint ProjectPointToScreen(const T3DPoint& P, const T3DPoint& Eye, double Factor);
// The plane's third axis points away from the eye.
bool IsQuadBackFacing(const T3DBasis& Basis, const T3DPoint& Eye);
// The point of the plane (origin, first axis, second axis) that appears at screen point S; the
// eye must not lie at depth 0.
void ScreenPointToPlane(T3DPoint& P, const TFloatPoint& S, const T3DPoint (&Plane)[3], const T3DPoint& Eye,
                        double Factor);
// Either vector is (nearly) zero, or the two are (nearly) parallel.
bool IsNearlyParallel(const TFlatVector& A, const TFlatVector& B);

}  // namespace app
