// The clock sweep: the fade table, the ends of the turn, the covered quarter at three o'clock with
// its two ten-step soft edges, the level field of PointLevel across the angle ranges, and the
// picture always tiling the frame.
#include "transitions/ArrowGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "transitions/tests/GeometryTestSupport.h"

namespace app {
namespace arrow_test {

using geometry_test::TriangleSink;
constexpr double Pi = std::numbers::pi;

TEST(FadeTable, SCurveFromZeroTo255) {
  for (int32_t I = 0; I < 256; ++I) EXPECT_EQ(FadeTable[size_t(I)] + FadeTable[size_t(255 - I)], 255.0f) << I;
  const struct {
    int32_t I;
    float V;
  } Cases[] = {{0, 0}, {1, 0}, {16, 2}, {51, 20}, {64, 32}, {100, 78}, {127, 126}, {128, 129}, {204, 235}, {255, 255}};
  for (const auto& C : Cases) EXPECT_EQ(FadeTable[size_t(C.I)], C.V) << C.I;
  for (int32_t I = 1; I < 256; ++I) EXPECT_GE(FadeTable[size_t(I)], FadeTable[size_t(I - 1)]);
}

// A 400 x 300 frame with the centre in its middle and soft edges 20 pixels wide.
class ArrowTest : public ::testing::Test {
protected:
  RefPtr<TArrow> Arrow = New<TArrow>(FloatRect(0, 0, 400, 300), 200.0f, 150.0f, 20.0f);
  TriangleSink Sink;

