// The geometry of antialiased quads and the projections between the scene and the screen.
#include "render3d/Dev3DQuads.h"

#include <cmath>

#include "foundation/kxExceptions.h"
#include "render3d/Dev3DApp2.h"

namespace app {

// Scales the offset from the eye by Eye.Z / (Eye.Z - P.Z * Factor). With Eye (0, 0, -100), Factor
// 1 and P (10, 0, 100), D is 200 and X becomes 5, half the distance.
TFloatPoint ProjectPointToScreen(const T3DPoint& P, const T3DPoint& Eye, double Factor) {
  const double D = P.Z * Factor - Eye.Z;
  // A point at the eye's own depth would divide by zero; the fixed, positive K sends it far away
  // but keeps it finite.
  const double K = std::fabs(D) < 1e-6 ? 1e6 : 1.0 / D;
  return {static_cast<float>(Eye.X + (double(Eye.X) - P.X) * Eye.Z * K),
          static_cast<float>(Eye.Y + (double(Eye.Y) - P.Y) * Eye.Z * K)};
}

bool IsQuadBackFacing(const T3DBasis& Basis, const T3DPoint& Eye) {
  // Projection multiplies scene depth by PerspectiveFactor but not Eye.Z, so the eye is converted
  // to scene depth before it is compared with the plane.
  const T3DPoint E{Eye.X, Eye.Y, static_cast<float>(Eye.Z / PerspectiveFactor)};
  return Basis.CoordsOf(E).Z < 0;
}

// Inverts ProjectPointToScreen by cutting the ray from the eye through S with the plane. The work
// is done in a space whose depth is already multiplied by Factor, and P.Z is returned in that
// scale.
void ScreenPointToPlane(T3DPoint& P, const TFloatPoint& S, const T3DPoint (&Plane)[3], const T3DPoint& Eye,
                        double Factor) {
  APP_ASSERT(Eye.Z != 0, u"  Camera.Z = 0  ");
  const T3DPoint& O = Plane[0];
  const T3DPoint& A = Plane[1];
  const T3DPoint& B = Plane[2];
  // The cross product of the two axes with their Z scaled by Factor, which is why Factor appears
  // in NX and NY but not in NZ.
  const double NX = (double(A.Y) * B.Z - double(A.Z) * B.Y) * Factor;
  const double NY = (double(A.Z) * B.X - double(A.X) * B.Z) * Factor;
  const double NZ = double(A.X) * B.Y - double(A.Y) * B.X;
  const double MinusEyeZ = -double(Eye.Z);
  double D = (S.Y - double(Eye.Y)) / MinusEyeZ * NY + (S.X - double(Eye.X)) / MinusEyeZ * NX + NZ;
  // A ray parallel to the plane never meets it; the small divisor gives a distant point instead of
  // a division by zero.
  if (std::fabs(D) < 1e-6) D = 1e-6;
  P.Z = static_cast<float>((O.Z * NZ * Factor + (double(O.Y) - S.Y) * NY + (double(O.X) - S.X) * NX) / D);
  const double Z = P.Z;
  P.X = static_cast<float>((S.X - double(Eye.X)) * (Z - Eye.Z) / MinusEyeZ + Eye.X);
  P.Y = static_cast<float>((S.Y - double(Eye.Y)) * (Z - Eye.Z) / MinusEyeZ + Eye.Y);
}

// Compares the squared cosine, so no root is needed and opposite directions count as parallel too.
// The limits are a length of 0.1 and an angle of about 5.7 degrees.
bool IsNearlyParallel(const TFlatVector& A, const TFlatVector& B) {
  const double AA = double(A.X) * A.X + double(A.Y) * A.Y;
  const double BB = double(B.X) * B.X + double(B.Y) * B.Y;
  if (AA <= 0.01 || BB <= 0.01) return true;
  const double AB = double(A.X) * B.X + double(A.Y) * B.Y;
  return AB * AB / (AA * BB) > 0.99;
}

namespace {

TFlatVector ScreenEdge(const TFloatPoint& From, const TFloatPoint& To) { return {To.X - From.X, To.Y - From.Y}; }

// The outward normal of a chosen edge, one pixel long along its dominant axis and measured in
// scene units; (0, 0) for an edge that is not widened.
TFlatVector EdgeNormal(const TFlatVector& E, bool Chosen, bool BackFacing, double InvScale) {
  if (!Chosen) return {};
  const TFlatVector N = NormalizeMaxAbs(BackFacing ? RotateMinus90(E) : RotatePlus90(E));
  return {static_cast<float>(N.X * InvScale), static_cast<float>(N.Y * InvScale)};
}

// Q moved by N, farther for a point deeper in the scene, so that the ring stays about one pixel
// wide on the screen.
T3DPoint MoveOut(const T3DPoint& Q, const TFlatVector& N, double M) {
  if (N.X == 0 && N.Y == 0) return Q;
  // K is the reciprocal of the projection's scale at this depth: where Q is drawn at half size,
  // Q.Z * M is -1 and K is 2.
  const double K = 1.0 - Q.Z * M;
  return {static_cast<float>(Q.X + N.X * K), static_cast<float>(Q.Y + N.Y * K), Q.Z};
}

// Completes the parallelogram of Q, A and B. If one edge was not widened, its point equals Q and
// the result falls on the other point, so the corner cell has no area.
T3DPoint OuterCorner(const T3DPoint& Q, const T3DPoint& A, const T3DPoint& B) {
  return {A.X + B.X - Q.X, A.Y + B.Y - Q.Y, A.Z + B.Z - Q.Z};
}

}  // namespace

void BuildAntialiasedQuad(T3DScreen* Screen, TQuadGrid& Grid, const T3DBasis& Basis, const TFloatPoint& Offset,
                          const T3DPoint& Eye, const TFloatRect& R, uint8_t Flags) {
  auto At = [&](float X, float Y) {
    return Point3DAddVector(Point3DAddVector(Basis.Origin, ScaleVector3D(Basis.A, X - Offset.X)),
                            ScaleVector3D(Basis.B, Y - Offset.Y));
  };
  T3DPoint* P = Grid.Points;
  P[5] = At(R.Left, R.Top);
  P[6] = At(R.Right, R.Top);
  P[9] = At(R.Left, R.Bottom);
  P[10] = At(R.Right, R.Bottom);

  // Edge directions are taken on the screen, because the ring must be a pixel wide there and not
  // in the quad's own plane.
  const TFloatPoint S5 = ProjectPointToScreen(P[5], Eye, PerspectiveFactor);
  const TFloatPoint S6 = ProjectPointToScreen(P[6], Eye, PerspectiveFactor);
  const TFloatPoint S9 = ProjectPointToScreen(P[9], Eye, PerspectiveFactor);
  const TFloatPoint S10 = ProjectPointToScreen(P[10], Eye, PerspectiveFactor);
  // The edges run round the quad in one direction, so a single rotation points outward for all
  // four; a back-facing quad is mirrored and needs the opposite one.
  const TFlatVector ELeft = ScreenEdge(S9, S5), ETop = ScreenEdge(S5, S6), ERight = ScreenEdge(S6, S10),
                    EBottom = ScreenEdge(S10, S9);
  // A quad seen edge-on (or collapsed to a point) gets no ring.
  if (IsNearlyParallel(ELeft, ETop) || IsNearlyParallel(ERight, ETop) || IsNearlyParallel(ELeft, EBottom) ||
      IsNearlyParallel(ERight, EBottom))
    Flags = 0;

  const bool Back = IsQuadBackFacing(Basis, Eye);
  // Without a screen, one scene unit counts as one pixel.
  const double SX = Screen ? Screen->InvScaleX : 1.0, SY = Screen ? Screen->InvScaleY : 1.0;
  const TFlatVector NLeft = EdgeNormal(ELeft, Flags & QuadEdgeLeft, Back, SX);
  const TFlatVector NTop = EdgeNormal(ETop, Flags & QuadEdgeTop, Back, SY);
  const TFlatVector NRight = EdgeNormal(ERight, Flags & QuadEdgeRight, Back, SX);
  const TFlatVector NBottom = EdgeNormal(EBottom, Flags & QuadEdgeBottom, Back, SY);

  const double M = PerspectiveFactor / Eye.Z;
  P[1] = MoveOut(P[5], NTop, M);
  P[2] = MoveOut(P[6], NTop, M);
  P[4] = MoveOut(P[5], NLeft, M);
  P[7] = MoveOut(P[6], NRight, M);
  P[8] = MoveOut(P[9], NLeft, M);
  P[11] = MoveOut(P[10], NRight, M);
  P[13] = MoveOut(P[9], NBottom, M);
  P[14] = MoveOut(P[10], NBottom, M);
  // The outer corners are built from their neighbours in the ring, so those must be filled first.
  P[0] = OuterCorner(P[5], P[1], P[4]);
  P[3] = OuterCorner(P[6], P[2], P[7]);
  P[12] = OuterCorner(P[9], P[13], P[8]);
  P[15] = OuterCorner(P[10], P[14], P[11]);

  // The ring repeats the texels of the corner it belongs to.
  const TFloatPoint T5{R.Left, R.Top}, T6{R.Right, R.Top}, T9{R.Left, R.Bottom}, T10{R.Right, R.Bottom};
  TFloatPoint* T = Grid.TexCoords;
  T[0] = T[1] = T[4] = T[5] = T5;
  T[2] = T[3] = T[6] = T[7] = T6;
  T[8] = T[9] = T[12] = T[13] = T9;
  T[10] = T[11] = T[14] = T[15] = T10;
}

// Ring points lose only their alpha and keep the corner's colour, so the edge fades without
// darkening. Point 7 is in column 3, row 1: it gets C2 with alpha 0.
uint32_t QuadGridColor(int32_t I, uint32_t C1, uint32_t C2, uint32_t C3, uint32_t C4) {
  const bool Right = I % 4 >= 2, Bottom = I / 4 >= 2;
  const uint32_t C = Bottom ? (Right ? C4 : C3) : (Right ? C2 : C1);
  const bool Inner = I == 5 || I == 6 || I == 9 || I == 10;
  return Inner ? C : (C & 0x00FFFFFFu);
}

// All cells wind the same way round. Four edges give nine cells, the 18 triangles Items has room
// for. If BuildAntialiasedQuad dropped the ring of a degenerate quad, the strips chosen here
// merely have no area.
TQuadTriangles QuadGridTriangles(uint8_t Flags) {
  TQuadTriangles Out;
  // A cell (a, b, c, d) is the triangles (a, b, d) and (d, b, c).
  auto Cell = [&](uint8_t A, uint8_t B, uint8_t C, uint8_t D) {
    Out.Items[size_t(Out.Count++)] = {A, B, D};
    Out.Items[size_t(Out.Count++)] = {D, B, C};
  };
  const bool L = Flags & QuadEdgeLeft, T = Flags & QuadEdgeTop, R = Flags & QuadEdgeRight,
             B = Flags & QuadEdgeBottom;
  const int32_t N = int32_t(L) + int32_t(T) + int32_t(R) + int32_t(B);
  if (N == 0) {
    Cell(9, 5, 6, 10);
  } else if (N == 1) {
    if (L) {
      Cell(8, 4, 5, 9);
      Cell(9, 5, 6, 10);
    } else if (T) {
      Cell(1, 2, 6, 5);
      Cell(5, 6, 10, 9);
    } else if (R) {
      Cell(7, 11, 10, 6);
      Cell(6, 10, 9, 5);
    } else {
      Cell(14, 13, 9, 10);
      Cell(10, 9, 5, 6);
    }
  } else {
    // A corner cell is needed only where two chosen edges meet: left with top gives four cells,
    // left with right only three.
    if (L && T) Cell(4, 0, 1, 5);
    if (T) Cell(5, 1, 2, 6);
    if (R && T) Cell(6, 2, 3, 7);
    if (L) Cell(8, 4, 5, 9);
    Cell(9, 5, 6, 10);
    if (R) Cell(10, 6, 7, 11);
    if (L && B) Cell(12, 8, 9, 13);
    if (B) Cell(13, 9, 10, 14);
    if (R && B) Cell(14, 10, 11, 15);
  }
  return Out;
}

}  // namespace app
