// Float geometry: the operations with more than a line of work.
#include "foundation/kvFloatTypes.h"

namespace app {

bool OffsetFloatRect(TFloatRect& R, double DX, double DY) {
  // The sum is rounded to Single once, at the store. Small offsets can vanish on large
  // coordinates: 16777216 + 1 is stored as 16777216.
  R.Left = static_cast<float>(R.Left + DX);
  R.Top = static_cast<float>(R.Top + DY);
  R.Right = static_cast<float>(R.Right + DX);
  R.Bottom = static_cast<float>(R.Bottom + DY);
  return true;
}

bool IntersectFloatRect(TFloatRect& R, const TFloatRect& A, const TFloatRect& B) {
  // R may be A or B itself.
  const TFloatRect SA = A, SB = B;
  // Starts from A and takes an edge of B only where it lies further in: (0, 0, 10, 10) with (5, 5,
  // 20, 20) gives (5, 5, 10, 10). A NaN edge in B fails its comparison, so A's edge stays.
  R = SA;
  if (SB.Left > SA.Left) R.Left = SB.Left;
  if (SB.Top > SA.Top) R.Top = SB.Top;
  if (SB.Right < SA.Right) R.Right = SB.Right;
  if (SB.Bottom < SA.Bottom) R.Bottom = SB.Bottom;
  // Rectangles that merely touch count as empty, since zero width or height is enough.
  if (IsFloatRectEmpty(R)) {
    R = EmptyFloatRect;
    return false;
  }
  return true;
}

// The length is only approximately Len because of FastInvSqrt. For {3, 4} and Len 10, S is 25 and
// F about 0.2 * 10 = 2, giving about {6, 8}.
TFlatVector ScaleToLength(const TFlatVector& V, float Len) {
  const float S = V.X * V.X + V.Y * V.Y;
  if (!IsNonZero(S)) return V;
  const float F = FastInvSqrt(S) * Len;
  return {V.X * F, V.Y * F};
}

T3DPoint Normalize3D(const T3DPoint& V) {
  const float S = V.X * V.X + V.Y * V.Y + V.Z * V.Z;
  // The test is on the squared length, so vectors shorter than about 5.4e-20 come back unscaled;
  // callers can't assume unit length.
  if (!IsNonZero(S)) return V;
  const float F = FastInvSqrt(S);
  return {V.X * F, V.Y * F, V.Z * F};
}

// Needs no square root: {2, -4} has M = 4 and becomes {0.5, -1}, with the signs kept.
TFlatVector NormalizeMaxAbs(const TFlatVector& V) {
  const float AX = std::fabs(V.X), AY = std::fabs(V.Y);
  const float M = AX > AY ? AX : AY;
  if (!IsNonZero(M)) return V;
  const float F = 1.0f / M;
  return {V.X * F, V.Y * F};
}

// ---------------------------------------------------------------------------------------------
// T2DBasis

bool T2DBasis::Init(const TFloatPoint& AOrigin, const TFlatVector& AU, const TFlatVector& AV) {
  Origin = AOrigin;
  U = AU;
  V = AV;
  // The signed area spanned by the axes. U = {2, 0} and V = {0, 4} give 8, so InvDet is 0.125.
  const float Det = U.X * V.Y - V.X * U.Y;
  if (IsNonZero(Det)) {
    InvDet = 1.0 / Det;
    return true;
  }
  InvDet = 0;
  return false;
}

TFloatPoint T2DBasis::PointAt(float AU, float AV) const {
  return {Origin.X + U.X * AU + V.X * AV, Origin.Y + U.Y * AU + V.Y * AV};
}

// Inverse of PointAt by Cramer's rule. With the axes {2, 0} and {0, 4} at origin 0, the point {6,
// 8} gives 24 * 0.125 = 3 and 16 * 0.125 = 2. After a failed Init, InvDet is 0 and finite input
// gives {0, 0}.
TFloatPoint T2DBasis::CoordsOf(const TFloatPoint& P) const {
  const float DX = P.X - Origin.X, DY = P.Y - Origin.Y;
  return {static_cast<float>((DX * V.Y - DY * V.X) * InvDet), static_cast<float>((DY * U.X - DX * U.Y) * InvDet)};
}

// ---------------------------------------------------------------------------------------------
// T3DBasis

namespace {

// det[A B C], the scalar triple product A . (B x C), in Single.
float Det3(const T3DPoint& A, const T3DPoint& B, const T3DPoint& C) {
  const T3DPoint X = CrossProduct3D(B, C);
  return A.X * X.X + A.Y * X.Y + A.Z * X.Z;
}

}  // namespace

bool T3DBasis::Init(const T3DPoint& AOrigin, const T3DPoint& AA, const T3DPoint& AB, const T3DPoint& AC) {
  Origin = AOrigin;
  A = AA;
  B = AB;
  C = AC;
  const double Det = Det3(A, B, C);
  if (IsNonZero(Det)) {
    InvDet = 1.0 / Det;
    return true;
  }
  // InvDet may be non-zero here, so the return value, not InvDet, tells whether the basis can be
  // inverted.
  InvDet = Det;
  return false;
}

T3DPoint T3DBasis::PointAt(float U, float V, float W) const {
  return {Origin.X + A.X * U + B.X * V + C.X * W, Origin.Y + A.Y * U + B.Y * V + C.Y * W,
          Origin.Z + A.Z * U + B.Z * V + C.Z * W};
}

// Leaves out Origin, so it suits directions and differences, which don't move with the frame.
T3DPoint T3DBasis::DirectionAt(float U, float V, float W) const {
  return {A.X * U + B.X * V + C.X * W, A.Y * U + B.Y * V + C.Y * W, A.Z * U + B.Z * V + C.Z * W};
}

T3DPoint T3DBasis::CoordsOf(const T3DPoint& P) const {
  const T3DPoint D = Vector3DFromTo(Origin, P);
  // Cramer's rule: each coordinate is the determinant with D in place of that axis, over the full
  // determinant.
  return {static_cast<float>(Det3(D, B, C) * InvDet), static_cast<float>(Det3(A, D, C) * InvDet),
          static_cast<float>(Det3(A, B, D) * InvDet)};
}

// Apart from rounding, this is CoordsOf for the point with its depth divided by S. With S = 2,
// origin depth 3 and point depth 10, D.Z is 10 - 6 = 4, and 4 / 2 equals 10 / 2 - 3. S must not be
// zero, as each result is divided by it.
T3DPoint T3DBasis::CoordsOfScaled(const T3DPoint& P, float S) const {
  // Only the origin's depth takes the scale; the point's depth is used as it is.
  const T3DPoint D{(P.X - Origin.X) * S, (P.Y - Origin.Y) * S, P.Z - Origin.Z * S};
  return {static_cast<float>(Det3(D, B, C) * InvDet) / S, static_cast<float>(Det3(A, D, C) * InvDet) / S,
          static_cast<float>(Det3(A, B, D) * InvDet) / S};
}

bool T3DBasisEqual(const T3DBasis& X, const T3DBasis& Y) {
  // Exact comparison without tolerance; a NaN component makes the bases differ.
  const auto Eq = [](const T3DPoint& P, const T3DPoint& Q) { return P.X == Q.X && P.Y == Q.Y && P.Z == Q.Z; };
  return Eq(X.Origin, Y.Origin) && Eq(X.A, Y.A) && Eq(X.B, Y.B) && Eq(X.C, Y.C);
}

}  // namespace app