  void SetUp() override { Arrow->OnTriangle = Sink.Proc(); }
  void Sweep(float Angle) {
    Sink.Triangles.clear();
    Arrow->Generate(Angle);
  }
  double At(double X, double Y) {
    const std::optional<double> V = Sink.LevelAt(X, Y);
    EXPECT_TRUE(V.has_value()) << X << ", " << Y;
    return V.value_or(-1);
  }
};

TEST_F(ArrowTest, TheEndsOfTheTurn) {
  for (float A : {0.0f, 5e-7f, -5e-7f, -1.0f}) {
    Sweep(A);
    EXPECT_TRUE(Sink.Triangles.empty()) << A;
  }
  for (float A : {float(2 * Pi), float(2 * Pi) - 5e-7f, 7.0f}) {
    Sweep(A);
    ASSERT_EQ(Sink.Triangles.size(), 2u) << A;
    for (const geometry_test::Triangle& T : Sink.Triangles)
      for (const LevelPoint& P : {T.A, T.B, T.C}) EXPECT_EQ(P.V, 0.0f);
    EXPECT_DOUBLE_EQ(Sink.TotalArea(), 400.0 * 300.0);
  }
}

TEST_F(ArrowTest, AtAQuarterTurnTheQuarterFromTwelveToThreeIsCovered) {
  Sweep(float(Pi / 2));
  EXPECT_NEAR(Sink.TotalArea(), 400.0 * 300.0, 1e-2);
  EXPECT_NEAR(At(300, 75), 0, 1e-9);     // inside the quarter
  EXPECT_NEAR(At(380, 10), 0, 1e-9);
  EXPECT_NEAR(At(100, 75), 255, 1e-9);   // the other three quarters
  EXPECT_NEAR(At(100, 225), 255, 1e-9);
  EXPECT_NEAR(At(300, 225), 255, 1e-9);
  EXPECT_NEAR(At(203, 290), 255, 1e-9);  // below the centre neither edge is soft
  EXPECT_NEAR(At(20, 147), 255, 1e-9);   // nor left of it
  // Both edges fade over ten steps of 25.5: the start edge across x = 200 above the centre, the
  // hand across y = 150 right of it (strip k from the covered side carries 25.5 k .. 25.5 (k + 1)).
  for (int32_t K = 0; K <= 10; ++K) {
    EXPECT_NEAR(At(210 - 2 * K, 40), 25.5 * K, 1e-3) << K;
    EXPECT_NEAR(At(320, 140 + 2 * K), 25.5 * K, 1e-3) << K;
  }
  EXPECT_NEAR(At(206, 50), 51, 1e-3);  // between the steps the level runs on linearly
}

TEST_F(ArrowTest, ZeroSmoothWidthIsAHardEdge) {
  RefPtr<TArrow> Hard = New<TArrow>(FloatRect(0, 0, 400, 300), 200.0f, 150.0f, 0.0f);
  EXPECT_EQ(Hard->SmoothWidth, 0.001f);
  Hard->OnTriangle = Sink.Proc();
  Hard->Generate(float(Pi / 2));
  EXPECT_NEAR(Sink.TotalArea(), 400.0 * 300.0, 1e-2);
  EXPECT_NEAR(Sink.LevelAt(200.01, 50).value_or(-1), 0, 1e-9);
  EXPECT_NEAR(Sink.LevelAt(199.99, 50).value_or(-1), 255, 1e-9);
  EXPECT_NEAR(Sink.LevelAt(300, 149.99).value_or(-1), 0, 1e-9);
  EXPECT_NEAR(Sink.LevelAt(300, 150.01).value_or(-1), 255, 1e-9);
  EXPECT_EQ(Hard->PointLevel({200.01f, 50}), 0.0f);
  EXPECT_EQ(Hard->PointLevel({199.99f, 50}), 255.0f);
}

// At a point 6 pixels left of the start line and 2 pixels onto the passed side of the hand, A
// reads T[51] = 20 and B reads T[153] = 174; the angle decides how they combine.
TEST_F(ArrowTest, PointLevelCombinesBothEdgesByAngle) {
  const struct {
    double Turn;  // the angle in half turns
    float X, Y;
    double V;
  } Cases[] = {
      {0.2, 194, 154.85568f, 255},            // far below the window: A + B - 255 clamped
      {0.5, 194, 148, 250.99999889},          // min + t² (max - 255)
      {0.95, 194, 99.33258f, 235},            // in the window, below π: min
      {1.05, 194, 200.66745f, 81},            // in the window, from π on: max
      {1.5, 194, 152, 77.04938264},           // max + t² min
      {1.9, 194, 138.00603f, 65.19753027},
  };
  for (const auto& C : Cases) {
    Arrow->Generate(float(C.Turn * Pi));
    EXPECT_NEAR(Arrow->PointLevel({C.X, C.Y}), C.V, 2e-3) << C.Turn;
  }
  // Far from both bands the field is the sector itself.
  Arrow->Generate(float(Pi / 2));
  EXPECT_EQ(Arrow->PointLevel({300, 75}), 0.0f);
  EXPECT_EQ(Arrow->PointLevel({100, 75}), 255.0f);
  EXPECT_EQ(Arrow->PointLevel({300, 225}), 255.0f);
  Arrow->Generate(float(1.5 * Pi));
  EXPECT_EQ(Arrow->PointLevel({300, 225}), 0.0f);
  EXPECT_EQ(Arrow->PointLevel({100, 225}), 0.0f);
  EXPECT_EQ(Arrow->PointLevel({100, 75}), 255.0f);
}

TEST_F(ArrowTest, AtAHalfTurnTheRightHalfIsCovered) {
  Sweep(float(Pi));
  EXPECT_EQ(Arrow->Angle, 3.1415915f);
  EXPECT_NEAR(Sink.TotalArea(), 400.0 * 300.0, 1e-2);
  for (double Y : {5.0, 75.0, 150.0, 225.0, 295.0}) {
    EXPECT_NEAR(At(300, Y), 0, 1e-6) << Y;
    EXPECT_NEAR(At(100, Y), 255, 1e-6) << Y;
  }
}

// At every angle the triangles tile the frame without overlap, inside it, with levels in range,
// and away from both bands the picture is PointLevel's sector.
TEST_F(ArrowTest, EveryAngleTilesTheFrame) {
  for (double Turn : {0.01, 0.1, 0.5, 0.85, 0.9, 0.95, 1.0, 1.05, 1.1, 1.2, 1.5, 1.9, 1.99}) {
    Sweep(float(Turn * Pi));
    ASSERT_FALSE(Sink.Triangles.empty());
    EXPECT_NEAR(Sink.TotalArea(), 400.0 * 300.0, 0.05) << Turn;
    for (const geometry_test::Triangle& T : Sink.Triangles)
      for (const LevelPoint& P : {T.A, T.B, T.C}) {
        ASSERT_TRUE(P.X >= -1e-3 && P.X <= 400.001 && P.Y >= -1e-3 && P.Y <= 300.001) << Turn;
        ASSERT_TRUE(P.V >= 0 && P.V <= 255) << Turn;
      }
    const double A = Turn * Pi;
    for (double X = 7; X < 400; X += 31)
      for (double Y = 5; Y < 300; Y += 29) {
        const double Alpha = X - 200, Beta = -std::cos(A) * (X - 200) - std::sin(A) * (Y - 150);
        if (std::fabs(Alpha) < 12 || std::fabs(Beta) < 12) continue;
        EXPECT_NEAR(At(X, Y), Arrow->PointLevel({float(X), float(Y)}), 1e-6) << Turn << ": " << X << ", " << Y;
      }
  }
}

TEST_F(ArrowTest, WithoutAnOutputNothingHappens) {
  Arrow->OnTriangle = {};
  Arrow->Generate(1.0f);
  Arrow->Generate(float(2 * Pi));
  EXPECT_EQ(Arrow->Angle, float(2 * Pi));
}

}  // namespace arrow_test
}  // namespace app
