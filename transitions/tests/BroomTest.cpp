// The brooms: pivots, soft bands and angle ranges of the eight placements, the picture swept
// wholly at the end of the range and not at all at its start, the S-curve band behind the ray,
// and the down broom's turn past 2π.
#include "transitions/BroomGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <cstring>

#include "transitions/tests/GeometryTestSupport.h"

namespace app {
namespace broom_test {

using geometry_test::TriangleSink;
constexpr double Pi = std::numbers::pi;

TEST(Broom, RangeOfTheRightBroomWithoutReach) {
  RefPtr<TBroom> B = New<TBroomRight>(FloatRect(0, 0, 100, 100), 0.0f, 10.0f);
  const float Band = float(2 * std::atan(0.1));
  EXPECT_FLOAT_EQ(B->Band, Band);
  float Min = 0, Max = 0;
  B->GetRange(Min, Max);
  EXPECT_FLOAT_EQ(Min, float(Pi - Band));
  EXPECT_FLOAT_EQ(Max, float(2 * Pi));
  EXPECT_EQ(B->PivotX, 100.0f);
  EXPECT_EQ(B->PivotY, 50.0f);
}

// A 200 x 100 picture at (10, 20), pivots 30 pixels out, soft edges 12 pixels wide.
struct Placement {
  int32_t Shape;
  float PivotX, PivotY, Band, Start, End;
};
constexpr Placement Placements[] = {
    {1, 110, -10, 0.1497197f, 1.71253342f, 4.42093219f},       // up
    {2, 240, 70, 0.0922422335f, 3.58976992f, 5.74276581f},     // right
    {3, 110, 150, 0.1497197f, 4.85412607f, 7.56252484f},       // down
    {4, -20, 70, 0.0922422335f, 0.448177267f, 2.60117315f},    // left
    {5, 240, -10, 0.0785741657f, 3.28981734f, 4.58268644f},    // up right
    {6, 240, 150, 0.0785741657f, 4.76351735f, 6.05638646f},    // down right
    {7, -20, 150, 0.0785741657f, 0.148224682f, 1.44109379f},   // down left
    {8, -20, -10, 0.0785741657f, 1.6219247f, 2.91479381f},     // up left
};
const TFloatRect Picture = FloatRect(10, 20, 210, 120);

TEST(Broom, PlacementsOfTheEightBrooms) {
  const char* Names[] = {"TBroomUp", "TBroomRight", "TBroomDown", "TBroomLeft",
                         "TBroomUpRight", "TBroomDownRight", "TBroomDownLeft", "TBroomUpLeft"};
  for (const Placement& P : Placements) {
    RefPtr<TBroom> B = CreateBroom(P.Shape, Picture, 30, 12);
    ASSERT_TRUE(B);
    EXPECT_EQ(B->ClassName(), std::u16string(Names[P.Shape - 1], Names[P.Shape - 1] + std::strlen(Names[P.Shape - 1])));
    EXPECT_EQ(B->PivotX, P.PivotX) << P.Shape;
    EXPECT_EQ(B->PivotY, P.PivotY) << P.Shape;
    EXPECT_FLOAT_EQ(B->Band, P.Band) << P.Shape;
    float Min = 0, Max = 0;
    B->GetRange(Min, Max);
    EXPECT_NEAR(Min, P.Start, 2e-6) << P.Shape;
    EXPECT_NEAR(Max, P.End, 2e-6) << P.Shape;
    EXPECT_FLOAT_EQ(B->ReferenceX(), P.PivotX / 200) << P.Shape;
    EXPECT_FLOAT_EQ(B->ReferenceY(), P.PivotY / 100) << P.Shape;
  }
  EXPECT_FALSE(CreateBroom(0, Picture, 30, 12));
  EXPECT_FALSE(CreateBroom(9, Picture, 30, 12));
}

// Points of the picture kept 5 pixels inside its edges, where no triangle that straddles the
// ray's start or end direction reaches.
template <class F>
void ForInnerPoints(F&& Check) {
  for (double X = Picture.Left + 5; X <= Picture.Right - 5; X += 10)
    for (double Y = Picture.Top + 5; Y <= Picture.Bottom - 5; Y += 9) Check(X, Y);
}

TEST(Broom, SweptWhollyAtTheEndAndNotAtAllAtTheStart) {
  for (float Reach : {30.0f, 0.0f})
    for (int32_t Shape = 1; Shape <= 8; ++Shape) {
      RefPtr<TBroom> B = CreateBroom(Shape, Picture, Reach, 12);
      TriangleSink Sink;
      B->OnTriangle = Sink.Proc();
      float Min = 0, Max = 0;
      B->GetRange(Min, Max);
      B->Generate(Max);
      ForInnerPoints([&](double X, double Y) {
        EXPECT_NEAR(Sink.LevelAt(X, Y).value_or(-1), 0, 1e-4) << Shape << " at the end: " << X << ", " << Y;
      });
      Sink.Triangles.clear();
      B->Generate(Min);
      ForInnerPoints([&](double X, double Y) {
        EXPECT_NEAR(Sink.LevelAt(X, Y).value_or(-1), 255, 1e-4) << Shape << " at the start: " << X << ", " << Y;
      });
    }
}

// The fan: a full turn of triangles from the pivot, coarse away from the ray and one sample wide
// from ten samples before it to the end of the soft band, whose levels rise along the S curve.
TEST(Broom, FanAroundTheRay) {
  RefPtr<TBroom> B = New<TBroomRight>(Picture, 30.0f, 12.0f);
  TriangleSink Sink;
  B->OnTriangle = Sink.Proc();
  const float Angle = 4.5f;
  B->Generate(Angle);
  EXPECT_EQ(B->Angle, Angle);
  const double R = 200 + 100 + 30;
  const double Step = 0.0062831854;
  double Covered = 0;
  float PrevV = -1;
  for (const geometry_test::Triangle& T : Sink.Triangles) {
    EXPECT_EQ(T.A.X, B->PivotX);
    EXPECT_EQ(T.A.Y, B->PivotY);
    EXPECT_FLOAT_EQ(T.A.V, (T.B.V + T.C.V) / 2);
    EXPECT_NEAR(std::hypot(T.B.X - B->PivotX, T.B.Y - B->PivotY), R, 1e-3);
    const double ThetaJ = std::atan2(T.B.X - B->PivotX, B->PivotY - T.B.Y);
    const double ThetaI = std::atan2(T.C.X - B->PivotX, B->PivotY - T.C.Y);
    const double Span = std::remainder(ThetaJ - ThetaI, 2 * Pi);
    Covered += Span;
    const double Theta = ThetaI < 0 ? ThetaI + 2 * Pi : ThetaI;
    const bool Fine = Theta >= Angle - 0.06283186 + 1e-6 && Theta < Angle + B->Band - 1e-6;
    if (Fine) {
      EXPECT_NEAR(Span, Step, 1e-5) << Theta;
    }
    if (Theta < Angle - 0.07) {
      EXPECT_NEAR(Span, 10 * Step, 1e-5) << Theta;
    }
    // Swept behind the ray, rising in the band, untouched beyond it.
    if (Theta < Angle - 1e-6) {
      EXPECT_EQ(T.C.V, 0.0f) << Theta;
    }
    if (Theta >= Angle + B->Band + 1e-6) {
      EXPECT_EQ(T.C.V, 255.0f) << Theta;
    }
    if (Theta >= Angle - 1e-6 && Theta < Angle + B->Band + 1e-6) {
      EXPECT_GE(T.C.V, PrevV) << Theta;
      PrevV = T.C.V;
    }
  }
  EXPECT_NEAR(Covered, 2 * Pi, 1e-5);
  // Ten samples before the ray and the band one by one, at most about 100 coarse ones besides.
  EXPECT_LE(Sink.Triangles.size(), size_t(100 + 10 + B->Band / Step + 2));
  EXPECT_GE(Sink.Triangles.size(), size_t(90 + 10 + B->Band / Step));
}

TEST(Broom, TheDownBroomCountsSamplesBelowPiATurnLater) {
  RefPtr<TBroom> Down = New<TBroomDown>(Picture, 0.0f, 12.0f);
  RefPtr<TBroom> Up = New<TBroomUp>(Picture, 0.0f, 12.0f);
  const double Step = 0.0062831854;
  EXPECT_DOUBLE_EQ(Down->SampleAngle(80), 80 * Step + 2 * Pi);  // 0.5 rad
  EXPECT_DOUBLE_EQ(Up->SampleAngle(80), 80 * Step);
  EXPECT_DOUBLE_EQ(Down->SampleAngle(499), 499 * Step + 2 * Pi);
  EXPECT_DOUBLE_EQ(Down->SampleAngle(500), 500 * Step);  // just above π
  EXPECT_DOUBLE_EQ(Down->SampleAngle(1000), 1000 * Step);
  // At the start of its range the ray points right along the picture's bottom (3π/2 less the
  // band): the direction 0.5 rad (up and right) reads as 0.5 + 2π, not yet swept.
  TriangleSink Sink;
  Down->OnTriangle = Sink.Proc();
  float Min = 0, Max = 0;
  Down->GetRange(Min, Max);
  Down->Generate(Min);
  bool Seen = false;
  for (const geometry_test::Triangle& T : Sink.Triangles) {
    const double Theta = std::atan2(T.C.X - Down->PivotX, Down->PivotY - T.C.Y);
    if (std::fabs(Theta - 80 * Step) < 1e-4) {
      Seen = true;
      EXPECT_EQ(T.C.V, 255.0f);
    }
  }
  EXPECT_TRUE(Seen);
}

}  // namespace broom_test
}  // namespace app
