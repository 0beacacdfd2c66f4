// The 2D transitions on a recording controller: positions and progress, the shapes' extents and
// soft edges, what they cover at the start, midway (by each shape's own measure, drawn onto
// another target rectangle) and at the end, the cross-fade, the mosaic's blocks and the movers.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <limits>

#include "transitions/kvDrawFilter.h"
#include "transitions/kvRandom.h"
#include "transitions/tests/FilterTestSupport.h"

namespace app::filter_test {
namespace {

class DrawFilterTest : public FilterTest {};

TEST_F(DrawFilterTest, SetPositionStaysWithinTheDuration) {
  RefPtr<TAlphaFilter> F = New<TAlphaFilter>();
  F->Setup({0, 0, 100, 100}, 1000, 0);
  EXPECT_EQ(F->InvDuration, 0.001);
  struct Case {
    float Time, Stored;
  };
  for (const Case C : {Case{-1, 0}, Case{250, 250}, Case{1500, 1000}, Case{1000, 1000}}) {
    F->SetPosition(C.Time);
    EXPECT_EQ(F->Position, C.Stored) << C.Time;
  }
  F->SetPosition(std::numeric_limits<float>::quiet_NaN());
  EXPECT_TRUE(std::isnan(F->Position));
  // A zero duration cannot be inverted: the progress stays 0.
  F->Setup({0, 0, 100, 100}, 0, 0);
  F->SetPosition(5);
  EXPECT_EQ(F->InvDuration, 0);
  EXPECT_EQ(F->Progress(), 0);
}

TEST_F(DrawFilterTest, TheCircleReachesTheFarthestCorner) {
  struct Case {
    float CX, CY;
    double Extent, Offset;
    int32_t Segments;
  };
  const Case Cases[] = {
      {0.5f, 0.5f, std::sqrt(5000.0) + 10, 0, 128},
      // Outside the picture: the circle starts 50 pixels away and is drawn finer.
      {-0.5f, 0.5f, std::sqrt(150.0 * 150 + 50 * 50) - 50 + 10, 50, 256},
      {1.3f, 1.4f, std::sqrt(130.0 * 130 + 140 * 140) - 50 + 10, 50, 256},
  };
  for (const Case& C : Cases) {
    RefPtr<TCircleFilter> F = New<TCircleFilter>(C.CX, C.CY, false);
    F->Setup({0, 0, 100, 100}, 1000, 10);
    EXPECT_NEAR(F->Extent, C.Extent, 1e-4) << C.CX;
    EXPECT_NEAR(F->Offset, C.Offset, 1e-4) << C.CX;
    EXPECT_EQ(F->Segments, C.Segments) << C.CX;
  }
}

// Every shape, at the start and at the end of its sweep.
struct ShapeCase {
  const char* Name;
  std::function<RefPtr<TCommonFilter>()> Make;
};

const ShapeCase ShapeCases[] = {
    {"circle", [] { return RefPtr<TCommonFilter>(New<TCircleFilter>(0.5f, 0.5f, false)); }},
    {"circle off-centre", [] { return RefPtr<TCommonFilter>(New<TCircleFilter>(0.2f, 0.9f, false)); }},
    {"circle outside", [] { return RefPtr<TCommonFilter>(New<TCircleFilter>(-0.5f, 0.5f, false)); }},
    {"circle reversed", [] { return RefPtr<TCommonFilter>(New<TCircleFilter>(0.5f, 0.5f, true)); }},
    {"hlines", [] { return RefPtr<TCommonFilter>(New<THLines>(0.5f, 0.5f)); }},
    {"hlines from the right", [] { return RefPtr<TCommonFilter>(New<THLines>(1.0f, 0.0f)); }},
    {"vlines", [] { return RefPtr<TCommonFilter>(New<TVLines>(0.5f, 0.5f)); }},
    {"vlines from the bottom", [] { return RefPtr<TCommonFilter>(New<TVLines>(0.0f, 1.0f)); }},
    {"gates 1", [] { return RefPtr<TCommonFilter>(New<TDiagLines>(8, 1)); }},
    {"gates 2", [] { return RefPtr<TCommonFilter>(New<TDiagLines>(8, 2)); }},
    {"gates 3", [] { return RefPtr<TCommonFilter>(New<TDiagLines>(8, 3)); }},
    {"gates 4", [] { return RefPtr<TCommonFilter>(New<TDiagLines>(8, 4)); }},
    {"page 1", [] { return RefPtr<TCommonFilter>(New<TDiagLines>(10, 1)); }},
    {"page 2", [] { return RefPtr<TCommonFilter>(New<TDiagLines>(10, 2)); }},
    {"page 3", [] { return RefPtr<TCommonFilter>(New<TDiagLines>(10, 3)); }},
    {"page 4", [] { return RefPtr<TCommonFilter>(New<TDiagLines>(10, 4)); }},
    {"rhombus", [] { return RefPtr<TCommonFilter>(New<TRhombFilter>(0.5f, 0.5f)); }},
    {"rhombus left", [] { return RefPtr<TCommonFilter>(New<TRhombFilter>(-0.3f, 0.5f)); }},
    {"rhombus below", [] { return RefPtr<TCommonFilter>(New<TRhombFilter>(0.5f, 1.4f)); }},
    {"rhombus diagonally out", [] { return RefPtr<TCommonFilter>(New<TRhombFilter>(-0.2f, -0.3f)); }},
    {"rectangle", [] { return RefPtr<TCommonFilter>(New<TSquareFilter>(0.5f, 0.5f)); }},
    {"rectangle off-centre", [] { return RefPtr<TCommonFilter>(New<TSquareFilter>(0.3f, 0.8f)); }},
    {"rectangle left", [] { return RefPtr<TCommonFilter>(New<TSquareFilter>(-0.5f, 0.5f)); }},
    {"rectangle above", [] { return RefPtr<TCommonFilter>(New<TSquareFilter>(0.5f, -0.5f)); }},
    {"rectangle diagonally out", [] { return RefPtr<TCommonFilter>(New<TSquareFilter>(1.3f, 1.2f)); }},
};

TEST_F(DrawFilterTest, AShapeDrawsNothingAtTheStartAndCoversThePictureAtTheEnd) {
  const TRect R{0, 0, 160, 90};
  for (const ShapeCase& S : ShapeCases) {
    for (const double P : {0.0, 1.0}) {
      RefPtr<TCommonFilter> F = S.Make();
      SetupAt(F, R, P, 12);
      RefPtr<TRecordingController> C = New<TRecordingController>(R, 2, 2);
      F->Draw(C);
      EXPECT_EQ(F->Tile, nullptr);
      // A reversed shape runs its sweep backwards.
      const bool Covered = (P == 1.0) != F->Reverse;
      if (!Covered) {
        EXPECT_TRUE(C->Triangles.empty()) << S.Name << " at " << P;
        continue;
      }
      const geometry_test::TriangleSink Picture = C->AlphaPicture();
      for (double Y = 0.5; Y < R.Bottom; Y += 4.5)
        for (double X = 0.5; X < R.Right; X += 5.5) {
          const std::optional<double> A = Picture.LevelAt(X, Y);
          ASSERT_TRUE(A.has_value()) << S.Name << " misses (" << X << ", " << Y << ")";
          EXPECT_NEAR(*A, 255, 1e-3) << S.Name << " at (" << X << ", " << Y << ")";
        }
    }
  }
  RefPtr<TCommonFilter> F = ShapeCases[0].Make();
  F->Draw(nullptr);  // no controller: nothing happens
}

// Midway through the sweep every shape covers what lies within its distance of the start, in
// the shape's own measure, and nothing beyond the soft edge; the picture is drawn over the target
// rectangle, here elsewhere and twice as large as the one the filter was set up for.
struct ShapeMeasure {
  const char* Name;
  std::function<RefPtr<TCommonFilter>()> Make;
  // How far (X, Y) lies from where the sweep starts, for a shape centred at C on R.
  std::function<double(double X, double Y, const TFloatPoint& C, const TRect& R)> Distance;
};

// The gap between a centre and a rectangle along each axis (0 within its range).
double GapX(const TFloatPoint& C, const TRect& R) {
  return C.X < R.Left ? R.Left - C.X : std::max(0.0, C.X - double(R.Right));
}
double GapY(const TFloatPoint& C, const TRect& R) {
  return C.Y < R.Top ? R.Top - C.Y : std::max(0.0, C.Y - double(R.Bottom));
}

double CircleDistance(double X, double Y, const TFloatPoint& C, const TRect& R) {
  return std::hypot(X - C.X, Y - C.Y) - std::hypot(GapX(C, R), GapY(C, R));
}
double RhombDistance(double X, double Y, const TFloatPoint& C, const TRect& R) {
  return std::fabs(X - C.X) + std::fabs(Y - C.Y) - (GapX(C, R) + GapY(C, R));
}
double SquareDistance(double X, double Y, const TFloatPoint& C, const TRect& R) {
  const double WidthPerHeight = double(R.Width()) / R.Height();
  return std::max(std::fabs(X - C.X), std::fabs(Y - C.Y) * WidthPerHeight) -
         std::max(GapX(C, R), GapY(C, R) * WidthPerHeight);
}
// The diagonal wipes measure along x + y (or x - y when mirrored) from their starting corner;
// the gates from the diagonal through the middle.
double FromTopLeft(double X, double Y, const TFloatPoint&, const TRect& R) { return (X - R.Left) + (Y - R.Top); }
double FromBottomLeft(double X, double Y, const TFloatPoint&, const TRect& R) { return (X - R.Left) + (R.Bottom - Y); }
double FromBottomRight(double X, double Y, const TFloatPoint&, const TRect& R) {
  return (R.Right - X) + (R.Bottom - Y);
}
double FromTopRight(double X, double Y, const TFloatPoint&, const TRect& R) { return (R.Right - X) + (Y - R.Top); }
double FromFallingDiagonal(double X, double Y, const TFloatPoint&, const TRect& R) {
  return std::fabs((X - R.Left) + (Y - R.Top) - (R.Width() + R.Height()) / 2);
}
double FromRisingDiagonal(double X, double Y, const TFloatPoint&, const TRect& R) {
  return std::fabs((X - R.Left) + (R.Bottom - Y) - (R.Width() + R.Height()) / 2);
}

const ShapeMeasure ShapeMeasures[] = {
    {"circle", [] { return RefPtr<TCommonFilter>(New<TCircleFilter>(0.5f, 0.5f, false)); }, CircleDistance},
    {"circle off-centre", [] { return RefPtr<TCommonFilter>(New<TCircleFilter>(0.2f, 0.9f, false)); },
     CircleDistance},
    {"circle outside", [] { return RefPtr<TCommonFilter>(New<TCircleFilter>(-0.5f, 0.5f, false)); },
     CircleDistance},
    {"circle reversed", [] { return RefPtr<TCommonFilter>(New<TCircleFilter>(0.5f, 0.5f, true)); }, CircleDistance},
    {"hlines", [] { return RefPtr<TCommonFilter>(New<THLines>(0.5f, 0.5f)); },
     [](double X, double, const TFloatPoint& C, const TRect&) { return std::fabs(X - C.X); }},
    {"vlines from the bottom", [] { return RefPtr<TCommonFilter>(New<TVLines>(0.0f, 1.0f)); },
     [](double, double Y, const TFloatPoint& C, const TRect&) { return std::fabs(Y - C.Y); }},
    {"gates 1", [] { return RefPtr<TCommonFilter>(New<TDiagLines>(8, 1)); }, FromFallingDiagonal},
    {"gates 3", [] { return RefPtr<TCommonFilter>(New<TDiagLines>(8, 3)); }, FromRisingDiagonal},
    {"page 1", [] { return RefPtr<TCommonFilter>(New<TDiagLines>(10, 1)); }, FromTopLeft},
    {"page 2", [] { return RefPtr<TCommonFilter>(New<TDiagLines>(10, 2)); }, FromBottomRight},
    {"page 3", [] { return RefPtr<TCommonFilter>(New<TDiagLines>(10, 3)); }, FromBottomLeft},
    {"page 4", [] { return RefPtr<TCommonFilter>(New<TDiagLines>(10, 4)); }, FromTopRight},
    {"rhombus", [] { return RefPtr<TCommonFilter>(New<TRhombFilter>(0.5f, 0.5f)); }, RhombDistance},
    {"rhombus left", [] { return RefPtr<TCommonFilter>(New<TRhombFilter>(-0.3f, 0.5f)); }, RhombDistance},
    {"rhombus below", [] { return RefPtr<TCommonFilter>(New<TRhombFilter>(0.5f, 1.4f)); }, RhombDistance},
    {"rhombus diagonally out", [] { return RefPtr<TCommonFilter>(New<TRhombFilter>(-0.2f, -0.3f)); },
     RhombDistance},
    {"rectangle", [] { return RefPtr<TCommonFilter>(New<TSquareFilter>(0.5f, 0.5f)); }, SquareDistance},
    {"rectangle off-centre", [] { return RefPtr<TCommonFilter>(New<TSquareFilter>(0.3f, 0.8f)); }, SquareDistance},
    {"rectangle left", [] { return RefPtr<TCommonFilter>(New<TSquareFilter>(-0.5f, 0.5f)); }, SquareDistance},
    {"rectangle above", [] { return RefPtr<TCommonFilter>(New<TSquareFilter>(0.5f, -0.5f)); }, SquareDistance},
    {"rectangle diagonally out", [] { return RefPtr<TCommonFilter>(New<TSquareFilter>(1.3f, 1.2f)); },
     SquareDistance},
};

TEST_F(DrawFilterTest, MidwayAShapeCoversWhatLiesWithinItsDistance) {
  const TRect R{10, 20, 170, 110}, Target{100, 50, 420, 230};
  constexpr float Soft = 12;
  for (const ShapeMeasure& S : ShapeMeasures) {
    for (const double P : {0.3, 0.65}) {
      RefPtr<TCommonFilter> F = S.Make();
      SetupAt(F, R, P, Soft);
      F->TargetRect = Target;
      RefPtr<TRecordingController> C = New<TRecordingController>(Target, 2, 2);
      F->Draw(C);
      const double X = F->Reverse ? F->Extent * (1 - P) : F->Extent * P;  // the sweep's front
      const geometry_test::TriangleSink Picture = C->AlphaPicture();
      int32_t Core = 0, Beyond = 0;
      for (double Y = R.Top + 0.5; Y < R.Bottom; Y += 3.5)
        for (double PX = R.Left + 0.5; PX < R.Right; PX += 4.5) {
          const double D = S.Distance(PX, Y, F->Centre, R);
          const std::optional<double> A =
              Picture.LevelAt(Target.Left + (PX - R.Left) * 2, Target.Top + (Y - R.Top) * 2);
          if (D < X - Soft - 1) {
            ++Core;
            ASSERT_TRUE(A.has_value()) << S.Name << " at " << P << " misses (" << PX << ", " << Y << ")";
            EXPECT_NEAR(*A, 255, 1e-3) << S.Name << " at " << P << " (" << PX << ", " << Y << ")";
          } else if (D > X + 1) {
            ++Beyond;
            EXPECT_FALSE(A.has_value()) << S.Name << " at " << P << " draws (" << PX << ", " << Y << ")";
          } else if (D > X - Soft + 1 && D < X - 1 && A) {
            // Inside the soft edge the alpha follows the S curve down to 0.
            EXPECT_NEAR(*A, 255 - FadeCurve(static_cast<float>((D - (X - Soft)) / Soft * 255)), 20)
                << S.Name << " at " << P << " (" << PX << ", " << Y << ")";
          }
        }
      // Each case shows both sides of the front.
      EXPECT_GT(Core, 0) << S.Name << " at " << P;
      EXPECT_GT(Beyond, 0) << S.Name << " at " << P;
    }
  }
}

TEST_F(DrawFilterTest, TheSoftEdgeFallsAlongTheSCurve) {
  // Two strips 30 pixels from the centre, soft over the next 40.
  RefPtr<THLines> F = New<THLines>(0.5f, 0.5f);
  const TRect R{0, 0, 200, 100};
  SetupAt(F, R, 0.5, 40);
  EXPECT_EQ(F->Extent, 140);
  RefPtr<TRecordingController> C = New<TRecordingController>(R);
  F->Draw(C);
  const geometry_test::TriangleSink Picture = C->AlphaPicture();
  for (const double Side : {-1.0, 1.0}) {
    EXPECT_NEAR(*Picture.LevelAt(100 + Side * 10, 50), 255, 1e-3);
    EXPECT_NEAR(*Picture.LevelAt(100 + Side * 29.9, 50), 255, 1e-3);
    // Halfway across the edge the curve is at its middle; near its end almost nothing is left.
    EXPECT_NEAR(*Picture.LevelAt(100 + Side * 50, 50), 255 - FadeCurve(127.5f), 2);
    EXPECT_LT(*Picture.LevelAt(100 + Side * 69.5, 50), 3);
    EXPECT_FALSE(Picture.LevelAt(100 + Side * 75, 50).has_value());
  }
  // The curve runs from 0 to 255, rising at every step: x^2 / 128 below 127.5, mirrored above.
  EXPECT_EQ(FadeCurve(0), 0);
  EXPECT_EQ(FadeCurve(64), 32);
  EXPECT_EQ(FadeCurve(191), 223);
  EXPECT_EQ(FadeCurve(255), 255);
  EXPECT_EQ(FadeSteps[0].Curve, 0);
  EXPECT_NEAR(FadeSteps[14].Curve, 255, 1e-3);
  for (int32_t I = 1; I <= 14; ++I) EXPECT_GT(FadeSteps[I].Curve, FadeSteps[I - 1].Curve);
}

TEST_F(DrawFilterTest, WithoutASoftEdgeOnlyTheCoreAndOneEmptyBandAreDrawn) {
  RefPtr<THLines> F = New<THLines>(0.5f, 0.5f);
  const TRect R{0, 0, 200, 100};
  SetupAt(F, R, 0.5, 0);
  RefPtr<TRecordingController> C = New<TRecordingController>(R);
  F->Draw(C);
  ASSERT_EQ(C->Triangles.size(), 8u);  // two strips each for the core and the band
  for (size_t I = 0; I < 8; ++I) {
    const TRecordedTriangle& T = C->Triangles[I];
    const double A = geometry_test::Area({T.Src[0], T.Src[1], T.Src[2]});
    if (I < 4) EXPECT_GT(A, 0);
    else EXPECT_EQ(A, 0);
  }
}

TEST_F(DrawFilterTest, TheCrossFadeCoversTheTargetAtOneAlpha) {
  RefPtr<TAlphaFilter> F = New<TAlphaFilter>();
  SetupAt(F, {0, 0, 100, 80}, 0.25);
  F->TargetRect = {10, 20, 110, 100};
  RefPtr<TRecordingController> C = New<TRecordingController>(F->TargetRect);
  F->Draw(C);
  ASSERT_EQ(C->Triangles.size(), 2u);
  double Area = 0;
  for (const TRecordedTriangle& T : C->Triangles) {
    for (const LevelPoint& P : T.Src) EXPECT_EQ(P.V, 63.75f);
    Area += geometry_test::Area({T.Src[0], T.Src[1], T.Src[2]});
  }
  EXPECT_EQ(Area, 100 * 80);
  EXPECT_TRUE(C->AlphaPicture().LevelAt(10.5, 20.5).has_value());
  // Past the end the alpha stays 255.
  F->SetPosition(2000);
  C->Triangles.clear();
  F->Draw(C);
  EXPECT_EQ(C->Triangles[0].Src[0].V, 255);
}

// The block alphas a mosaic draws, row by row.
std::vector<float> BlockAlphas(TRandomFilter* F, const TRect& R) {
  RefPtr<TRecordingController> C = New<TRecordingController>(R);
  F->Draw(C);
  std::vector<float> A;
  const geometry_test::TriangleSink Picture = C->AlphaPicture();
  const double W = double(R.Width()) / F->DrawCols, H = double(R.Height()) / F->DrawRows;
  for (int32_t Y = 0; Y < F->DrawRows; ++Y)
    for (int32_t X = 0; X < F->DrawCols; ++X) {
      const std::optional<double> V = Picture.LevelAt(R.Left + (X + 0.5) * W, R.Top + (Y + 0.5) * H);
      A.push_back(V ? float(*V) : -1.0f);
    }
  return A;
}

TEST_F(DrawFilterTest, OneSeedGivesOneBlockOrder) {
  const TRect R{0, 0, 160, 90};
  auto Make = [&](int32_t Seed, double P) {
    RefPtr<TRandomFilter> F = New<TRandomFilter>(8, 6, Seed);
    F->Speed = 50;
    SetupAt(F, R, P);
    return F;
  };
  RefPtr<TRandomFilter> A = Make(77, 0.4), B = Make(77, 0.4), Other = Make(78, 0.4);
  EXPECT_EQ(A->Thresholds, B->Thresholds);
  EXPECT_NE(A->Thresholds, Other->Thresholds);
  EXPECT_EQ(BlockAlphas(A, R), BlockAlphas(B, R));
  // The thresholds are the seeded generator's numbers times 100 x Speed, in row order.
  SetGlobalSeed(77);
  for (const int32_t T : A->Thresholds) EXPECT_EQ(T, Trunc32(double(NextGlobalFloat()) * 5000));
  // Midway some blocks are in, some fading, some not yet there (-1).
  const std::vector<float> Mid = BlockAlphas(A, R);
  EXPECT_TRUE(std::count(Mid.begin(), Mid.end(), 255.0f) > 0);
  EXPECT_TRUE(std::count(Mid.begin(), Mid.end(), -1.0f) > 0);
}

TEST_F(DrawFilterTest, MosaicSpeeds) {
  const TRect R{0, 0, 160, 90};
  // Speed 0: every block fades in together.
  RefPtr<TRandomFilter> Together = New<TRandomFilter>(4, 3, 5);
  SetupAt(Together, R, 0.5);
  for (const float A : BlockAlphas(Together, R)) EXPECT_EQ(A, 127);
  Together->SetPosition(0);
  EXPECT_EQ(BlockAlphas(Together, R), std::vector<float>(12, -1.0f));
  Together->SetPosition(1000);
  EXPECT_EQ(BlockAlphas(Together, R), std::vector<float>(12, 255.0f));
  // Speed 1000: each block pops in within a small part of the run.
  RefPtr<TRandomFilter> Pop = New<TRandomFilter>(16, 16, 5);
  Pop->Speed = 1000;
  SetupAt(Pop, R, 0.5);
  int32_t Fading = 0;
  for (const float A : BlockAlphas(Pop, R)) Fading += A > 0 && A < 255;
  EXPECT_LT(Fading, 16);
  // A damaged record cannot ask for no blocks or for billions of them.
  RefPtr<TRandomFilter> None = New<TRandomFilter>(0, -3, 1), Huge = New<TRandomFilter>(2000000000, 2, 1);
  EXPECT_EQ(None->Cols, 1);
  EXPECT_EQ(None->Rows, 1);
  EXPECT_EQ(Huge->Cols, TRandomFilter::MaxBlocks);
}

// The largest grid on a 640 x 480 target draws blocks of two pixels at least: 320 x 240 of them
// (before, all 1024 x 1024, a million quads in one frame), covering the target all the same.
TEST_F(DrawFilterTest, AMosaicGridIsBoundedByWhatTheTargetShows) {
  const TRect R{0, 0, 640, 480};
  RefPtr<TRandomFilter> F = New<TRandomFilter>(TRandomFilter::MaxBlocks, TRandomFilter::MaxBlocks, 3);
  SetupAt(F, R, 1.0);
  EXPECT_EQ(F->DrawCols, 320);
  EXPECT_EQ(F->DrawRows, 240);
  EXPECT_EQ(F->Thresholds.size(), size_t(320 * 240));
  RefPtr<TRecordingController> C = New<TRecordingController>(R);
  F->Draw(C);
  EXPECT_EQ(C->Triangles.size(), size_t(2 * 320 * 240));
  const geometry_test::TriangleSink Picture = C->AlphaPicture();
  for (auto [X, Y] : {std::pair{0.5, 0.5}, {639.5, 479.5}, {321.0, 17.0}}) EXPECT_EQ(Picture.LevelAt(X, Y), 255.0) << X;
  // A grid the target can show is drawn as asked.
  RefPtr<TRandomFilter> Small = New<TRandomFilter>(16, 9, 3);
  SetupAt(Small, R, 1.0);
  EXPECT_EQ(Small->DrawCols, 16);
  EXPECT_EQ(Small->DrawRows, 9);
}

TEST_F(DrawFilterTest, TheMoversStartOneSizeAwayAndEndOverThePicture) {
  const TRect View{0, 0, 200, 100};
  struct Case {
    int32_t Direction;
    double Progress;
    float DX, DY;
  };
  const Case Cases[] = {{2, 0, 200, 0},  {2, 1, 0, 0},    {2, 0.25, 150, 0}, {1, 0, -200, 0},
                        {3, 0, 0, -100}, {4, 0, 0, 100},  {4, 0.5, 0, 50}};
  for (const Case& K : Cases) {
    for (const bool Push : {false, true}) {
      RefPtr<TSlideFilter> F = Push ? RefPtr<TSlideFilter>(New<TPushFilter>(K.Direction)) : New<TSlideFilter>(K.Direction);
      EXPECT_TRUE(F->ExtendEdges);
      SetupAt(F, View, K.Progress);
      RefPtr<TRecordingController> C = New<TRecordingController>(View, 2, 2);
      F->Draw(C);
      ASSERT_EQ(C->Triangles.size(), 8u);  // two for each tile
      for (const TRecordedTriangle& T : C->Triangles) {
        EXPECT_EQ(T.Op, TOp::Mapped);
        EXPECT_TRUE(T.Textured);
        EXPECT_FALSE(T.Flag);
        for (int32_t I = 0; I < 3; ++I) {
          EXPECT_EQ(T.Src[I].V, 255);
          EXPECT_EQ(T.Dst[I].X - T.Src[I].X, K.DX) << K.Direction << " at " << K.Progress;
          EXPECT_EQ(T.Dst[I].Y - T.Src[I].Y, K.DY) << K.Direction << " at " << K.Progress;
        }
      }
    }
  }
  // Tiles are clipped to the view; a tile outside it is not drawn.
  RefPtr<TSlideFilter> F = New<TSlideFilter>(2);
  SetupAt(F, View, 0.5);
  RefPtr<TRecordingController> C = New<TRecordingController>(TRect{0, 0, 400, 100}, 2, 1);
  C->View = {50, 0, 150, 100};
  F->Draw(C);
  ASSERT_EQ(C->Triangles.size(), 2u);
  for (const LevelPoint& P : C->Triangles[0].Src) {
    EXPECT_GE(P.X, 50);
    EXPECT_LE(P.X, 150);
  }
}

TEST_F(DrawFilterTest, ReversingASlideFilterTwiceChangesNothing) {
  struct Case {
    int32_t Direction, Mirrored;
  };
  for (const Case K : {Case{1, 2}, Case{2, 1}, Case{3, 4}, Case{4, 3}}) {
    RefPtr<TPushFilter> F = New<TPushFilter>(K.Direction);
    F->Setup({0, 0, 100, 100}, 1000, 0);
    F->SetPosition(300);
    ReverseSlideFilter(F);
    EXPECT_EQ(F->Position, 700);
    EXPECT_EQ(F->Direction, K.Mirrored);
    ReverseSlideFilter(F);
    EXPECT_EQ(F->Position, 300);
    EXPECT_EQ(F->Direction, K.Direction);
  }
  RefPtr<TAlphaFilter> A = New<TAlphaFilter>();
  A->Setup({0, 0, 100, 100}, 1000, 0);
  A->SetPosition(300);
  ReverseSlideFilter(A);
  EXPECT_EQ(A->Position, 300);
}

}  // namespace
}  // namespace app::filter_test
