// The multi-timer on an injected clock, timer records, and the thread timer's worker.
#include "winapp/kvTimer2.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/Clock.h"
#include "winapp/kvThreadTimer.h"
#include "winapp/tests/TestQueue.h"

namespace app {
namespace timer_test {

constinit uint32_t FakeNow = 0;
uint32_t FakeClock() { return FakeNow; }

// The shared timer as the multi-timer sees it: interval and state, no thread.
class TFakeTimer : public TCustomTimer {};
RefPtr<TCustomTimer> CreateFakeTimer() { return New<TFakeTimer>(); }

struct TTickLog {
  std::string Log;
  TTimerRec* StopInCall = nullptr;
  void OnA(TRefObject* Sender) { Record("A", Sender); }
  void OnB(TRefObject* Sender) { Record("B", Sender); }
  void Record(const char* Name, TRefObject* Sender) {
    auto* E = static_cast<TMultiTimerEvent*>(Sender);
    Log += std::string(Name) + ":" + std::to_string(E->Ticks) + "/" + std::to_string(E->Missed) + ";";
    if (StopInCall) std::exchange(StopInCall, nullptr)->Stop();
  }
};

class MultiTimerTest : public ::testing::Test {
protected:
  void SetUp() override {
    FakeNow = 5000;
    StartClock();  // the clock reads 0 now
  }
  void TearDown() override {
    A.Done();
    B.Done();
    Free(std::exchange(MultiTimer, nullptr));
  }
  void Advance(uint32_t Ms) { FakeNow += Ms; }
  void Tick() { MultiTimer->Tick(MultiTimer->Timer.Get()); }
  TCustomTimer* Shared() { return MultiTimer->Timer.Get(); }

