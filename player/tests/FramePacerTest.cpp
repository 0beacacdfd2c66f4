// The frame pacer on a clock the test moves: the interval by refresh rate, the play clock held
// over a slow frame, the yield after a short one, and the loop's end when stopped.
#include <gtest/gtest.h>

#include <vector>

#include "player/kvFrame3DPanel.h"
#include "player/tests/PlayerTestSupport.h"
#include "winapp/tests/ScreenTestSupport.h"
#include "winapp/tests/TestQueue.h"

namespace app::player_test {
namespace {

TEST(PacerIntervalTest, ByRefreshRate) {
  struct TCase {
    int32_t Rate, Interval;
  } Cases[] = {{0, 15}, {50, 15}, {59, 15}, {60, 15}, {61, 15}, {75, 12}, {120, 7}, {144, 5}, {240, 3}, {1000, 1}, {5000, 1}};
  for (const TCase& C : Cases) EXPECT_EQ(PacerInterval(C.Rate), C.Interval) << C.Rate << " Hz";
}

// Each frame takes the time the test lists; the loop stops after the last.
class FramePacerTest : public PlayerTest {
protected:
  testsupport::TTestApplicationScope AppScope;
  double Now = 1000;
  std::vector<double> FrameLengths;
  std::vector<double> PlayTimes;
  size_t Frame = 0;
  RefPtr<TPlayAnimator> Pacer;

