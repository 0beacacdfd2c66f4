// The anti-aliased filler: coverage counts of simple shapes against their exact areas (a pixel
// holds 256 samples), holes under both fill rules, what contributes nothing, clipping at the
// area's edges, coordinates far outside it, and the outline's misuse assertions.
#include "raster/kvRasterizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "raster/tests/RasterTestSupport.h"
#include "foundation/Foundation.h"

namespace app::testing {
namespace {

using TCoverMap = std::map<std::pair<int32_t, int32_t>, int32_t>;  // (x, y) -> coverage

// Renders contours (each a list of points, closed implicitly) and collects every reported count.
class TCoverRecorder {
public:
  TCoverMap Cover;
  int32_t Spans = 0;
  bool SpanOutside = false;  // a span left of 0, beyond the width or on a row outside the area

  TCoverMap Render(const std::vector<std::vector<TFloatPoint>>& Contours, int32_t W, int32_t H, bool EvenOdd) {
    RefPtr<TOutline> O = New<TOutline>();
    RefPtr<TRasterizer> R = New<TRasterizer>();
    O->SpanProc = BindMethod<&TCoverRecorder::Span>(this);
    O->EvenOdd = EvenOdd;
    Width = W;
    Height = H;
    for (const auto& C : Contours) {
      O->MoveTo(C[0]);
      for (size_t I = 1; I < C.size(); ++I) O->LineTo(C[I]);
    }
    R->Render(O.Get(), W, H);
    return Cover;
  }

private:
  int32_t Width = 0, Height = 0;
  void Span(TOutline*, int32_t Y, int32_t X0, int32_t X1, const uint16_t* C, int32_t) {
    ++Spans;
    if (X0 < 0 || X1 >= Width || Y < 0 || Y >= Height || X0 > X1) SpanOutside = true;
    for (int32_t X = X0; X <= X1; ++X) {
      EXPECT_GE(C[X], 1);
      EXPECT_LE(C[X], 256);
      Cover[{X, Y}] += C[X];
    }
  }
};

std::vector<TFloatPoint> Box(float L, float T, float R, float B, bool Clockwise = true) {
  if (Clockwise) return {{L, T}, {R, T}, {R, B}, {L, B}};
  return {{L, T}, {L, B}, {R, B}, {R, T}};
}

class RasterizerTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Initialize_foundation(); }
};

TEST_F(RasterizerTest, CoverageOfSimpleShapes) {
  const struct {
    const char* Name;
    std::vector<std::vector<TFloatPoint>> Contours;
    TCoverMap Expected;
  } Cases[] = {
      {"unit square", {Box(0, 0, 1, 1)}, {{{0, 0}, 256}}},
      {"half-offset square", {Box(0.5f, 0, 1.5f, 1)}, {{{0, 0}, 128}, {{1, 0}, 128}}},
      {"counter-clockwise square", {Box(0, 0, 1, 1, false)}, {{{0, 0}, 256}}},
      {"quarter pixel", {Box(0, 0, 0.5f, 0.5f)}, {{{0, 0}, 64}}},
      {"two pixels wide, half high", {Box(1, 2, 3, 2.5f)}, {{{1, 2}, 128}, {{2, 2}, 128}}},
      {"only horizontal edges", {{{0, 1}, {5, 1}, {2, 1}}}, {}},
      {"collinear points", {{{0, 0}, {2, 2}, {4, 4}}}, {}},
      {"a single point", {{{3, 3}}}, {}},
  };
  for (const auto& C : Cases)
    for (bool EvenOdd : {false, true}) {
      TCoverRecorder Rec;
      EXPECT_EQ(Rec.Render(C.Contours, 8, 8, EvenOdd), C.Expected) << C.Name << (EvenOdd ? " even-odd" : " non-zero");
      EXPECT_FALSE(Rec.SpanOutside) << C.Name;
    }
}

