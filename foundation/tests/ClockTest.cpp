// The 64-bit clock over a wrapping 32-bit counter.
#include "foundation/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>

#include "foundation/DateUtils.h"
#include "foundation/Lang.h"

namespace app {
namespace clock_test {

uint32_t FakeNow = 0;
uint32_t FakeSource() { return FakeNow; }

struct ClockStep {
  uint32_t Now;
  int64_t Expected;
};

struct ClockCase {
  const char* Name;
  uint32_t Start;
  std::vector<ClockStep> Steps;
};

class ClockWrapTest : public ::testing::TestWithParam<ClockCase> {};

TEST_P(ClockWrapTest, Readings) {
  const ScopedClockSource Clock(&FakeSource);
  FakeNow = GetParam().Start;
  StartClock();
  EXPECT_EQ(GetClockMs(), 0);
  for (const ClockStep& S : GetParam().Steps) {
    FakeNow = S.Now;
    EXPECT_EQ(GetClockMs(), S.Expected) << "now " << S.Now;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Clock, ClockWrapTest,
    ::testing::Values(
        // Last = 2^32 - 16, now = 16: the clock grows by 32.
        ClockCase{"Wrap", 0xFFFFFFF0u, {{0xFFFFFFF0u, 0}, {16, 32}, {20, 36}}},
        // A backward step below 2^31 is not a wrap.
        ClockCase{"SmallBackwardStep", 1000, {{2000, 1000}, {1500, 500}, {2000, 1000}}},
        // Two wraps are counted once each.
        ClockCase{"TwoWraps", 0, {{0x80000000u, 0x80000000ll}, {0xFFFFFFFFu, 0xFFFFFFFFll}, {5, 0x100000005ll},
                                  {0xFFFFFFFFu, 0x1FFFFFFFFll}, {0, 0x200000000ll}}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The 32-bit stamps are the same clock's readings, so they wrap as the counter does.
TEST(ClockTest, SysTimeMsIsTheClockCutTo32Bits) {
  const ScopedClockSource Clock(&FakeSource);
  FakeNow = 0xFFFFFFF0u;
  StartClock();
  EXPECT_EQ(SysTimeMs(), 0u);
  FakeNow = 16;
  EXPECT_EQ(SysTimeMs(), 32u);
  EXPECT_EQ(GetClockMs(), 32);
  FakeNow = 0xFFFFFFEFu;
  EXPECT_EQ(SysTimeMs(), 0xFFFFFFFFu);
  FakeNow = 0xFFFFFFF0u;
  EXPECT_EQ(SysTimeMs(), 0u);  // 2^32 ms after the start
  EXPECT_EQ(GetClockMs(), 0x100000000ll);
}

// A test that runs the clock on its own counter leaves the reading where it would have been
// without it, so what runs next never sees the clock go back.
TEST(ClockTest, AReplacedCounterLeavesTheReadingAsItWas) {
  static uint32_t OtherNow = 0;
  const ScopedClockSource Outer(&FakeSource);
  FakeNow = 5000;
  StartClock();
  FakeNow = 5500;
  EXPECT_EQ(GetClockMs(), 500);
  {
    const ScopedClockSource Inner(+[] { return OtherNow; });
    OtherNow = 0xFFFFFF00u;
    StartClock();
    OtherNow = 100;  // a wrap of the inner counter
    EXPECT_EQ(GetClockMs(), 356);
  }
  FakeNow = 5700;
  EXPECT_EQ(GetClockMs(), 700);
}

TEST(ClockTest, RealClockAdvances) {
  Initialize_Clock();
  const int64_t A = GetClockMs();
  SleepMs(20);
  const int64_t B = GetClockMs();
  EXPECT_GE(B - A, 15);
  EXPECT_GE(A, 0);
}

TEST(ClockTest, LocalTimeRecord) {
  TSystemTime T;
  GetLocalTimeRec(T);
  EXPECT_GE(T.Year, 2020);
  EXPECT_GE(T.Month, 1);
  EXPECT_LE(T.Month, 12);
  EXPECT_GE(T.Day, 1);
  EXPECT_LE(T.Hour, 23);
}

}  // namespace clock_test
}  // namespace app
