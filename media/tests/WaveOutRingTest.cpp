// Ring arithmetic of the sound output: free space, the play position across wraps, the fade
// ramp and the volume levels.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/kvWaveOutRing.h"

namespace app {
namespace {

struct TFreeCase {
  int32_t PlayCursor, WritePos, RingSize, BlockAlign, Free;
};

TEST(WaveOutRingTest, FreeSpaceAlwaysKeepsOneFrameBack) {
  const TFreeCase Cases[] = {
      {0, 0, 1000, 4, 996},      // write position at the play cursor: empty, one frame kept back
      {400, 400, 1000, 4, 996},  // the same anywhere in the ring
      {400, 396, 1000, 4, 0},    // one frame behind the play cursor: full
      {400, 398, 1000, 4, 0},    // less than a frame behind: full
      {400, 100, 1000, 4, 296},  // writing up to one frame before the play cursor
      {403, 100, 1000, 4, 296},  // the play cursor is aligned down to whole frames first
      {100, 400, 1000, 4, 696},  // free space wraps around the end of the ring
      {0, 4, 1000, 4, 992},
      {404, 400, 1000, 4, 0},
      {408, 400, 1000, 4, 4},
      {0, 0, 0, 4, 0},  // no ring
  };
  for (const TFreeCase& C : Cases)
    EXPECT_EQ(RingFreeSpace(C.PlayCursor, C.WritePos, C.RingSize, C.BlockAlign), C.Free)
        << C.PlayCursor << " " << C.WritePos;
}

TEST(WaveOutRingTest, ASecondPushBeforeTheCursorMovesWritesNothing) {
  // Filling what is free, from anywhere, leaves a ring that the same cursor sees as full: the
  // sound queued is never written over before it is played.
  for (int32_t Write : {0, 4, 100, 396, 400, 404, 996}) {
    const int32_t Free = RingFreeSpace(400, Write, 1000, 4);
    EXPECT_EQ(RingFreeSpace(400, (Write + Free) % 1000, 1000, 4), 0) << Write;
  }
}

TEST(WaveOutRingTest, PositionGrowsAcrossWrapsOfThePlayCursor) {
  int32_t Last = 0;
  int64_t Wraps = 0;
  const int32_t Cursors[] = {0, 300, 900, 200, 200, 800, 100, 0, 999};
  const int64_t Expected[] = {0, 300, 900, 1200, 1200, 1800, 2100, 3000, 3999};
  for (size_t I = 0; I < std::size(Cursors); ++I)
    EXPECT_EQ(AdvanceRingPosition(Cursors[I], Last, Wraps, 1000), Expected[I]) << I;
}

// A worker that stalls longer than its ring reads a cursor that may even look behind where it
// was: the time that passed tells the whole rings it played unseen.
TEST(WaveOutRingTest, WholeRingsPlayedUnseenAreToldByTheTimeThatPassed) {
  struct TCase {
    int64_t Elapsed;
    int32_t Advance;
    int64_t Unseen;
  } Cases[] = {
      {400, 400, 0},      // the cursor shows all of it
      {880, 400, 0},      // less than half a ring more is no ring
      {1400, 400, 1000},  // one whole ring
      {3380, 400, 3000},  // three, with the timing a little short
      {3420, 400, 3000},
      {0, 0, 0},
      {100, 300, 0},      // the clock a little behind the cursor
      {999, 100, 0},      // a device slower than the clock, read within a ring's time
  };
  for (const TCase& C : Cases) EXPECT_EQ(UnseenRingBytes(C.Elapsed, C.Advance, 1000), C.Unseen) << C.Elapsed;
  EXPECT_TRUE(RingUnderrun(1001, 1000));
  EXPECT_FALSE(RingUnderrun(1000, 1000));
}

TEST(WaveOutRingTest, RingDistanceRunsForward) {
  EXPECT_EQ(RingDistance(100, 300, 1000), 200);
  EXPECT_EQ(RingDistance(900, 100, 1000), 200);
  EXPECT_EQ(RingDistance(500, 500, 1000), 0);
}

std::vector<int16_t> Faded(std::vector<int16_t> S, int32_t FadeMs, int32_t Rate, size_t Split) {
  int64_t Gain = FadeStartGain;
  const int64_t Step = FadeStep(FadeMs, Rate, 4);
  std::vector<uint8_t> B(S.size() * 2);
  std::memcpy(B.data(), S.data(), B.size());
  FadeSamples16(B.data(), static_cast<int32_t>(Split * 2), Gain, Step);
  FadeSamples16(B.data() + Split * 2, static_cast<int32_t>(B.size() - Split * 2), Gain, Step);
  std::memcpy(S.data(), B.data(), B.size());
  return S;
}

TEST(WaveOutRingTest, TenMsFadeAt44100FadesExactly441FramesAndSilencesTheRest) {
  EXPECT_EQ(FadeStep(10, 44100, 4), 1217394);
  EXPECT_EQ(FadeBytes(10, 44100, 4), 1764);
  const std::vector<int16_t> In(4000, 10000);
  const std::vector<int16_t> Out = Faded(In, 10, 44100, In.size());
  for (size_t I = 0; I < 882; ++I) {
    const int64_t Gain = FadeStartGain - int64_t(I) * 1217394;
    EXPECT_EQ(Out[I], (Gain >> 16) * 10000 / 16384) << I;
    EXPECT_GT(Out[I], 0) << I;
  }
  EXPECT_EQ(Out[0], 10000);
  for (size_t I = 882; I < Out.size(); ++I) ASSERT_EQ(Out[I], 0) << I;
}

TEST(WaveOutRingTest, FadeRoundsTowardZeroAndContinuesIntoTheSecondRegion) {
  std::vector<int16_t> In(2000);
  for (size_t I = 0; I < In.size(); ++I) In[I] = I % 2 ? -32768 : 32767;
  const std::vector<int16_t> Whole = Faded(In, 10, 44100, In.size());
  for (size_t Split : {size_t(0), size_t(1), size_t(441), size_t(881), size_t(882), size_t(1999)})
    EXPECT_EQ(Faded(In, 10, 44100, Split), Whole) << Split;
  // (gain >> 16) x sample / 16384 truncates: the negative samples do not round down.
  const int64_t Gain = FadeStartGain - 1217394;
  EXPECT_EQ(Whole[1], -((Gain >> 16) * 32768 / 16384));
}

TEST(WaveOutRingTest, VolumeLevelsInHundredthsOfADecibel) {
  const std::pair<float, int32_t> Levels[] = {{1.0f, 0},        {0.5f, -600},      {0.00001f, -9966},
                                              {0.0f, -10000},   {0.25f, -1200},    {2.0f, 0},
                                              {-1.0f, -10000},  {1e-9f, -10000}};
  for (auto [V, L] : Levels) EXPECT_EQ(VolumeToLevel(V), L) << V;
  const std::pair<int32_t, float> Volumes[] = {{0, 1.0f}, {100, 1.0f}, {-600, 0.5f}, {-10000, 0.0f}, {-20000, 0.0f}};
  for (auto [L, V] : Volumes) EXPECT_FLOAT_EQ(LevelToVolume(L), V) << L;
  EXPECT_EQ(ClampVolume(1.5f), 1.0f);
  EXPECT_EQ(ClampVolume(-0.5f), 0.0f);
  EXPECT_EQ(ClampVolume(0.3f), 0.3f);
}

}  // namespace
}  // namespace app