TEST_F(RasterizerTest, TriangleCoverageMatchesItsSamples) {
  // The lower-left half of a 4 x 4 square: each row of 16 sub-rows sampled at (n + 0.5) / 16.
  TCoverRecorder Rec;
  const TCoverMap Cover = Rec.Render({{{0, 0}, {4, 4}, {0, 4}}}, 4, 4, false);
  int32_t Total = 0;
  for (const auto& [P, C] : Cover) Total += C;
  EXPECT_NEAR(Total, 8 * 256, 64);  // half of 16 pixels, within a sub-column per sub-row
  EXPECT_EQ(Cover.at({0, 3}), 256);
  EXPECT_EQ(Cover.count({3, 0}), 0u);
  EXPECT_NEAR(Cover.at({1, 1}), 128, 8);  // the diagonal halves a pixel
}

// Outlines whose edges start on many scan lines and cross one another, a few at a time (a jagged
// line closed into a band) or all at once (a star of long spikes): the coverage does not depend
// on the order the edges come in (a contour started elsewhere, or drawn backwards), and a simple
// outline covers its area.
TEST_F(RasterizerTest, CrossingEdgesAreKeptInOrderWhateverTheirNumber) {
  std::vector<TFloatPoint> Jagged = {{0, 8}};
  uint32_t R = 7;
  for (int32_t I = 1; I <= 400; ++I) {
    R = R * 1103515245u + 12345u;
    Jagged.push_back({16.0f * float(I) / 400, 2 + 12.0f * float((R >> 8) % 1000) / 1000});
  }
  Jagged.push_back({16, 16});
  Jagged.push_back({0, 16});
  std::vector<TFloatPoint> Star;
  for (int32_t I = 0; I < 301; ++I) {
    const double A = 2 * 3.14159265358979 * double(I * 150 % 301) / 301;
    Star.push_back({float(8 + 7.5 * std::cos(A)), float(8 + 7.5 * std::sin(A))});
  }
  for (const auto* Shape : {&Jagged, &Star})
    for (bool EvenOdd : {false, true}) {
      SCOPED_TRACE(std::string(Shape == &Jagged ? "jagged" : "star") + (EvenOdd ? " even-odd" : " non-zero"));
      TCoverRecorder Rec;
      const TCoverMap Cover = Rec.Render({*Shape}, 16, 16, EvenOdd);
      std::vector<TFloatPoint> Rotated(Shape->begin() + 97, Shape->end());
      Rotated.insert(Rotated.end(), Shape->begin(), Shape->begin() + 97);
      std::vector<TFloatPoint> Backwards(Shape->rbegin(), Shape->rend());
      TCoverRecorder R2, R3;
      EXPECT_EQ(R2.Render({Rotated}, 16, 16, EvenOdd), Cover);
      EXPECT_EQ(R3.Render({Backwards}, 16, 16, EvenOdd), Cover);
      if (Shape != &Jagged) continue;
      double Area = 0;
      for (size_t I = 0; I < Shape->size(); ++I) {
        const TFloatPoint& P = (*Shape)[I];
        const TFloatPoint& Q = (*Shape)[(I + 1) % Shape->size()];
        Area += double(P.X) * Q.Y - double(Q.X) * P.Y;
      }
      int64_t Total = 0;
      for (const auto& [At, C] : Cover) Total += C;
      EXPECT_NEAR(double(Total) / 256, std::fabs(Area) / 2, 0.5);
    }
}

TEST_F(RasterizerTest, HolesUnderBothRules) {
  const auto Outer = Box(0, 0, 10, 10);
  const struct {
    const char* Name;
    std::vector<TFloatPoint> Inner;
    bool HoleNonZero, HoleEvenOdd;
  } Cases[] = {
      {"inner drawn the other way", Box(3, 3, 7, 7, false), true, true},
      {"inner drawn the same way", Box(3, 3, 7, 7, true), false, true},
  };
  for (const auto& C : Cases)
    for (bool EvenOdd : {false, true}) {
      TCoverRecorder Rec;
      const TCoverMap Cover = Rec.Render({Outer, C.Inner}, 10, 10, EvenOdd);
      const bool Hole = EvenOdd ? C.HoleEvenOdd : C.HoleNonZero;
      EXPECT_EQ(Cover.count({5, 5}), Hole ? 0u : 1u) << C.Name << (EvenOdd ? " even-odd" : " non-zero");
      EXPECT_EQ(Cover.at({1, 1}), 256) << C.Name;
      EXPECT_EQ(Cover.at({8, 5}), 256) << C.Name;
    }
}