  double ClockNow() { return Now; }
  std::vector<int32_t> Sleeps;
  void SleepFor(int32_t Ms) {
    Sleeps.push_back(Ms);
    Now += Ms;
  }
  size_t TerminateAt = 0;
  bool ReleaseInFrame = false;
  void OnFrame(double PlayTime, bool) {
    PlayTimes.push_back(PlayTime);
    if (PlayTimes.size() == TerminateAt) AppScope.App->Terminate();
    Now += FrameLengths[Frame++];
    if (ReleaseInFrame) {  // the window closes inside a frame, as the viewer does it
      Pacer->SetStopped(true);
      Pacer.Reset();
      return;
    }
    if (Frame == FrameLengths.size()) Pacer->SetStopped(true);
  }
  void Make(int32_t Rate) {
    RefPtr<testsupport::TFakeScreen> S = New<testsupport::TFakeScreen>(std::vector<testsupport::TFakeMonitorSpec>{{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}});
    S->RefreshRate = Rate;
    Saved = ReplaceScreen(S);
    Pacer = New<TPlayAnimator>(nullptr, BindMethod<&FramePacerTest::ClockNow>(this));
    Pacer->OnFrame = BindMethod<&FramePacerTest::OnFrame>(this);
    Pacer->Sleep = BindMethod<&FramePacerTest::SleepFor>(this);
  }
  void TearDown() override {
    if (Pacer) Pacer->SetStopped(true);
    AppScope.App->Pump();
    Pacer.Reset();
    if (Saved) ReplaceScreen(Saved);
  }
  RefPtr<TScreen> Saved;
};

TEST_F(FramePacerTest, TheIntervalComesFromTheScreensRefreshRate) {
  Make(144);
  EXPECT_EQ(Pacer->Interval, 5);
}

TEST_F(FramePacerTest, ASixtyMillisecondFrameAtSixtyHertzResyncsAndTheNextFrameShowsTheSameTime) {
  Make(60);
  FrameLengths = {16, 16, 60, 16, 16};
  Pacer->SetStopped(false);  // posts the run event
  EXPECT_TRUE(Pacer->Running);
  AppScope.App->Pump();
  EXPECT_FALSE(Pacer->Running);
  ASSERT_EQ(PlayTimes.size(), 5u);
  // The first frame keeps the play time where it was; then it follows the clock, except across
  // the 60 ms frame, whose time is not played.
  EXPECT_EQ(PlayTimes[0], 0);
  EXPECT_EQ(PlayTimes[1], 16);
  EXPECT_EQ(PlayTimes[2], 32);
  EXPECT_EQ(PlayTimes[3], 32);
  EXPECT_EQ(PlayTimes[4], 48);
  EXPECT_EQ(Pacer->ResyncCount, 1);
}

TEST_F(FramePacerTest, AFrameOfLessThanThreeIntervalsOrFiftyMillisecondsDoesNotResync) {
  Make(144);  // 5 ms: three intervals are 15, so the 50 ms floor holds
  FrameLengths = {49, 49, 50, 1};
  Pacer->SetStopped(false);
  AppScope.App->Pump();
  ASSERT_EQ(PlayTimes.size(), 4u);
  EXPECT_EQ(PlayTimes[1], 49);
  EXPECT_EQ(PlayTimes[2], 98);
  EXPECT_EQ(PlayTimes[3], 98);  // after the 50 ms frame
  EXPECT_EQ(Pacer->ResyncCount, 1);
}

// Frames that return at once (a minimised or hidden window presents nothing) are paced by
// sleeping to the next frame's time, not by spinning; a full frame sleeps not at all.
TEST_F(FramePacerTest, FramesThatReturnEarlySleepToTheNextFrameTime) {
  Make(60);
  FrameLengths = {0, 0, 4, 15, 16, 0};
  Pacer->SetStopped(false);
  AppScope.App->Pump();
  ASSERT_EQ(PlayTimes.size(), 6u);
  EXPECT_EQ(Sleeps, (std::vector<int32_t>{15, 15, 11}));
  EXPECT_EQ(PlayTimes[1], 15);
  EXPECT_EQ(PlayTimes[2], 30);
  EXPECT_EQ(PlayTimes[3], 45);
}

TEST_F(FramePacerTest, AStopAndARestartBeforeTheRunEventIsServedByThatOneEvent) {
  Make(60);
  FrameLengths = {16};
  Pacer->SetStopped(false);
  Pacer->SetStopped(true);
  Pacer->SetStopped(false);  // still Running: the waiting event serves it
  AppScope.App->Pump();
  EXPECT_EQ(PlayTimes.size(), 1u);
  EXPECT_FALSE(Pacer->Running);
}

// Closing the window while a show plays, or after it was paused, frees the pacer with its run
// call still waiting: the queue must find the call cancelled, not run it on the freed pacer.
TEST_F(FramePacerTest, ReleasingThePacerWhileItsRunCallWaitsCancelsTheCall) {
  for (const bool PausedFirst : {true, false}) {
    SCOPED_TRACE(PausedFirst ? "paused, then released" : "released while playing");
    Make(60);
    FrameLengths = {16, 16};
    PlayTimes.clear();
    Frame = 0;
    Pacer->SetStopped(false);
    if (PausedFirst) Pacer->SetStopped(true);
    ASSERT_TRUE(Pacer->Running);
    EXPECT_NO_THROW(Pacer.Reset());
    AppScope.App->Pump();
    EXPECT_TRUE(PlayTimes.empty());
    ReplaceScreen(std::exchange(Saved, nullptr));
  }
}

TEST_F(FramePacerTest, ReleasingThePacerInsideAFrameEndsTheLoopAfterThatFrame) {
  Make(60);
  FrameLengths = {16, 16, 16};
  ReleaseInFrame = true;
  Pacer->SetStopped(false);
  AppScope.App->Pump();
  EXPECT_EQ(PlayTimes.size(), 1u);
  EXPECT_FALSE(Pacer);  // the loop held the last reference and let it go without a fault
}

TEST_F(FramePacerTest, TheLoopEndsWhenTheApplicationTerminates) {
  Make(60);
  FrameLengths = {16, 16, 16, 16};
  TerminateAt = 2;
  Pacer->SetStopped(false);
  AppScope.App->Pump();
  EXPECT_EQ(PlayTimes.size(), 2u);
  Pacer->SetStopped(true);
}

}  // namespace
}  // namespace app::player_test
