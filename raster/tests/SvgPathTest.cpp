// SVG path data (commands, repeats, relative and chained coordinates, where reading stops),
// the Bezier values and flattening, and the path builders of the painter.
#include "raster/kvSvgUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "raster/kvRasterizerTypes.h"
#include "foundation/Foundation.h"

namespace app::testing {
namespace {

// Checks SVG path parsing, Bezier evaluation and flattening, and the path builders against literal
// values. Items copies a TPath into TItem values, compared exactly for the builders and through
// Near for parsed text; Show prints them on a mismatch. In the expected rows, Kind 0 starts a
// contour, 1 ends a line or curve, 2 is the control point before a curve's end and 3 the first
// control point of a cubic.
struct TItem {
  float X, Y;
  int32_t Kind;
  friend bool operator==(const TItem&, const TItem&) = default;
};

// Walks Count rather than Points.size(), because storage is allocated ahead in blocks and entries
// past Count are no part of the path.
std::vector<TItem> Items(const TPath& P) {
  std::vector<TItem> R;
  for (int32_t I = 0; I < P.Count; ++I) {
    const TPathItem& It = P.Points[static_cast<size_t>(I)];
    R.push_back({It.X, It.Y, It.Kind});
  }
  return R;
}

std::string Show(const std::vector<TItem>& V) {
  std::string S;
  for (const TItem& I : V) S += "(" + std::to_string(I.X) + "," + std::to_string(I.Y) + "," + std::to_string(I.Kind) + ")";
  return S;
}

// Sizes are compared first so that B[I] stays in range. Coordinates may differ by 1e-4 for float
// rounding; Kind must match exactly.
bool Near(const std::vector<TItem>& A, const std::vector<TItem>& B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I)
    if (std::fabs(A[I].X - B[I].X) > 1e-4f || std::fabs(A[I].Y - B[I].Y) > 1e-4f || A[I].Kind != B[I].Kind) return false;
  return true;
}

TEST(SvgPath, ParseTable) {
  const struct {
    const char16_t* Text;
    // With 1, each relative point is measured from the point before it; with 0, from the segment's
    // start. The end -1.568,0 of the curve from (10, 6.5) lands at (6.5, 10) or (8.432, 6.5).
    int32_t Chained;
    // 0 when the whole text was read, otherwise the 1-based position where reading stopped: an
    // unknown letter itself (X in M3,5 X gives 6), just after a known command that cannot stand
    // there (S gives 7), the start of a malformed number (M1-2,3 gives 2), or one past the end (L1
    // gives 8).
    int32_t Result;
    // Smooth forms reflect the item before the current point, whatever its kind: T after Q1,1 2,0
    // gives (3, -1), and s after the line from (0, 0) to (2, 1) gives (4, 2).
    std::vector<TItem> Expected;
  } Cases[] = {
      {u"M3,5 L5.5,8", 1, 0, {{3, 5, 0}, {5.5f, 8, 1}}},
      {u"M3,5 X", 1, 6, {{3, 5, 0}}},
      {u"L1,1", 1, 2, {}},
      {u"", 1, 0, {}},
      {u"  \t\r\n", 1, 0, {}},
      {u"m 10,6.5 c 0,1.932 -1.932,1.568 -1.568,0", 1, 0, {{10, 6.5f, 0}, {10, 8.432f, 3}, {8.068f, 10, 2}, {6.5f, 10, 1}}},
      {u"m 10,6.5 c 0,1.932 -1.932,1.568 -1.568,0", 0, 0, {{10, 6.5f, 0}, {10, 8.432f, 3}, {8.068f, 8.068f, 2}, {8.432f, 6.5f, 1}}},
      {u"m 0,0 h 5", 1, 0, {{0, 0, 0}, {5, 0, 1}}},
      {u"M1,2 h3 v4 H0 V-1", 1, 0, {{1, 2, 0}, {4, 2, 1}, {4, 6, 1}, {0, 6, 1}, {0, -1, 1}}},
      // A number where a command belongs repeats it; after a move it draws lines.
      {u"M0,0 1,1 2,2", 1, 0, {{0, 0, 0}, {1, 1, 1}, {2, 2, 1}}},
      {u"m1,1 2,2 -1,0", 1, 0, {{1, 1, 0}, {3, 3, 1}, {2, 3, 1}}},
      {u"M0,0 L1,1 2,0", 1, 0, {{0, 0, 0}, {1, 1, 1}, {2, 0, 1}}},
      {u"M0,0 h2 3", 1, 0, {{0, 0, 0}, {2, 0, 1}, {5, 0, 1}}},
      {u"M1 2L3 4", 1, 0, {{1, 2, 0}, {3, 4, 1}}},
      {u"M1e1,2E-1 l.5,-.5", 1, 0, {{10, 0.2f, 0}, {10.5f, -0.3f, 1}}},
      {u"M+1,+2", 1, 0, {{1, 2, 0}}},
      // Quadratic and cubic curves with their smooth forms mirroring the last control point.
      {u"M0,0 Q1,1 2,0 T4,0", 1, 0, {{0, 0, 0}, {1, 1, 2}, {2, 0, 1}, {3, -1, 2}, {4, 0, 1}}},
      {u"M0,0 C0,1 2,1 2,0 S4,-1 4,0", 1, 0,
       {{0, 0, 0}, {0, 1, 3}, {2, 1, 2}, {2, 0, 1}, {2, -1, 3}, {4, -1, 2}, {4, 0, 1}}},
      {u"M0,0 L2,1 s1,1 1,0", 1, 0, {{0, 0, 0}, {2, 1, 1}, {4, 2, 3}, {3, 2, 2}, {4, 2, 1}}},
      {u"M0,0 Z M1,1 z m1,0", 1, 0, {{0, 0, 0}, {1, 1, 0}, {2, 1, 0}}},
      // Where reading stops: the items of whole commands stay.
      {u"M0,0 L1,1 Z L2,2", 1, 14, {{0, 0, 0}, {1, 1, 1}}},
      {u"M0,0 S1,1 2,2", 1, 7, {{0, 0, 0}}},
      {u"M0,0 T1,1", 1, 7, {{0, 0, 0}}},
      {u"M0,0 L1", 1, 8, {{0, 0, 0}}},
      {u"M0,0 C1,1 2,2", 1, 14, {{0, 0, 0}}},
      {u"M0,0 +1,1", 1, 6, {{0, 0, 0}}},
      {u"M1-2,3", 1, 2, {}},
      {u"M1..2,3", 1, 2, {}},
      {u"M1e,3", 1, 2, {}},
      {u"M1e999,0", 1, 2, {}},
      {u"M0,0 Z 1,1", 1, 8, {{0, 0, 0}}},
      {u"1,1", 1, 1, {}},
      {u"M0,0 A1,1 0 0 1 2,2", 1, 6, {{0, 0, 0}}},
      {u"M0,0,L1,1", 1, 0, {{0, 0, 0}, {1, 1, 1}}},  // one comma may follow any number
      {u"M0,0 L1,1,,2,2", 1, 11, {{0, 0, 0}, {1, 1, 1}}},
  };
  for (const auto& C : Cases) {
    TPath P;
    const std::u16string Text = C.Text;
    EXPECT_EQ(ParseSvgPath(Text, P, C.Chained), C.Result) << std::string(Text.begin(), Text.end());
    EXPECT_TRUE(Near(Items(P), C.Expected)) << std::string(Text.begin(), Text.end()) << ": " << Show(Items(P));
  }
}

TEST(SvgPath, QuarterCircleOfTheRadioDot) {
  // Chained relative control points: a quarter of a circle of radius 3.5 around (6.5, 6.5).
  TPath P;
  // Must stop the test on failure, because the loop below reads four items: the start, two control
  // points and the end of the cubic.
  ASSERT_EQ(ParseSvgPath(u"m 10,6.5 c 0,1.932 -1.932,1.568 -1.568,0", P, 1), 0);
  TBezierCurve C;
  C.Count = 4;
  for (int I = 0; I < 4; ++I) C.Points[I] = {P.Points[static_cast<size_t>(I)].X, P.Points[static_cast<size_t>(I)].Y};
  // The ends lie on the circle; the sheet's control points keep the arc within a tenth of a pixel.
  for (double T = 0; T <= 1.0; T += 0.125) {
    const TFloatPoint Q = BezierPoint(C, T);
    // Steps of 0.125 are exact in binary, so T reaches exactly 1 and the tight end tolerance
    // applies there. At T = 0.5 the distance is about 3.404.
    EXPECT_NEAR(std::hypot(Q.X - 6.5, Q.Y - 6.5), 3.5, (T == 0 || T == 1) ? 1e-5 : 0.1) << T;
  }
}

TEST(SvgPath, BezierValues) {
  // The result is exact in binary, so plain equality holds: (0 + 3 * 0 + 3 * 1 + 1) / 8 = 0.5.
  EXPECT_EQ(CubicBezierValue(0, 0, 1, 1, 0.5), 0.5);
  EXPECT_EQ(CubicBezierValue(3, 7, -2, 9, 0), 3);
  EXPECT_EQ(CubicBezierValue(3, 7, -2, 9, 1), 9);
  EXPECT_EQ(QuadBezierValue(0, 1, 0, 0.5), 0.5);
  EXPECT_EQ(QuadBezierValue(2, 5, 4, 0), 2);
  EXPECT_EQ(QuadBezierValue(2, 5, 4, 1), 4);
  TBezierCurve C;
  C.Count = 2;
  C.Points[0] = {0, 0};
  C.Points[1] = {4, 8};
  EXPECT_EQ(BezierPoint(C, 0.25).X, 1);
  EXPECT_EQ(BezierPoint(C, 0.25).Y, 2);
  C.Count = 1;
  EXPECT_EQ(BezierPoint(C, 0.7).X, 0);
  C.Count = 5;
  EXPECT_EQ(BezierPoint(C, 0.7).Y, 0);
  C.Count = 0;
  EXPECT_EQ(BezierPoint(C, 0.7).Y, 0);
}

TEST(SvgPath, FlatteningFollowsTheCurveInBoundedSteps) {
  struct TCollect {
    std::vector<TFloatPoint> Points;
    void Add(const TFloatPoint& P) { Points.push_back(P); }
  };
  TBezierCurve C;
  C.Count = 3;
  C.Points[0] = {0, 0};
  C.Points[1] = {50, 100};
  C.Points[2] = {100, 0};
  TCollect Out;
  Flatten(C, 2.0f, BindMethod<&TCollect::Add>(&Out));
  ASSERT_GE(Out.Points.size(), 8u);
  EXPECT_EQ(Out.Points.back().X, 100);
  EXPECT_EQ(Out.Points.back().Y, 0);
  // Flatten does not report the start point, so the first step is measured from the curve's own
  // start.
  TFloatPoint Prev = C.Points[0];
  for (const TFloatPoint& P : Out.Points) {
    EXPECT_LT(std::fabs(P.X - Prev.X), 2.0f);
    EXPECT_LT(std::fabs(P.Y - Prev.Y), 2.0f);
    Prev = P;
  }
  // A curve across the whole coordinate range stops halving at the depth limit.
  C.Points[0] = {-6e7f, 0};
  C.Points[1] = {0, 6e7f};
  C.Points[2] = {6e7f, 0};
  TCollect Far;
  Flatten(C, 2.0f, BindMethod<&TCollect::Add>(&Far));
  // Each halving doubles the pieces and each piece reports its end, so halving everywhere down to
  // the limit gives this count.
  EXPECT_EQ(Far.Points.size(), size_t(1) << MaxFlattenDepth);
  EXPECT_EQ(Far.Points.back().X, 6e7f);
  // A straight line of two points needs no halving.
  C.Count = 2;
  C.Points[0] = {0, 0};
  C.Points[1] = {1, 1};
  TCollect Line;
  Flatten(C, 2.0f, BindMethod<&TCollect::Add>(&Line));
  EXPECT_EQ(Line.Points.size(), 1u);
}

TEST(PathBuilders, ShapesAndStorage) {
  TPath P;
  EXPECT_EQ(PathAddItem(P), 0);
  EXPECT_EQ(P.Points.size(), 16u);
  for (int I = 1; I < 16; ++I) PathAddItem(P);
  // The index returned is the count before the call: the 17th item gets 16 and makes the storage
  // grow to 32.
  EXPECT_EQ(PathAddItem(P), 16);
  EXPECT_EQ(P.Points.size(), 32u);
  P.Count = 0;  // cleared: the next point gets fresh storage
  EXPECT_EQ(PathAddPoint(P, 1, 2, pk_LineTo), 0);
  EXPECT_EQ(P.Points.size(), 16u);
  // The extra parentheses keep the commas inside the braces from splitting the macro's argument.
  EXPECT_TRUE((Items(P) == std::vector<TItem>{{1, 2, 1}}));

  TPath R;
  // Arguments are left, top, width and height: 1 + 3 = 4 and 2 + 4 = 6. The start point is
  // repeated at the end.
  PathAddRect(R, 1, 2, 3, 4);
  EXPECT_TRUE((Items(R) == std::vector<TItem>{{1, 2, 0}, {4, 2, 1}, {4, 6, 1}, {1, 6, 1}, {1, 2, 1}}));
  TPath F;
  // The last argument moves the outer contour out by 1, to 9..31 by 9..21, and the inner one in by
  // 1. The inner runs the opposite way round, which leaves a hole under either fill rule.
  PathAddFrame(F, 10, 10, 20, 10, 1);
  EXPECT_TRUE((Items(F) == std::vector<TItem>{{9, 9, 0},
                                              {31, 9, 1},
                                              {31, 21, 1},
                                              {9, 21, 1},
                                              {9, 9, 1},
                                              {11, 11, 0},
                                              {11, 19, 1},
                                              {29, 19, 1},
                                              {29, 11, 1},
                                              {11, 11, 1}}))
      << Show(Items(F));
  TPath Q;
  // Each corner is a quadratic curve with its control point at the sharp corner, as (8, 0), (10,
  // 0), (10, 2). One start, four sides and four curves of two items make 13.
  PathAddRoundRect(Q, 0, 0, 10, 6, 2);
  EXPECT_TRUE((Items(Q) == std::vector<TItem>{{2, 0, 0},
                                              {8, 0, 1},
                                              {10, 0, 2},
                                              {10, 2, 1},
                                              {10, 4, 1},
                                              {10, 6, 2},
                                              {8, 6, 1},
                                              {2, 6, 1},
                                              {0, 6, 2},
                                              {0, 4, 1},
                                              {0, 2, 1},
                                              {0, 0, 2},
                                              {2, 0, 1}}))
      << Show(Items(Q));
  TPath Z;
  PathAddRoundRect(Z, 0, 0, 4, 4, 0);  // degenerate corner curves: a plain rectangle
  EXPECT_EQ(Z.Count, 13);
  EXPECT_EQ(Z.Points[2].X, 4);
  EXPECT_EQ(Z.Points[2].Y, 0);
  EXPECT_EQ(Z.Points[3].X, 4);
  EXPECT_EQ(Z.Points[3].Y, 0);
}

}  // namespace
}  // namespace app::testing
