// Collecting the triangles a generator emits, and reading its picture back: the level at a point
// (interpolated inside the triangle that holds it), areas, and bounds.
#pragma once

#include <cmath>
#include <optional>
#include <vector>

#include "transitions/TransitionGeometry.h"

namespace app {
namespace geometry_test {

struct Triangle {
  LevelPoint A, B, C;
};

// Twice the signed area (positive when the points run clockwise on the screen, y down).
inline double Cross(const LevelPoint& A, const LevelPoint& B, const LevelPoint& C) {
  return (double(B.X) - A.X) * (double(C.Y) - A.Y) - (double(B.Y) - A.Y) * (double(C.X) - A.X);
}

inline double Area(const Triangle& T) { return std::fabs(Cross(T.A, T.B, T.C)) / 2; }

struct TriangleSink {
  std::vector<Triangle> Triangles;

  void Add(const LevelPoint& A, const LevelPoint& B, const LevelPoint& C) { Triangles.push_back({A, B, C}); }
  TLevelTriangleProc Proc() { return BindMethod<&TriangleSink::Add>(this); }

  double TotalArea() const {
    double S = 0;
    for (const Triangle& T : Triangles) S += Area(T);
    return S;
  }

  // The level at (X, Y) interpolated in the first triangle of some area that holds it; none
  // when no triangle does.
  std::optional<double> LevelAt(double X, double Y, double Slack = 1e-6) const {
    for (const Triangle& T : Triangles) {
      const double D = Cross(T.A, T.B, T.C);
      if (std::fabs(D) < 1e-9) continue;
      const LevelPoint P{static_cast<float>(X), static_cast<float>(Y), 0};
      const double WA = Cross(P, T.B, T.C) / D, WB = Cross(T.A, P, T.C) / D, WC = Cross(T.A, T.B, P) / D;
      if (WA < -Slack || WB < -Slack || WC < -Slack) continue;
      return WA * T.A.V + WB * T.B.V + WC * T.C.V;
    }
    return std::nullopt;
  }
};

}  // namespace geometry_test
}  // namespace app
