// Single-precision geometry shared by the renderer, show objects, transitions and drawn
// controls: points, vectors, rectangles, skewed-frame bases and 16.16 fixed point.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "foundation/Lang.h"

namespace app {

struct TFloatPoint {
  float X = 0;
  float Y = 0;
};

struct TFlatVector {
  float X = 0;
  float Y = 0;
};

struct T3DPoint {
  float X = 0;
  float Y = 0;
  float Z = 0;
};

struct TFloatRect {
  float Left = 0;
  float Top = 0;
  float Right = 0;
  float Bottom = 0;
};

using TDynFloatPointArray = std::vector<TFloatPoint>;

// Left = Top = the largest Single near 3.4e38, Right = Bottom = the smallest positive Single.
inline constexpr TFloatRect EmptyFloatRect{std::bit_cast<float>(0x7F7FC99Eu), std::bit_cast<float>(0x7F7FC99Eu),
                                           std::bit_cast<float>(0x00000001u), std::bit_cast<float>(0x00000001u)};

// ---------------------------------------------------------------------------------------------
// Construction

inline TFloatRect FloatRect(float L, float T, float R, float B) { return {L, T, R, B}; }
inline TFloatRect FloatBounds(float X, float Y, float W, float H) { return {X, Y, X + W, Y + H}; }
inline TFloatRect RectToFloatRect(const TRect& R) {
  return {static_cast<float>(R.Left), static_cast<float>(R.Top), static_cast<float>(R.Right),
          static_cast<float>(R.Bottom)};
}
inline TFloatRect SizeToFloatRect(int32_t W, int32_t H) { return {0, 0, static_cast<float>(W), static_cast<float>(H)}; }
inline TFloatPoint FloatPoint(float X, float Y) { return {X, Y}; }
// A size or a pair of scale factors.
inline TFloatPoint FloatSize(float W, float H) { return {W, H}; }
inline TFloatPoint PointToFloatPoint(const TPoint& P) { return {static_cast<float>(P.X), static_cast<float>(P.Y)}; }
inline TFlatVector FlatVector(float X, float Y) { return {X, Y}; }
inline T3DPoint Point3D(float X, float Y, float Z) { return {X, Y, Z}; }
inline T3DPoint Vector3D(float X, float Y, float Z) { return {X, Y, Z}; }
inline T3DPoint Point3DOf(const TFloatPoint& P, float Z) { return {P.X, P.Y, Z}; }
inline T3DPoint Vector3DOf(const TFloatPoint& P, float Z) { return {P.X, P.Y, Z}; }

// ---------------------------------------------------------------------------------------------
// Arithmetic, component-wise in Single

inline TFloatPoint OffsetFloatPoint(const TFloatPoint& P, float DX, float DY) { return {P.X + DX, P.Y + DY}; }
inline TFloatPoint AddFloatPoints(const TFloatPoint& A, const TFloatPoint& B) { return {A.X + B.X, A.Y + B.Y}; }
inline TFloatPoint PointAddVector(const TFloatPoint& P, const TFlatVector& V) { return {P.X + V.X, P.Y + V.Y}; }
inline TFlatVector AddFlatVectors(const TFlatVector& A, const TFlatVector& B) { return {A.X + B.X, A.Y + B.Y}; }
inline T3DPoint Point3DAddVector(const T3DPoint& P, const T3DPoint& V) { return {P.X + V.X, P.Y + V.Y, P.Z + V.Z}; }
inline T3DPoint AddVectors3D(const T3DPoint& A, const T3DPoint& B) { return {A.X + B.X, A.Y + B.Y, A.Z + B.Z}; }
inline TFlatVector FlatVectorFromTo(const TFloatPoint& A, const TFloatPoint& B) { return {B.X - A.X, B.Y - A.Y}; }
inline T3DPoint Vector3DFromTo(const T3DPoint& A, const T3DPoint& B) { return {B.X - A.X, B.Y - A.Y, B.Z - A.Z}; }
inline TFloatPoint ScaleFloatPoint(const TFloatPoint& P, float F) { return {P.X * F, P.Y * F}; }
inline TFlatVector ScaleFlatVector(const TFlatVector& V, float F) { return {V.X * F, V.Y * F}; }
inline T3DPoint ScaleVector3D(const T3DPoint& V, float F) { return {V.X * F, V.Y * F, V.Z * F}; }
inline TFlatVector WeightedSumFlat(const TFlatVector& A, const TFlatVector& B, float WA, float WB) {
  return {A.X * WA + B.X * WB, A.Y * WA + B.Y * WB};
}
inline T3DPoint WeightedSum3D(const T3DPoint& A, const T3DPoint& B, float WA, float WB) {
  return {A.X * WA + B.X * WB, A.Y * WA + B.Y * WB, A.Z * WA + B.Z * WB};
}
inline T3DPoint WeightedSum3D3(const T3DPoint& A, const T3DPoint& B, const T3DPoint& C, float WA, float WB,
                               float WC) {
  return {A.X * WA + B.X * WB + C.X * WC, A.Y * WA + B.Y * WB + C.Y * WC, A.Z * WA + B.Z * WB + C.Z * WC};
}
inline float DotProduct(const TFlatVector& A, const TFlatVector& B) { return A.X * B.X + A.Y * B.Y; }
inline T3DPoint CrossProduct3D(const T3DPoint& A, const T3DPoint& B) {
  return {A.Y * B.Z - B.Y * A.Z, A.Z * B.X - B.Z * A.X, A.X * B.Y - B.X * A.Y};
}
inline float Distance3D(const T3DPoint& A, const T3DPoint& B) {
  const float DX = B.X - A.X, DY = B.Y - A.Y, DZ = B.Z - A.Z;
  return std::sqrt(DX * DX + DY * DY + DZ * DZ);
}

namespace FloatTypesDetail {
inline float FlipSign(float X) { return std::bit_cast<float>(std::bit_cast<uint32_t>(X) ^ 0x80000000u); }
}  // namespace FloatTypesDetail

inline TFlatVector RotatePlus90(const TFlatVector& V) { return {FloatTypesDetail::FlipSign(V.Y), V.X}; }
inline TFlatVector RotateMinus90(const TFlatVector& V) { return {V.Y, FloatTypesDetail::FlipSign(V.X)}; }
// Centre of an integer rectangle; the sums are formed in 64 bits so they cannot wrap.
inline TFloatPoint RectCenter(const TRect& R) {
  return {static_cast<float>(static_cast<double>(int64_t(R.Left) + R.Right) * 0.5),
          static_cast<float>(static_cast<double>(int64_t(R.Top) + R.Bottom) * 0.5)};
}
// The second argument when the two are unordered (a NaN).
inline float MinSingle(float A, float B) { return A < B ? A : B; }
inline float MaxSingle(float A, float B) { return A > B ? A : B; }
inline float EnsureRangeSingle(float V, float Lo, float Hi) { return Lo > V ? Lo : (V > Hi ? Hi : V); }

// ---------------------------------------------------------------------------------------------
// Rectangles

// Each edge moved in Double and stored as Single; always true.
bool OffsetFloatRect(TFloatRect& R, double DX, double DY);
// R := A cut by B; EmptyFloatRect and false when nothing is left.
bool IntersectFloatRect(TFloatRect& R, const TFloatRect& A, const TFloatRect& B);
// A NaN edge does not make a rectangle empty.
inline bool IsFloatRectEmpty(const TFloatRect& R) { return R.Right <= R.Left || R.Bottom <= R.Top; }
// A NaN edge is never equal.
inline bool FloatRectsEqual(const TFloatRect& A, const TFloatRect& B) {
  return A.Left == B.Left && A.Top == B.Top && A.Right == B.Right && A.Bottom == B.Bottom;
}
inline float FloatRectWidth(const TFloatRect& R) { return R.Right - R.Left; }
inline float FloatRectHeight(const TFloatRect& R) { return R.Bottom - R.Top; }
inline bool FloatPointsEqual(const TFloatPoint& A, const TFloatPoint& B) { return A.X == B.X && A.Y == B.Y; }

// ---------------------------------------------------------------------------------------------
// Normalisation

// |X| above 1/3.4e38, so that 1/X stays within Single range.
inline bool IsNonZero(double X) { return std::fabs(X) > 2.9411764705882355e-39; }
// Approximate 1/sqrt(X): a bit-level first guess and two Newton steps.
inline float FastInvSqrt(float X) {
  float Y = std::bit_cast<float>(0x5F375A86u - (std::bit_cast<uint32_t>(X) >> 1));
  Y = Y * (1.5f - 0.5f * X * Y * Y);
  Y = Y * (1.5f - 0.5f * X * Y * Y);
  return Y;
}
// V scaled to length Len; unchanged when its squared length is (near) zero.
TFlatVector ScaleToLength(const TFlatVector& V, float Len);
T3DPoint Normalize3D(const T3DPoint& V);
// V divided by its larger absolute component.
TFlatVector NormalizeMaxAbs(const TFlatVector& V);

// ---------------------------------------------------------------------------------------------
// Bases: coordinates in a skewed frame to points and back

struct T2DBasis {
  TFloatPoint Origin;
  TFlatVector U;
  TFlatVector V;
  double InvDet = 0;

