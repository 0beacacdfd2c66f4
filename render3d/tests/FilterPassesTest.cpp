// The post filters' arithmetic without a device: the blur's pass schedule, the split of long
// boxes into passes, where the item sits in the working targets, the flat cameras and the bands
// that continue a picture past its clip edges.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "render3d/Dev3DFilterPasses.h"

namespace app {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

::testing::AssertionResult SameRect(const TFloatRect& Got, const TFloatRect& Want) {
  if (Got.Left == Want.Left && Got.Top == Want.Top && Got.Right == Want.Right && Got.Bottom == Want.Bottom)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got (" << Got.Left << ", " << Got.Top << ", " << Got.Right << ", "
                                       << Got.Bottom << ") want (" << Want.Left << ", " << Want.Top << ", "
                                       << Want.Right << ", " << Want.Bottom << ")";
}

}  // namespace

TEST(FilterPasses, TheKernelKeepsTheTotalAtEveryStrength) {
  const std::array<float, 4> Full = BlurKernel(1);
  EXPECT_FLOAT_EQ(Full[0], 0.065722f);
  EXPECT_FLOAT_EQ(Full[1], 0.108356f);
  EXPECT_FLOAT_EQ(Full[2], 0.17865f);
  EXPECT_FLOAT_EQ(Full[3], 0.294544f);
  EXPECT_EQ(BlurKernel(0), (std::array<float, 4>{0, 0, 0, 1}));
  for (double S : {0.0, 0.25, 0.5849625, 1.0}) {
    const std::array<float, 4> K = BlurKernel(S);
    EXPECT_NEAR(2 * (K[0] + K[1] + K[2]) + K[3], 1.0, 1e-6) << S;
  }
}

TEST(FilterPasses, TheBlurScheduleGrowsWithTheLogarithmOfTheRadius) {
  struct Case {
    double R;
    int32_t FullPairs;
    double Fraction;
  };
  const Case Cases[] = {
      {7, 0, 1},                 // one pair of strength 1
      {14, 1, 1},                // a full pair, then a final pair of strength 1 at step 2
      {10.5, 1, std::log2(1.5)}, // a full pair, then a final pair of log2(1.5)
      {28, 2, 1},
      {4, 0, 0.5},               // one pair of strength 0.5
      {1, 0, 0},
      {0.5, 0, 0},
      {0, 0, 0},                 // a radius of 0 still runs a pair of strength 0
      {-3, 0, 0},
      {NaN, 0, 0},
      {7 * 65536.0, MaxBlurPairs, 1},
      {1e30, MaxBlurPairs, 1},   // wider than any texture: no more passes than that
      {Inf, MaxBlurPairs, 1},
  };
  for (const Case& C : Cases) {
    const TBlurSchedule S = BlurSchedule(C.R);
    EXPECT_EQ(S.FullPairs, C.FullPairs) << C.R;
    EXPECT_NEAR(S.Fraction, C.Fraction, 1e-12) << C.R;
  }
  // Just above 7 the second pair starts at strength near 0: no jump in the blur.
  const TBlurSchedule Above = BlurSchedule(7.0001);
  EXPECT_EQ(Above.FullPairs, 1);
  EXPECT_LT(Above.Fraction, 0.0001);
}

TEST(FilterPasses, PassesAlternateDirectionsAndDoubleTheStepAfterEachFullPair) {
  struct Pass {
    int32_t Step;
    bool Vertical;
    double Strength;
    bool Final;
  };
  const std::vector<Pass> For14 = {{1, false, 1, false}, {1, true, 1, false}, {2, false, 1, false}, {2, true, 1, true}};
  const std::vector<Pass> For4 = {{1, false, 0.5, false}, {1, true, 0.5, true}};
  // log2(30 / 7) = 2.1: three full pairs, then what is left at step 8.
  const double Left = std::log2(30.0 / 7) - 2;
  const std::vector<Pass> For30 = {{1, false, 1, false}, {1, true, 1, false}, {2, false, 1, false},
                                   {2, true, 1, false},  {4, false, 1, false}, {4, true, 1, false},
                                   {8, false, Left, false}, {8, true, Left, true}};
  for (const auto& [R, Want] : {std::pair{14.0, For14}, {4.0, For4}, {30.0, For30}}) {
    const std::vector<TBlurPass> Got = BlurPasses(R);
    ASSERT_EQ(Got.size(), Want.size()) << R;
    for (size_t I = 0; I < Got.size(); ++I) {
      EXPECT_EQ(Got[I].Step, Want[I].Step) << R << " pass " << I;
      EXPECT_EQ(Got[I].Vertical, Want[I].Vertical) << R << " pass " << I;
      EXPECT_NEAR(Got[I].Strength, Want[I].Strength, 1e-12) << R << " pass " << I;
      EXPECT_EQ(Got[I].Final, Want[I].Final) << R << " pass " << I;
    }
  }
}

TEST(FilterPasses, RadiiBelowOneTexelMixInsteadOfBlurring) {
  EXPECT_TRUE(BlurMixes(0.5));
  EXPECT_DOUBLE_EQ(MixFactor(0.5), 0.49999 / 0.99999);
  EXPECT_TRUE(BlurMixes(0.00001));
  EXPECT_DOUBLE_EQ(MixFactor(0.00001), 0);
  EXPECT_NEAR(MixFactor(0.9999999), 1, 1e-6);
  for (double R : {1.0, 7.0, 0.000009, 0.0, -1.0, NaN}) EXPECT_FALSE(BlurMixes(R)) << R;
}

TEST(FilterPasses, TheFinalPassReadsOnlyWhereBlurredPixelsCanBe) {
  // A 8 x 8 item centred in a 32 x 32 half-size buffer sits at (14, 14) as 4 x 4.
  EXPECT_EQ(CentredOffset(32, 8 / 2.0), 14);
  EXPECT_EQ(CentredOffset(32, 9 / 2.0), 13);   // trunc(13.75)
  EXPECT_EQ(CentredOffset(64, 100), -18);      // larger than the target: toward zero
  EXPECT_EQ(CentredOffset(1024, 640), 192);
  EXPECT_TRUE(SameRect(FinalSourceRect({14, 14}, 8, 8, 1, {32, 32}), {7, 7, 25, 25}));
  EXPECT_TRUE(SameRect(FinalSourceRect({14, 14}, 8, 8, 2, {32, 32}), {0, 0, 32, 32}));
  EXPECT_TRUE(SameRect(FinalSourceRect({4, 6}, 20, 10, 1, {1024, 512}), {0, 0, 21, 18}));
}

TEST(FilterPasses, LongBoxesSplitIntoPassesOfAtMostTwentyTaps) {
  struct Case {
    double Length;
    std::vector<TDirectionalPass> Passes;
  };
  const Case Cases[] = {
      // Radius 30: a first pass of 20 taps at stride 1, a second of 1.55 taps at stride 20.
      {31, {{1, 20, 20}, {20, 1.55, 1 + std::sqrt(0.55)}}},
      {5, {{1, 5, 5}}},
      {400, {{1, 20, 20}, {20, 20, 20}}},
      {401, {{1, 20, 20}, {20, 20, 20}, {400, 1.0025, 1 + std::sqrt(0.0025)}}},
      {1, {}},
      {0.5, {}},
      {NaN, {}},
  };
  for (const Case& C : Cases) {
    const std::vector<TDirectionalPass> Got = BoxPasses(C.Length);
    ASSERT_EQ(Got.size(), C.Passes.size()) << C.Length;
    for (size_t I = 0; I < Got.size(); ++I) {
      EXPECT_NEAR(Got[I].Stride, C.Passes[I].Stride, 1e-9) << C.Length << " pass " << I;
      EXPECT_NEAR(Got[I].N, C.Passes[I].N, 1e-9) << C.Length << " pass " << I;
      EXPECT_NEAR(Got[I].M, C.Passes[I].M, 1e-9) << C.Length << " pass " << I;
    }
  }
  // The stride grows twentyfold a pass, so an absurd length stops at a bounded count.
  EXPECT_EQ(int32_t(BoxPasses(Inf).size()), MaxDirectionalPasses);
  EXPECT_EQ(int32_t(BoxPasses(1e30).size()), MaxDirectionalPasses);
}

TEST(FilterPasses, DirectionVectorsScaleEachAxisApart) {
  const TFlatVector A = DirectionVector(2, 3, 0);
  EXPECT_FLOAT_EQ(A.X, 2);
  EXPECT_FLOAT_EQ(A.Y, 0);
  const TFlatVector B = DirectionVector(2, 3, std::numbers::pi / 2);
  EXPECT_NEAR(B.X, 0, 1e-7);
  EXPECT_FLOAT_EQ(B.Y, 3);
  const TFlatVector C = DirectionVector(1, 1, std::numbers::pi);
  EXPECT_FLOAT_EQ(C.X, -1);
}

TEST(FilterPasses, AFlatCameraTakesAMissingSizeFromTheDefaultRectangle) {
  const TScreenCamera C = FlatCamera({0, 0, 640, 480}, {5, 7, 645, 487}, {0, 0, 640, 480}, {5, 7}, {0, 0}, {0, -1});
  EXPECT_EQ(C.Viewport, (TRect{5, 7, 645, 487}));
  EXPECT_EQ(C.View.Right, 640);
  EXPECT_EQ(C.Size.X, 640);
  EXPECT_EQ(C.Size.Y, 480);
  EXPECT_EQ(C.Origin.X, 5);
  EXPECT_EQ(C.Origin.Y, 7);
  EXPECT_EQ(C.ShiftX, 0);
  const TScreenCamera D = FlatCamera({0, 0, 640, 480}, {0, 0, 10, 10}, {0, 0, 10, 10}, {0, 0}, {1.5f, -2}, {20, 30});
  EXPECT_EQ(D.Size.X, 20);
  EXPECT_EQ(D.Size.Y, 30);
  EXPECT_EQ(D.ShiftX, 1.5);
  EXPECT_EQ(D.ShiftY, -2);
}

TEST(FilterPasses, TheClipCameraPutsTheViewportOnTheClipMovedByTheOrigin) {
  struct Case {
    TFloatRect Clip;
    TFloatPoint Origin;
    TRect Viewport;
  };
  const Case Cases[] = {
      {{10, 20, 50, 60}, {0, 0}, {10, 20, 50, 60}},
      {{10, 20, 50, 60}, {5, 7}, {15, 27, 55, 67}},
      {{10.5f, 20.5f, 50.5f, 60.5f}, {0, 0}, {10, 20, 50, 60}},  // ties to even
      {{11.5f, 0, 41.5f, 30}, {100, 50}, {112, 50, 142, 80}},
      {{0, 0, 30.5f, 10.5f}, {0, 0}, {0, 0, 30, 10}},  // the width rounded on its own
  };
  for (const Case& C : Cases) {
    const TScreenCamera K = ClipCamera(C.Clip, C.Origin);
    EXPECT_EQ(K.Viewport, C.Viewport) << C.Clip.Left << ", " << C.Origin.X;
    EXPECT_TRUE(SameRect(K.View, {0, 0, C.Clip.Right - C.Clip.Left, C.Clip.Bottom - C.Clip.Top}));
    EXPECT_EQ(K.Size.X, C.Clip.Right - C.Clip.Left);
    EXPECT_EQ(K.Size.Y, C.Clip.Bottom - C.Clip.Top);
    EXPECT_EQ(K.Origin.X, C.Origin.X);
    EXPECT_EQ(K.Origin.Y, C.Origin.Y);
    EXPECT_EQ(K.ShiftX, 0);
    EXPECT_EQ(K.ShiftY, 0);
  }
}

TEST(FilterPasses, ASideIsExtendedWhenItsClipEdgeCutsIntoTheBlurMargin) {
  const TFloatRect Item{10, 10, 50, 50};
  struct Case {
    TFloatRect Clip;
    uint8_t Sides;
  };
  const Case Cases[] = {
      {{0, 0, 100, 100}, 0},                             // far outside the margin of 5
      {{30, 0, 100, 100}, ExtendLeft},                   // cuts the item
      {{6, 5, 100, 100}, ExtendLeft},                    // inside the margin on the left, on its edge on top
      {{0, 0, 54, 100}, ExtendRight},
      {{0, 0, 100, 45}, ExtendBottom},
      {{10, 10, 50, 50}, ExtendLeft | ExtendTop | ExtendRight | ExtendBottom},
  };
  for (const Case& C : Cases) EXPECT_EQ(ExtendedSides(Item, C.Clip, 5), C.Sides) << C.Clip.Left << ", " << C.Clip.Top;
}

TEST(FilterPasses, BandsStretchTheTwoTexelsInsideEachCutEdgeOutwardOverTheReach) {
  // The item (10, 10)-(50, 50) drawn with its top-left at (2, 3); the clip cuts it on the left
  // at 30 and at the bottom at 40, so the clip's edges fall at x = 22 and y = 33.
  const TFloatRect Item{10, 10, 50, 50}, Clip{30, 0, 100, 40};
  const std::vector<TEdgeCopy> C = EdgeCopies(Item, Clip, 4, {2, 3}, ExtendLeft | ExtendBottom);
  ASSERT_EQ(C.size(), 4u);
  EXPECT_TRUE(SameRect(C[0].Source, Item));
  EXPECT_EQ(C[0].Origin.X, 2);
  EXPECT_EQ(C[0].Origin.Y, 3);
  EXPECT_EQ(C[0].Scale.X, 1);
  // Left: the columns 30 and 31 over the clip's height, from x = 18 to the edge at 22.
  EXPECT_TRUE(SameRect(C[1].Source, {30, 0, 32, 40}));
  EXPECT_EQ(C[1].Origin.X, 18);
  EXPECT_EQ(C[1].Origin.Y, -7);
  EXPECT_EQ(C[1].Scale.X, 2);
  EXPECT_EQ(C[1].Scale.Y, 1);
  // Bottom: the rows 38 and 39 over the clip's width, from the edge at 33 to 37.
  EXPECT_TRUE(SameRect(C[2].Source, {30, 38, 100, 40}));
  EXPECT_EQ(C[2].Origin.X, 22);
  EXPECT_EQ(C[2].Origin.Y, 33);
  EXPECT_EQ(C[2].Scale.X, 1);
  EXPECT_EQ(C[2].Scale.Y, 2);
  // The corner of both.
  EXPECT_TRUE(SameRect(C[3].Source, {30, 38, 32, 40}));
  EXPECT_EQ(C[3].Origin.X, 18);
  EXPECT_EQ(C[3].Origin.Y, 33);
  EXPECT_EQ(C[3].Scale.X, 2);
  EXPECT_EQ(C[3].Scale.Y, 2);
  // Every side and corner: 4 bands and 4 corners after the item, each ending on its edge.
  const std::vector<TEdgeCopy> All = EdgeCopies(Item, Item, 6, {6, 6}, 15);
  ASSERT_EQ(All.size(), 9u);
  for (const TEdgeCopy& E : All) {
    const float W = (E.Source.Right - E.Source.Left) * E.Scale.X, H = (E.Source.Bottom - E.Source.Top) * E.Scale.Y;
    EXPECT_GE(E.Origin.X, 0);
    EXPECT_GE(E.Origin.Y, 0);
    EXPECT_LE(E.Origin.X + W, 52);
    EXPECT_LE(E.Origin.Y + H, 52);
  }
  EXPECT_EQ(EdgeCopies(Item, Clip, 4, {0, 0}, 0).size(), 1u);
}

}  // namespace app
