// The 64-bit clock over a wrapping 32-bit counter, and the lock handles.
#include "foundation/Clock.h"
#include "foundation/SysLock.h"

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
  const TClockTimeSource Old = std::exchange(ClockTimeSource, &FakeSource);
  ScopeExit Restore([&] {
    ClockTimeSource = Old;
    StartClock();
  });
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

TEST(SysLockTest, RecursiveForOwnerExclusiveForOthers) {
  void* H = nullptr;
  SysLockCreate(H);
  ASSERT_NE(H, nullptr);
  EnterSysLock(H);
  SysLockEnter(H);  // recursive for the owner
  std::atomic<bool> OtherEntered{false};
  std::thread T([&] {
    SysLockEnter(H);
    OtherEntered = true;
    SysLockLeave(H);
  });
  SysSleep(30);
  EXPECT_FALSE(OtherEntered.load());
  SysLockLeave(H);
  SysSleep(10);
  EXPECT_FALSE(OtherEntered.load());
  LeaveSysLock(H);
  T.join();
  EXPECT_TRUE(OtherEntered.load());
}

TEST(SysLockTest, CompareExchangePointerAndProcessors) {
  int X = 0, Y = 0;
  std::atomic<void*> Target{&X};
  EXPECT_EQ(CompareExchangePointer(Target, &Y, &Y), &X);  // no match: unchanged
  EXPECT_EQ(Target.load(), &X);
  EXPECT_EQ(CompareExchangePointer(Target, &Y, &X), &X);
  EXPECT_EQ(Target.load(), &Y);
  EXPECT_GE(GetProcessorCount(), 1);
}

}  // namespace clock_test
}  // namespace app