  // False (and InvDet 0) when U and V are (nearly) parallel.
  bool Init(const TFloatPoint& AOrigin, const TFlatVector& AU, const TFlatVector& AV);
  TFloatPoint PointAt(float AU, float AV) const;
  TFloatPoint CoordsOf(const TFloatPoint& P) const;
};

struct T3DBasis {
  T3DPoint Origin;
  T3DPoint A;
  T3DPoint B;
  T3DPoint C;
  double InvDet = 0;

  // False when the axes are (nearly) coplanar; InvDet then keeps the determinant.
  bool Init(const T3DPoint& AOrigin, const T3DPoint& AA, const T3DPoint& AB, const T3DPoint& AC);
  T3DPoint PointAt(float U, float V, float W) const;
  T3DPoint DirectionAt(float U, float V, float W) const;
  T3DPoint CoordsOf(const T3DPoint& P) const;
  T3DPoint CoordsOfScaled(const T3DPoint& P, float S) const;
};

// Origins and axes equal; InvDet is not compared.
bool T3DBasisEqual(const T3DBasis& A, const T3DBasis& B);

// ---------------------------------------------------------------------------------------------
// 16.16 fixed point

inline float FixedToFloat(int32_t F) { return static_cast<float>(F / 65536.0); }
// 65536 X - 0.5 rounded to nearest, ties to even.
inline int32_t FloatToFixed(float X) { return Round32(65536.0 * X - 0.5); }
// FloatToFixed of X in the low and of Y in the high 32 bits.
inline uint64_t FloatPointToFixed(const TFloatPoint& P) {
  return uint64_t(static_cast<uint32_t>(FloatToFixed(P.X))) | uint64_t(static_cast<uint32_t>(FloatToFixed(P.Y))) << 32;
}

}  // namespace app