TEST_F(RasterizerTest, ClippedAtTheAreaEdges) {
  const struct {
    const char* Name;
    std::vector<TFloatPoint> Contour;
    int32_t Pixels;  // fully covered pixels reported
  } Cases[] = {
      {"left of x = 0 and above y = 0", Box(-5, -5, 3, 3), 9},
      {"beyond width and height", Box(8, 8, 15, 15), 4},
      {"all of the area and more", Box(-100, -100, 100, 100), 100},
      {"wholly left", Box(-9, 2, -1, 5), 0},
      {"wholly below", Box(2, 12, 5, 20), 0},
  };
  for (const auto& C : Cases) {
    TCoverRecorder Rec;
    const TCoverMap Cover = Rec.Render({C.Contour}, 10, 10, false);
    int32_t Full = 0;
    for (const auto& [P, N] : Cover) Full += N == 256;
    EXPECT_EQ(Full, C.Pixels) << C.Name;
    EXPECT_EQ(static_cast<int32_t>(Cover.size()), C.Pixels) << C.Name;
    EXPECT_FALSE(Rec.SpanOutside) << C.Name;
  }
}

TEST_F(RasterizerTest, FarCoordinatesAreHeldInTheFixedPointRange) {
  EXPECT_EQ(OutlineFixed(1.5f), 24);
  EXPECT_EQ(OutlineFixed(0.03125f), 0);    // half a step rounds to even
  EXPECT_EQ(OutlineFixed(0.09375f), 2);    // 1.5 steps
  EXPECT_EQ(OutlineFixed(1e30f), MaxOutlineFixed);
  EXPECT_EQ(OutlineFixed(-1e30f), -MaxOutlineFixed);
  EXPECT_EQ(OutlineFixed(std::numeric_limits<float>::quiet_NaN()), 0);
  // Edges from one end of the range to the other still cover the area exactly.
  TCoverRecorder Rec;
  const TCoverMap Cover = Rec.Render({Box(-1e30f, -1e30f, 1e30f, 1e30f)}, 6, 6, false);
  EXPECT_EQ(Cover.size(), 36u);
  for (const auto& [P, N] : Cover) EXPECT_EQ(N, 256);
  // A sliver reaching far to the right is cut at the width.
  TCoverRecorder Sliver;
  const TCoverMap S = Sliver.Render({{{0, 0}, {3e9f, 0}, {3e9f, 1}, {0, 1}}}, 5, 5, false);
  EXPECT_EQ(S.size(), 5u);
}

TEST_F(RasterizerTest, OutlineMisuseAndEmptyRenders) {
  RefPtr<TOutline> O = New<TOutline>();
  EXPECT_TRUE(Contains(AssertionText([&] { O->LineTo({1, 1}); }),
                       "TOutline.AddPoint Error: No Start Point or Closed Outline (kvRasterizer.cpp"));
  O->MoveTo({0, 0});
  O->LineTo({4, 0});
  O->LineTo({4, 4});
  RefPtr<TRasterizer> R = New<TRasterizer>();
  R->Render(O.Get(), 4, 4);  // no span callback: nothing, but the outline is closed now
  EXPECT_TRUE(O->Closed);
  EXPECT_EQ(O->EdgeCount, 2);  // the closing edge added; the horizontal one dropped
  EXPECT_FALSE(AssertionText([&] { O->LineTo({1, 1}); }).empty());
  O->Reset();
  EXPECT_EQ(O->EdgeCount, 0);
  TCoverRecorder Rec;
  EXPECT_TRUE(Rec.Render({}, 4, 4, false).empty());
  EXPECT_EQ(Rec.Spans, 0);
}

TEST_F(RasterizerTest, SpansAreRunsOfCoveredPixels) {
  // Two squares on one row: two spans per pixel row, none across the gap.
  TCoverRecorder Rec;
  Rec.Render({Box(0, 0, 2, 2), Box(5, 0, 7, 2)}, 10, 2, false);
  EXPECT_EQ(Rec.Spans, 4);
  EXPECT_EQ(Rec.Cover.size(), 8u);
}

}  // namespace
}  // namespace app::testing
