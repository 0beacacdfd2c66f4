// The frame interpolator: pass-through while warming up and filling its ring, smoothing after,
// holds that end one update late.
#include <gtest/gtest.h>

#include <cmath>

#include "player/kvFrameInterpolation.h"

namespace app {
namespace {

// A clock that moves in bursts around a steady 16 ms frame: 0, 32, 32, 64, 64, ...
double Bursty(int32_t I) { return 32.0 * ((I + 1) / 2); }

TEST(FrameInterpolatorTest, TheFirst48UpdatesPassTheirInputThrough) {
  RefPtr<TFrameInterpolator> F = New<TFrameInterpolator>();
  for (int32_t I = 0; I < 48; ++I) EXPECT_EQ(F->Update(Bursty(I)), Bursty(I)) << I;
  // The 49th is the first smoothed one: the previous prediction plus the mean step of 16,
  // then a sixth of the way to the clock.
  const double Prev = Bursty(47);
  const double P = Prev + 16.0;
  const double Expected = P + (Bursty(48) - P) * 0.16666666666666666;
  EXPECT_DOUBLE_EQ(F->Update(Bursty(48)), Expected);
  EXPECT_NE(Expected, Bursty(48));
}

TEST(FrameInterpolatorTest, ASteadyStepConvergesOnTheClock) {
  RefPtr<TFrameInterpolator> F = New<TFrameInterpolator>();
  double X = 0, P = 0;
  for (int32_t I = 0; I < 400; ++I) P = F->Update(X += 16.0);
  EXPECT_NEAR(P, X, 1e-6);
  for (int32_t I = 0; I < 400; ++I) P = F->Update(Bursty(I) + 10000);
  EXPECT_NEAR(P, Bursty(399) + 10000, 20.0);  // bursts are smoothed around the clock
}

TEST(FrameInterpolatorTest, SmoothingEvensOutABurstyClock) {
  RefPtr<TFrameInterpolator> F = New<TFrameInterpolator>();
  double Prev = 0, MaxDev = 0;
  for (int32_t I = 0; I < 600; ++I) {
    const double P = F->Update(Bursty(I));
    if (I > 300) MaxDev = std::max(MaxDev, std::fabs((P - Prev) - 16.0));
    Prev = P;
  }
  EXPECT_LT(MaxDev, 6.0);  // the raw clock steps by 0 or 32
}

TEST(FrameInterpolatorTest, AHoldPassesThroughAndItsReleaseTakesEffectAfterOneUpdate) {
  RefPtr<TFrameInterpolator> F = New<TFrameInterpolator>();
  for (int32_t I = 0; I < 100; ++I) F->Update(16.0 * I);
  F->SetHold(true);
  EXPECT_EQ(F->Update(5000), 5000);  // held: the input, recorded as the last input
  EXPECT_EQ(F->Update(5000), 5000);
  EXPECT_EQ(F->LastInput, 5000);
  const int32_t Count = F->DeltaCount;
  F->SetHold(false);
  EXPECT_TRUE(F->Hold);
  EXPECT_EQ(F->Update(5016), 5016);  // still held for this one update
  EXPECT_FALSE(F->Hold);
  EXPECT_EQ(F->DeltaCount, Count);  // the ring keeps its steps across the hold
  // The first smoothed step after the release is a normal frame step.
  const double P = F->Update(5032);
  EXPECT_NEAR(P, 5032, 1e-9);
}

TEST(FrameInterpolatorTest, ReleasingWithoutAHoldChangesNothing) {
  RefPtr<TFrameInterpolator> F = New<TFrameInterpolator>();
  F->SetHold(false);
  EXPECT_FALSE(F->Hold);
  EXPECT_FALSE(F->ReleaseHold);
  EXPECT_EQ(F->WarmUp, 16);
}

TEST(FrameInterpolatorTest, AHoldDoesNotSpendTheWarmUp) {
  RefPtr<TFrameInterpolator> F = New<TFrameInterpolator>();
  F->SetHold(true);
  for (int32_t I = 0; I < 40; ++I) F->Update(I);
  EXPECT_EQ(F->WarmUp, 16);
  EXPECT_EQ(F->DeltaCount, 0);
}

}  // namespace
}  // namespace app
