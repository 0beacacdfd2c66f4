// Geometry of easing curves: a cubic Bézier read as a graph y = f(x), evaluated by bisection or
// flattened once into straight pieces that are then looked up with a moving cursor.
#pragma once

#include <cstdint>

#include "foundation/SysObj.h"
#include "foundation/kvFloatTypes.h"
#include "foundation/kvLists.h"

namespace app {

// (1 - T)^3 P0 + 3 (1 - T)^2 T P1 + 3 (1 - T) T^2 P2 + T^3 P3, in the evaluation order the
// drawn controls use.
double CubicBezierValue(float P0, float P1, float P2, float P3, double T);

// P + (Q - P) * T, computed in double and stored as singles.
TFloatPoint LerpPoint(const TFloatPoint& P, const TFloatPoint& Q, double T);

// One straight piece of a flattened curve.
class TKusochek : public TRefObject {
  using inherited = TRefObject;

public:
  double X0 = 0;
  double X1 = 0;
  double Slope = 0;
  double Y0 = 0;

  double ValueAt(double X) const { return (X - X0) * Slope + Y0; }
};

// Limits of the flattening: extreme control values can make the flatness test fail on every
// interval, so the halving stops at this depth and no more than this many pieces are made.
inline constexpr int32_t MaxSubdivideDepth = 24;
inline constexpr int32_t MaxCurvePieces = 4096;
// Halving steps of the bisection before the chord of the interval reached is taken.
inline constexpr int32_t MaxFindYSteps = 64;

class TCurveSeparator : public TRefObject {
  using inherited = TRefObject;

public:
  RefPtr<TList> Pieces;  // of TKusochek, in increasing x
  int32_t Cursor = 0;

  virtual TFloatPoint PointAt(double T) = 0;

  void Separate(double A, double B, double Tolerance);
  double ValueAt(double X);
  TKusochek* FindPiece(double X);
  int32_t PieceCount() const { return Pieces ? Pieces->Count : 0; }

protected:
  void Dispose() override;
};

class TCubicBezier : public TCurveSeparator {
  using inherited = TCurveSeparator;

public:
  TFloatPoint P0, P1, P2, P3;

  TFloatPoint PointAt(double T) override;
};

// Whether the curve is straight enough on [A, B].
bool IsFlat(TCurveSeparator* Curve, double A, double B, double Tolerance);
// Appends the pieces of [A, B] to the curve's list, in order of the parameter.
void Subdivide(TCurveSeparator* Curve, double A, double B, double Tolerance);
// The value of the graph at X without stored pieces.
double FindY(TCurveSeparator* Curve, double A, double B, double X, double Tolerance);

}  // namespace app
