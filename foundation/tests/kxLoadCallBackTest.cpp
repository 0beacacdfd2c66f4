// The load callback's policies, with the clock, the sleep and the priority replaced.
#include "foundation/kxLoadCallBack.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/Lang.h"

namespace app {
namespace loadcallback_test {

uint32_t FakeNow = 1000;
uint32_t FakeSource() { return FakeNow; }
std::vector<uint32_t> Sleeps;
void RecordSleep(uint32_t MS) { Sleeps.push_back(MS); }
std::vector<bool> Priorities;
void RecordPriority(bool High) { Priorities.push_back(High); }

class LoadCallBackTest : public ::testing::Test {
protected:
  // Members in this order, so that whatever way the test ends: the module starts before its
  // hooks are replaced, and the mode returns to 0 while the fakes still answer.
  struct TModule {
    TModule() { Initialize_kxLoadCallBack(); }
  } Module;
  ScopedClockSource Source{&FakeSource};
  ScopedValue<TLoadYieldSleep> Sleep{LoadYieldSleepHook, &RecordSleep};
  ScopedValue<TLoadYieldPriority> Priority{LoadYieldPriorityHook, &RecordPriority};
  struct TModeZero {
    ~TModeZero() { SetLoadYieldMode(0); }
  } ModeZero;

  void SetUp() override {
    FakeNow = 1000;
    StartClock();
    SetLoadYieldMode(0);
    Sleeps.clear();
    Priorities.clear();
  }
};

TEST_F(LoadCallBackTest, ModeZeroGoesOnWithoutYielding) {
  EXPECT_EQ(GetLoadYieldMode(), 0);
  for (int I = 0; I < 3; ++I) {
    FakeNow += 10;
    EXPECT_TRUE(LoadCallBack(nullptr));
  }
  EXPECT_TRUE(Sleeps.empty());
}

struct YieldCase {
  uint8_t Mode;
  uint32_t SleepTime;
};

class LoadYieldPace : public LoadCallBackTest, public ::testing::WithParamInterface<YieldCase> {};

TEST_P(LoadYieldPace, YieldsAtMostEverySixMs) {
  SetLoadYieldMode(GetParam().Mode);  // the last yield is "now"
  FakeNow += 2;
  EXPECT_TRUE(LoadCallBack(nullptr));
  FakeNow += 2;
  EXPECT_TRUE(LoadCallBack(nullptr));
  EXPECT_TRUE(Sleeps.empty());  // 2 and 4 ms after the last yield
  FakeNow += 2;
  EXPECT_TRUE(LoadCallBack(nullptr));  // 6 ms: yields
  ASSERT_EQ(Sleeps.size(), 1u);
  EXPECT_EQ(Sleeps[0], GetParam().SleepTime);
  FakeNow += 2;
  EXPECT_TRUE(LoadCallBack(nullptr));
  FakeNow += 2;
  EXPECT_TRUE(LoadCallBack(nullptr));  // two calls 2 ms apart after a yield: none
  EXPECT_EQ(Sleeps.size(), 1u);
  FakeNow += 2;
  EXPECT_TRUE(LoadCallBack(nullptr));  // 6 ms after the last yield
  EXPECT_EQ(Sleeps.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Modes, LoadYieldPace, ::testing::Values(YieldCase{1, 0}, YieldCase{2, 1}));

TEST_F(LoadCallBackTest, ModeThreeStopsLoading) {
  SetLoadYieldMode(3);
  EXPECT_FALSE(LoadCallBack(nullptr));
  FakeNow += 100;
  EXPECT_FALSE(LoadCallBack(nullptr));
  EXPECT_TRUE(Sleeps.empty());
}

struct PriorityCase {
  uint8_t From, To;
  std::vector<bool> Changes;  // priority changes made by the switch From -> To
};

class LoadYieldPriority : public LoadCallBackTest, public ::testing::WithParamInterface<PriorityCase> {};

TEST_P(LoadYieldPriority, EnteringOrLeavingModeTwoChangesThePriorityClass) {
  SetLoadYieldMode(GetParam().From);
  Priorities.clear();
  SetLoadYieldMode(GetParam().To);
  EXPECT_EQ(Priorities, GetParam().Changes);
  EXPECT_EQ(GetLoadYieldMode(), GetParam().To);
}

INSTANTIATE_TEST_SUITE_P(Switches, LoadYieldPriority,
                         ::testing::Values(PriorityCase{2, 1, {false}}, PriorityCase{1, 2, {true}},
                                           PriorityCase{0, 3, {}}, PriorityCase{2, 2, {}},
                                           PriorityCase{3, 2, {true}}, PriorityCase{2, 0, {false}}));

TEST_F(LoadCallBackTest, ModeOutsideTheRangeFailsAnAssertion) {
  SetLoadYieldMode(1);
  EXPECT_THROW(SetLoadYieldMode(4), EAssertionFailed);
  EXPECT_EQ(GetLoadYieldMode(), 1);
}

}  // namespace loadcallback_test
}  // namespace app