  // The fakes stand in for the whole test, however it ends.
  ScopedClockSource Source{&FakeClock};
  ScopedValue<TAppTimerFactory> Factory{AppTimerFactory, &CreateFakeTimer};
  TTickLog L;
  TTimerRec A, B;
};

struct TCatchUpCase {
  uint32_t BlockedMs;  // clock advance before the tick, from the start
  const char* Expected;
  int32_t DueAfter;    // Due - Start after the tick
  int32_t Interval;    // of the shared timer after the tick: the time left to the next Due
};

class MultiTimerCatchUp : public MultiTimerTest, public ::testing::WithParamInterface<TCatchUpCase> {};

TEST_P(MultiTimerCatchUp, MissedPeriodsAreCountedNotReplayed) {
  A.OnTimer = BindMethod<&TTickLog::OnA>(&L);
  A.Interval = 100;
  A.SetEnabled(true);
  ASSERT_TRUE(A.IsActive());
  Advance(GetParam().BlockedMs);
  Tick();
  EXPECT_EQ(L.Log, GetParam().Expected);
  EXPECT_EQ(static_cast<int32_t>(A.ActiveEvent->Due - A.ActiveEvent->Start), GetParam().DueAfter);
  // The time left is measured after the catch-up, so it is never 0: the timer keeps running.
  EXPECT_TRUE(Shared()->Enabled);
  EXPECT_EQ(Shared()->Interval, GetParam().Interval);
}

INSTANTIATE_TEST_SUITE_P(Table, MultiTimerCatchUp,
                         ::testing::Values(TCatchUpCase{50, "", 100, 50}, TCatchUpCase{100, "A:1/0;", 200, 100},
                                           TCatchUpCase{199, "A:1/0;", 200, 1},
                                           TCatchUpCase{350, "A:3/2;", 400, 50},
                                           TCatchUpCase{400, "A:4/3;", 500, 100}));

TEST_F(MultiTimerTest, PeriodicEventKeepsTickingAfterItsFirstCall) {
  A.OnTimer = BindMethod<&TTickLog::OnA>(&L);
  A.Interval = 50;
  A.SetEnabled(true);
  for (int I = 0; I < 4; ++I) {
    Advance(50);
    Tick();
    ASSERT_EQ(Shared()->Interval, 50);
  }
  EXPECT_EQ(L.Log, "A:1/0;A:2/0;A:3/0;A:4/0;");
}

TEST_F(MultiTimerTest, TheSharedTimerRunsAtTheShortestPeriodUntilTheFastEventEnds) {
  A.OnTimer = BindMethod<&TTickLog::OnA>(&L);
  A.Interval = 1000;
  A.SetEnabled(true);
  EXPECT_EQ(Shared()->Interval, 1000);
  B.OnTimer = BindMethod<&TTickLog::OnB>(&L);
  B.Interval = 50;
  B.SetEnabled(true);
  EXPECT_EQ(Shared()->Interval, 50);
  Advance(50);
  Tick();
  EXPECT_EQ(L.Log, "B:1/0;");
  EXPECT_EQ(Shared()->Interval, 50);
  B.SetEnabled(false);
  EXPECT_TRUE(Shared()->Enabled);
  // The tick after the fast event has gone waits for the slow one's due time, not 50 ms
  // (the shared timer used to keep waking every 50 ms for as long as A lived).
  Advance(50);
  Tick();
  EXPECT_EQ(L.Log, "B:1/0;");
  EXPECT_EQ(Shared()->Interval, 900);
  Advance(900);
  Tick();
  EXPECT_EQ(L.Log, "B:1/0;A:1/0;");
  EXPECT_EQ(Shared()->Interval, 1000);
  A.SetEnabled(false);
  EXPECT_FALSE(Shared()->Enabled);  // no event left
}

TEST_F(MultiTimerTest, AnEarlyTickWaitsTheRestThenTheWholePeriodAgain) {
  A.OnTimer = BindMethod<&TTickLog::OnA>(&L);
  A.Interval = 1000;
  A.SetEnabled(true);
  // The worker's wait ended 3 ms early: nothing is due yet, only the rest is waited for.
  Advance(997);
  Tick();
  EXPECT_EQ(L.Log, "");
  EXPECT_EQ(Shared()->Interval, 3);
  Advance(3);
  Tick();
  EXPECT_EQ(L.Log, "A:1/0;");
  EXPECT_EQ(Shared()->Interval, 1000);  // back to the period, not 3 ms for ever
  Advance(1000);
  Tick();
  EXPECT_EQ(L.Log, "A:1/0;A:2/0;");
  EXPECT_EQ(Shared()->Interval, 1000);
}

TEST_F(MultiTimerTest, AFastEventAddedBetweenTicksShortensTheWaitAtOnce) {
  A.OnTimer = BindMethod<&TTickLog::OnA>(&L);
  A.Interval = 1000;
  A.SetEnabled(true);
  Advance(1000);
  Tick();  // the next due time moves on with the ticks
  Advance(10);
  B.OnTimer = BindMethod<&TTickLog::OnB>(&L);
  B.Interval = 20;
  B.SetEnabled(true);
  EXPECT_EQ(Shared()->Interval, 20);
  Advance(20);
  Tick();
  EXPECT_EQ(L.Log, "A:1/0;B:1/0;");
}

TEST_F(MultiTimerTest, StoppingInsideItsOwnCallStillServesTheNextEvent) {
  A.OnTimer = BindMethod<&TTickLog::OnA>(&L);
  A.Interval = 100;
  A.SetEnabled(true);
  B.OnTimer = BindMethod<&TTickLog::OnB>(&L);
  B.Interval = 100;
  B.SetEnabled(true);
  L.StopInCall = &A;
  Advance(100);
  Tick();
  EXPECT_EQ(L.Log, "A:1/0;B:1/0;");
  EXPECT_FALSE(A.IsActive());
  EXPECT_EQ(MultiTimer->TimerEvents->Count, 1);
  // Stopping an earlier event from a later one does not skip anything either.
  A.SetEnabled(true);  // after B in the list
  L.StopInCall = &B;
  L.Log.clear();
  Advance(100);
  Tick();
  EXPECT_EQ(L.Log, "B:2/0;A:1/0;");
}

TEST_F(MultiTimerTest, RecordChangesRestartOrDoNothing) {
  A.OnTimer = BindMethod<&TTickLog::OnA>(&L);
  A.Interval = 100;
  A.SetEnabled(true);
  TMultiTimerEvent* First = A.ActiveEvent;
  A.SetInterval(100);  // unchanged: nothing
  EXPECT_EQ(A.ActiveEvent, First);
  Advance(60);
  A.SetInterval(80);  // restarts: due 80 ms from now
  EXPECT_EQ(A.ActiveEvent->Due - A.ActiveEvent->Start, 80u);
  Advance(79);
  Tick();
  EXPECT_EQ(L.Log, "");
  Advance(1);
  Tick();
  EXPECT_EQ(L.Log, "A:1/0;");
}

TEST_F(MultiTimerTest, NoEventWithoutMethodOrPositivePeriod) {
  EXPECT_EQ(AddMultiTimerEvent(BindMethod<&TTickLog::OnA>(&L), 0, 0), nullptr);
  EXPECT_EQ(AddMultiTimerEvent(BindMethod<&TTickLog::OnA>(&L), -5, 0), nullptr);
  EXPECT_EQ(AddMultiTimerEvent({}, 100, 0), nullptr);
  A.Interval = 100;
  A.SetEnabled(true);  // no method: stays stopped
  EXPECT_FALSE(A.IsActive());
}

// ---------------------------------------------------------------------------------------------
// The thread timer on a recording queue.

using testsupport::TTestQueue;

struct TFireCount {
  std::atomic<int32_t> Count{0};
  void OnTimer(TRefObject*) { ++Count; }
};

TEST(ThreadTimer, PostsTicksThatFireOnTheOwnerThreadAndStopsOnItsStopEvent) {
  Initialize_kxThreads2();
  Initialize_kvMonitors();
  RefPtr<TTestQueue> Q = New<TTestQueue>();
  TFireCount F;
  RefPtr<TThreadTimer> T = New<TThreadTimer>(Q.Get(), 0, -1);
  EXPECT_EQ(T->Interval, 1000);
  EXPECT_EQ(T->TickId, 1);
  T->SetOnTimer(BindMethod<&TFireCount::OnTimer>(&F));
  T->SetInterval(20);
  T->SetEnabled(true);
  // At most one tick waits in the queue while this thread does not take it.
  SleepMs(200);
  EXPECT_EQ(Q->Pending().size(), 1u);
  for (int32_t I = 0; I < 200 && F.Count.load() < 3; ++I) {
    Q->DispatchAllPosted();
    SleepMs(10);
  }
  EXPECT_GE(F.Count.load(), 3);  // periodic: not only the first tick
  // The stopping event ends the worker and leaves the queue.
  Q->Dispatch(Q.Get(), 0, nullptr);
  EXPECT_EQ(T->Monitor, nullptr);
  EXPECT_EQ(T->Owner, nullptr);
  Q->DispatchAllPosted();
  const int32_t After = F.Count.load();
  SleepMs(60);
  Q->DispatchAllPosted();
  EXPECT_EQ(F.Count.load(), After);
  EXPECT_EQ(Q->AllocEventId(), 1);  // the tick id was given back
}

TEST(ThreadTimer, AnUntakenTickIsGivenUpAfterASecond) {
  Initialize_kxThreads2();
  Initialize_kvMonitors();
  RefPtr<TTestQueue> Q = New<TTestQueue>();
  TFireCount F;
  RefPtr<TThreadTimer> T = New<TThreadTimer>(Q.Get(), -1, -1);
  T->SetOnTimer(BindMethod<&TFireCount::OnTimer>(&F));
  T->SetInterval(50);
  T->SetEnabled(true);
  SleepMs(1300);  // the owner thread is "blocked" for more than a second
  EXPECT_EQ(Q->Pending().size(), 2u);
  Q->DispatchAllPosted();
  EXPECT_EQ(F.Count.load(), 2);
  T->SetEnabled(false);
  Q->DispatchAllPosted();  // no tick holds the timer any longer
  EXPECT_EQ(T->RefCount.load(), 1);
  T.Reset();  // disposal ends the worker too
}

}  // namespace timer_test
}  // namespace app
