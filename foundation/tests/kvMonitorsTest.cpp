// Monitors, active monitors (workers) and post boxes.
#include "foundation/kvMonitors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/kvLists.h"

namespace app {
namespace monitors_test {

using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point T) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - T).count();
}

class MonitorsTest : public ::testing::Test {
protected:
  void SetUp() override { Initialize_kvMonitors(); }
  // A worker lets go of its monitor just after the state change its owner waits for; let
  // every one finish before the next test counts monitors.
  void TearDown() override { EXPECT_EQ(WaitForActiveThreads(5000), 0); }
};

TEST_F(MonitorsTest, NestedEntersReleaseOnlyWithTheLastLeave) {
  RefPtr<TMonitor> M = New<TMonitor>();
  M->Enter();
  M->Enter();
  M->Enter();
  EXPECT_EQ(M->EntryCount, 3);
  std::atomic<bool> Entered{false};
  std::thread Other([&] {
    M->Enter();
    Entered = true;
    M->Leave();
  });
  for (int32_t Leaves = 1; Leaves <= 2; ++Leaves) {
    M->Leave();
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_FALSE(Entered.load()) << "after " << Leaves << " leaves";
  }
  M->Leave();
  Other.join();
  EXPECT_TRUE(Entered.load());
  EXPECT_EQ(M->EntryCount, 0);
}

TEST_F(MonitorsTest, WaitGivesTheMonitorUpUntilAnotherThreadEnters) {
  RefPtr<TMonitor> M = New<TMonitor>();
  std::atomic<bool> Flag{false};
  M->Enter();
  M->Enter();
  std::thread Other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    M->Enter();
    Flag = true;
    M->Leave();
  });
  while (!Flag) M->Wait();
  EXPECT_EQ(M->EntryCount, 2);  // the nesting is restored
  M->Leave();
  M->Leave();
  Other.join();
}

// A worker whose procedure records what it saw and can be held at a gate.
class TJob : public TActiveMonitor {
  using inherited = TActiveMonitor;

public:
  static inline std::atomic<int32_t> DisposeCount{0};
  RefPtr<TEvent> Gate = New<TEvent>();
  std::atomic<int32_t> SeenState{-1};
  std::atomic<bool> Ran{false};
  uint32_t BusyMs = 0;
  bool PollTerminated = false;

  void Run() {
    SeenState = State.load();
    if (BusyMs) SleepMs(BusyMs);
    if (PollTerminated)
      while (!Terminated) SleepMs(2);
    else
      Gate->WaitFor(WaitForever);
    Ran = true;
  }
  bool Start(bool Locked) { return StartThread(BindMethod<&TJob::Run>(this), Locked); }

protected:
  void Dispose() override {
    ++DisposeCount;
    inherited::Dispose();
  }
};

TEST_F(MonitorsTest, WorkerStartedUnlocked) {
  RefPtr<TJob> J = New<TJob>();
  EXPECT_EQ(J->State.load(), ams_NotStarted);
  const int32_t Active = ActiveMonitorCount();
  ASSERT_TRUE(J->Start(false));
  EXPECT_EQ(ActiveMonitorCount(), Active + 1);
  EXPECT_FALSE(J->Start(false));  // a monitor starts at most one thread
  // The procedure runs without the monitor: the owner can enter while it runs.
  J->Enter();
  EXPECT_EQ(J->State.load(), ams_Running);
  J->Leave();
  J->Gate->SetEvent();
  J->WaitFor();
  EXPECT_TRUE(J->Ran.load());
  EXPECT_EQ(J->SeenState.load(), ams_Running);
  EXPECT_EQ(J->State.load(), ams_Done);
  // The worker lets go of its reference just after the state change the owner waited for.
  J.Reset();
  EXPECT_EQ(WaitForActiveThreads(5000), Active);
}

TEST_F(MonitorsTest, WorkerStartedLockedHoldsTheMonitorDuringItsProcedure) {
  RefPtr<TJob> J = New<TJob>();
  J->BusyMs = 60;
  J->Gate->SetEvent();
  ASSERT_TRUE(J->Start(true));
  // Entering right after a locked start waits until the worker holds the monitor, and then
  // until the worker lets go of it: here when its procedure has returned.
  const auto T0 = Clock::now();
  J->Enter();
  EXPECT_NE(J->State.load(), ams_Starting);
  EXPECT_EQ(J->State.load(), ams_Done);
  EXPECT_TRUE(J->Ran.load());
  EXPECT_GE(MsSince(T0), 50);
  J->Leave();
  EXPECT_EQ(J->SeenState.load(), ams_Running);
  J->WaitFor();
}

TEST_F(MonitorsTest, WaitForTimeoutOnABusyAndOnAFinishedWorker) {
  RefPtr<TJob> J = New<TJob>();
  J->BusyMs = 200;  // and then held at the gate until the test opens it
  ASSERT_TRUE(J->Start(false));
  const auto T0 = Clock::now();
  EXPECT_FALSE(J->WaitForTimeout(50));
  const int64_t Waited = MsSince(T0);
  EXPECT_GE(Waited, 45);
  EXPECT_LT(Waited, 2000);
  J->Gate->SetEvent();
  EXPECT_TRUE(J->WaitForTimeout(-1));
  // Finished: true at once, not after the time given.
  const auto T1 = Clock::now();
  EXPECT_TRUE(J->WaitForTimeout(5000));
  EXPECT_LT(MsSince(T1), 2500);
}

// The wait ends when the worker does, not when the time given has passed.
TEST_F(MonitorsTest, WaitForTimeoutReturnsAsSoonAsTheWorkerEnds) {
  RefPtr<TJob> J = New<TJob>();
  ASSERT_TRUE(J->Start(false));
  std::thread Opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    J->Gate->SetEvent();
  });
  const auto T0 = Clock::now();
  EXPECT_TRUE(J->WaitForTimeout(60000));
  EXPECT_LT(MsSince(T0), 20000);
  Opener.join();
}

TEST_F(MonitorsTest, TerminateIsPolledByTheProcedure) {
  RefPtr<TJob> J = New<TJob>();
  J->PollTerminated = true;
  ASSERT_TRUE(J->Start(false));
  EXPECT_FALSE(J->WaitForTimeout(20));
  J->Terminate();
  EXPECT_TRUE(J->Terminated.load());
  EXPECT_TRUE(J->WaitForTimeout(-1));
  EXPECT_TRUE(J->Ran.load());
}

TEST_F(MonitorsTest, OwnerMayDropTheMonitorWhileTheWorkerRuns) {
  const int32_t Before = TJob::DisposeCount.load();
  const int32_t Active = ActiveMonitorCount();
  RefPtr<TJob> J = New<TJob>();
  RefPtr<TEvent> Gate = J->Gate;
  ASSERT_TRUE(J->Start(false));
  J.Reset();  // the worker's reference keeps it alive
  EXPECT_EQ(TJob::DisposeCount.load(), Before);
  Gate->SetEvent();
  // The worker's release is the last one: the monitor goes on the worker thread.
  EXPECT_EQ(WaitForActiveThreads(5000), Active);
  EXPECT_EQ(TJob::DisposeCount.load(), Before + 1);
}

TEST_F(MonitorsTest, StartWithoutAProcedureFailsAnAssertion) {
  RefPtr<TJob> J = New<TJob>();
  EXPECT_THROW(J->StartThread(Method<void()>(), false), EAssertionFailed);
  EXPECT_EQ(J->State.load(), ams_NotStarted);
}

// Keeps accepted messages; refuses message id 0.
class TBox : public TPostBox {
  using inherited = TPostBox;

public:
  RefPtr<TList> Kept = New<TList>();
  int32_t Closes = 0;

protected:
  bool DoPost(int32_t MsgID, RefPtr<TRefObject>& Data) override {
    if (MsgID == 0) return false;
    Kept->Add(Data.Detach());
    return true;
  }
  void DoClose() override { ++Closes; }
  bool DoSend(int32_t, RefPtr<TRefObject>) override { return false; }
  void Dispose() override {
    Kept->Clear();
    Kept.Reset();
    inherited::Dispose();
  }
};

class TData : public TRefObject {
  using inherited = TRefObject;

public:
  int32_t* Disposals = nullptr;
  explicit TData(int32_t* D) : Disposals(D) {}

protected:
  void Dispose() override {
    ++*Disposals;
    inherited::Dispose();
  }
};

TEST_F(MonitorsTest, PostBoxOwnsTheDataFromTheCallOn) {
  RefPtr<TBox> Box = New<TBox>();
  int32_t Accepted = 0, Refused = 0, Late = 0, Shared = 0;
  EXPECT_TRUE(Box->Post(1, New<TData>(&Accepted)));
  EXPECT_EQ(Accepted, 0);
  EXPECT_FALSE(Box->Post(0, New<TData>(&Refused)));  // refused by the delivery
  EXPECT_EQ(Refused, 1);

  Box->Close();
  Box->Close();
  EXPECT_EQ(Box->Closes, 1);  // only the first call closes
  EXPECT_FALSE(Box->Post(2, New<TData>(&Late)));
  EXPECT_EQ(Late, 1);  // released exactly once

  // Data with another owner: the box's reference goes, the object stays.
  RefPtr<TData> Mine = New<TData>(&Shared);
  EXPECT_FALSE(Box->Post(3, Mine));
  EXPECT_EQ(Shared, 0);
  EXPECT_EQ(Mine->RefCount.load(), 1);
  EXPECT_FALSE(Box->Post(4, nullptr));

  Box.Reset();
  EXPECT_EQ(Accepted, 1);
  Mine.Reset();
  EXPECT_EQ(Shared, 1);
}

}  // namespace monitors_test
}  // namespace app
