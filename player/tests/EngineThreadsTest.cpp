// The thread event list, the player's thread base and the destruction thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/kvMonitors.h"
#include "player/kvQorThreads.h"
#include "player/kvThreadEventList.h"
#include "player/tests/PlayerTestSupport.h"
#include "winapp/tests/TestQueue.h"

namespace app {
namespace {

using testsupport::TTracked;

class EngineThreadsTest : public player_test::PlayerTest {};

// Waits up to a few seconds for Cond (threads under the sanitizers and Wine are slow to start).
template <class F>
bool Eventually(F Cond) {
  for (int I = 0; I < 1000; ++I) {
    if (Cond()) return true;
    SleepMs(5);
  }
  return Cond();
}

int32_t Queued(TThreadEventList* L) {
  ScopedEnter Guard(*L->Lock);
  return L->Queue ? L->Queue->Count : -1;
}

struct TRecorder {
  std::vector<int32_t> Ids;
  bool HandleAll = true;
  void OnEvent(TThreadEventList*, int32_t Id, TRefObject*, bool& Handled) {
    Ids.push_back(Id);
    Handled = HandleAll;
  }
  void OnRegistered(TRefObject*, int32_t Id, TRefObject*) { Ids.push_back(1000 + Id); }
};

TEST_F(EngineThreadsTest, PostToAClosedListReleasesTheObjectAtOnce) {
  RefPtr<TThreadEventList> L = New<TThreadEventList>();
  int32_t Freed = 0;
  L->Close();
  EXPECT_TRUE(L->IsClosed());
  L->Post(5, New<TTracked>(&Freed));
  EXPECT_EQ(Freed, 1);
}

TEST_F(EngineThreadsTest, PostedMessagesAreHandledOldestFirstAndReleasedAfterwards) {
  RefPtr<TThreadEventList> L = New<TThreadEventList>();
  TRecorder R;
  L->OnEvent = BindMethod<&TRecorder::OnEvent>(&R);
  int32_t Freed = 0;
  L->Post(3, New<TTracked>(&Freed));
  L->Post(7, New<TTracked>(&Freed));
  EXPECT_EQ(Freed, 0);
  L->ProcessEvents();
  EXPECT_EQ(R.Ids, (std::vector<int32_t>{3, 7}));
  EXPECT_EQ(Freed, 2);
  EXPECT_EQ(Queued(L.Get()), 0);
}

TEST_F(EngineThreadsTest, UnhandledMessagesReachTheHandlersRegisteredForTheirId) {
  RefPtr<TThreadEventList> L = New<TThreadEventList>();
  TRecorder R;
  R.HandleAll = false;
  L->OnEvent = BindMethod<&TRecorder::OnEvent>(&R);
  L->AddHandler(4, BindMethod<&TRecorder::OnRegistered>(&R));
  L->Post(4, nullptr);
  L->ProcessEvents();
  EXPECT_EQ(R.Ids, (std::vector<int32_t>{4, 1004}));
  L->RemoveHandler(4, BindMethod<&TRecorder::OnRegistered>(&R));
}

TEST_F(EngineThreadsTest, SendReturnsAfterTheOwnerHandledTheMessage) {
  RefPtr<TThreadEventList> L = New<TThreadEventList>();
  TRecorder R;
  L->OnEvent = BindMethod<&TRecorder::OnEvent>(&R);
  RefPtr<TTracked> Data = New<TTracked>();
  std::atomic<bool> Returned{false};
  std::thread Sender([&] {
    L->Send(9, Data.Get());
    Returned = true;
  });
  ASSERT_TRUE(Eventually([&] { return Queued(L.Get()) == 1; }));
  EXPECT_FALSE(Returned.load());
  L->ProcessEvents();
  Sender.join();
  EXPECT_TRUE(Returned.load());
  EXPECT_EQ(R.Ids, (std::vector<int32_t>{9}));
  EXPECT_EQ(Data->RefCount.load(), 1);  // the list kept no reference to the sender's object
}

TEST_F(EngineThreadsTest, ASendPendingWhenTheListClosesReturnsUnprocessed) {
  RefPtr<TThreadEventList> L = New<TThreadEventList>();
  TRecorder R;
  L->OnEvent = BindMethod<&TRecorder::OnEvent>(&R);
  RefPtr<TTracked> Data = New<TTracked>();
  std::thread Sender([&] { L->Send(9, Data.Get()); });
  ASSERT_TRUE(Eventually([&] { return Queued(L.Get()) == 1; }));
  L->Close();
  Sender.join();  // returns: nobody waits on a closed list
  L->ProcessEvents();
  EXPECT_TRUE(R.Ids.empty());
  EXPECT_EQ(Data->RefCount.load(), 1);
  L->Send(9, Data.Get());  // closed: returns at once
  EXPECT_TRUE(R.Ids.empty());
}

// A thread whose passes process its own queue.
class TCountingThread : public TQorThread {
public:
  std::atomic<int32_t> Passes{0}, Begun{0}, Handled{0};
  void ThreadBegin() override { ++Begun; }
  void Process() override {
    ++Passes;
    Events->ProcessEvents();
    SleepMs(1);
  }
  void HandleEvent(TThreadEventList*, int32_t, TRefObject*, bool& H) override {
    ++Handled;
    H = true;
  }
};

// A pass that raises ends the thread: its list closes (a sender waiting on it, or coming
// later, returns), ThreadFailed runs, and the failure is reported.
class TFailingThread : public TQorThread {
public:
  std::atomic<bool> Raise{false};
  std::atomic<int32_t> FailedCalls{0};
  void Process() override {
    Events->ProcessEvents();
    if (Raise) throw Exception(u"pass failed");
    SleepMs(1);
  }
  void ThreadFailed() override { ++FailedCalls; }
};

std::atomic<int32_t> Reports{0};
void CountReport(const std::exception*) { ++Reports; }

TEST_F(EngineThreadsTest, AQorThreadWhosePassRaisesEndsWithItsListClosedAndReportsIt) {
  ScopedValue<TExceptionReportHook> Hook(ExceptionReportHook, &CountReport);
  Reports = 0;
  RefPtr<TFailingThread> T = New<TFailingThread>();
  ASSERT_TRUE(T->Start());
  T->Raise = true;
  T->Events->Send(1, nullptr);  // answered by the pass, or let go when the list closes
  ASSERT_TRUE(T->WaitForTimeout(5000));
  EXPECT_TRUE(T->Failed.load());
  EXPECT_FALSE(T->Running.load());
  EXPECT_TRUE(T->Events->IsClosed());
  EXPECT_EQ(T->FailedCalls.load(), 1);
  EXPECT_EQ(Reports.load(), 1);
  T->Events->Send(1, nullptr);
  T->Stop();
}

// Whoever sees Failed may count on the failure having been reported: an owner that finds its
// worker failed checks the report next (the soundtrack's scheduler ends on a failed loader, and
// the loader's report came after, at times after the owner's own check).
std::atomic<TFailingThread*> ReportingThread{nullptr};
std::atomic<int32_t> ReportsSeenAsFailed{0};
void CheckFailedAtReport(const std::exception*) {
  if (ReportingThread.load()->Failed.load()) ++ReportsSeenAsFailed;
}

TEST_F(EngineThreadsTest, AQorThreadIsMarkedFailedOnlyOnceItsFailureIsReported) {
  ScopedValue<TExceptionReportHook> Hook(ExceptionReportHook, &CheckFailedAtReport);
  ReportsSeenAsFailed = 0;
  RefPtr<TFailingThread> T = New<TFailingThread>();
  ReportingThread = T.Get();
  T->Raise = true;
  ASSERT_TRUE(T->Start());
  ASSERT_TRUE(T->WaitForTimeout(5000));
  EXPECT_TRUE(T->Failed.load());
  EXPECT_EQ(ReportsSeenAsFailed.load(), 0);
  T->Stop();
  ReportingThread = nullptr;
}

TEST_F(EngineThreadsTest, AQorThreadRunsItsPassesUntilStoppedAndServesSenders) {
  RefPtr<TCountingThread> T = New<TCountingThread>();
  EXPECT_FALSE(T->Running.load());
  ASSERT_TRUE(T->Start());
  EXPECT_TRUE(T->Running.load());
  T->Events->Send(1, nullptr);  // another thread processes it
  EXPECT_EQ(T->Handled.load(), 1);
  ASSERT_TRUE(Eventually([&] { return T->Passes.load() > 2; }));
  T->Stop();
  EXPECT_FALSE(T->Running.load());
  EXPECT_EQ(T->Begun.load(), 1);
  EXPECT_TRUE(T->Events->IsClosed());  // a stopped thread's senders do not wait
  T->Events->Send(1, nullptr);
  EXPECT_EQ(T->Handled.load(), 1);
}

// A worker that runs until told to finish.
class TSlowWorker : public TActiveMonitor {
  using inherited = TActiveMonitor;

public:
  int32_t* Freed = nullptr;
  std::atomic<bool> Finish{false};
  explicit TSlowWorker(int32_t* AFreed) : Freed(AFreed) {}
  void Run() {
    while (!Finish.load()) SleepMs(2);
  }
  void Begin() { StartThread(BindMethod<&TSlowWorker::Run>(this), false); }

protected:
  void Dispose() override {
    std::atomic_ref<int32_t>(*Freed).fetch_add(1);
    inherited::Dispose();
  }
};

class TThrowingObject : public TRefObject {
public:
  std::atomic<int32_t>* Attempts = nullptr;

protected:
  void Dispose() override {
    ++*Attempts;
    TRefObject::Dispose();
    throw Exception(u"release failed");
  }
};

TEST_F(EngineThreadsTest, AThreadThatFinishesInTimeIsReleasedAtOnce) {
  RefPtr<TKillThread> K = New<TKillThread>(1000);
  int32_t Freed = 0;
  RefPtr<TSlowWorker> W = New<TSlowWorker>(&Freed);
  W->Begin();
  W->Finish = true;
  K->AddThread(std::move(W));
  EXPECT_TRUE(Eventually([&] { return std::atomic_ref<int32_t>(Freed).load() == 1; }));
  EXPECT_EQ(K->WaitingCount(), 0);
  K->Terminate();
  K->WaitFor();
}

// A kill thread that gave up on a slow worker (its WaitList holds it).
TSlowWorker* GiveUpOnASlowWorker(TKillThread* K, int32_t* Freed) {
  RefPtr<TSlowWorker> W = New<TSlowWorker>(Freed);
  TSlowWorker* Worker = W.Get();
  W->Begin();
  K->AddThread(std::move(W));
  EXPECT_TRUE(Eventually([&] { return K->WaitingCount() == 1; }));
  return Worker;
}

TEST_F(EngineThreadsTest, ASlowThreadWaitsInTheWaitListUntilALaterSweep) {
  RefPtr<TKillThread> K = New<TKillThread>(20);
  int32_t Freed = 0, PlainFreed = 0;
  TSlowWorker* Worker = GiveUpOnASlowWorker(K.Get(), &Freed);
  Worker->Finish = true;
  ASSERT_TRUE(Worker->WaitForTimeout(5000));
  SleepMs(50);
  EXPECT_EQ(std::atomic_ref<int32_t>(Freed).load(), 0);  // no sweep without a new object
  K->AddObject(New<TTracked>(&PlainFreed));              // the next pass sweeps first
  EXPECT_TRUE(Eventually([&] { return std::atomic_ref<int32_t>(Freed).load() == 1; }));
  EXPECT_TRUE(Eventually([&] { return std::atomic_ref<int32_t>(PlainFreed).load() == 1; }));
  EXPECT_EQ(K->WaitingCount(), 0);
  K->Terminate();
  K->WaitFor();
}

TEST_F(EngineThreadsTest, StoppingTheKillThreadSweepsAFinishedWaiter) {
  RefPtr<TKillThread> K = New<TKillThread>(20);
  int32_t Freed = 0;
  TSlowWorker* Worker = GiveUpOnASlowWorker(K.Get(), &Freed);
  Worker->Finish = true;
  ASSERT_TRUE(Worker->WaitForTimeout(5000));
  K->Terminate();
  K->WaitFor();
  EXPECT_EQ(Freed, 1);
  EXPECT_EQ(K->WaitingCount(), 0);
}

// Stopped while an object it gave up on still runs, the kill thread waits for that object and
// frees it before it ends: its owner (the engine) frees itself only after that end.
TEST_F(EngineThreadsTest, StoppingTheKillThreadWaitsForWhatStillRuns) {
  RefPtr<TKillThread> K = New<TKillThread>(20);
  int32_t Freed = 0;
  TSlowWorker* Worker = GiveUpOnASlowWorker(K.Get(), &Freed);
  K->Terminate();
  EXPECT_FALSE(K->WaitForTimeout(50)) << "ended while the worker ran";
  Worker->Finish = true;
  K->WaitFor();
  EXPECT_EQ(Freed, 1);
}

TEST_F(EngineThreadsTest, AReleaseThatRaisesDoesNotStopTheKillThread) {
  RefPtr<TKillThread> K = New<TKillThread>(1000);
  std::atomic<int32_t> Attempts{0};
  int32_t Freed = 0;
  RefPtr<TThrowingObject> Bad = New<TThrowingObject>();
  Bad->Attempts = &Attempts;
  K->AddObject(std::move(Bad));
  K->AddObject(New<TTracked>(&Freed));
  EXPECT_TRUE(Eventually([&] { return std::atomic_ref<int32_t>(Freed).load() == 1; }));
  EXPECT_EQ(Attempts.load(), 1);
  EXPECT_EQ(K->State.load(), ams_Running);
  K->Terminate();
  K->WaitFor();
}

TEST_F(EngineThreadsTest, TheKillThreadEmptiesItsQueueBeforeItEnds) {
  RefPtr<TKillThread> K = New<TKillThread>(1000);
  int32_t Freed = 0;
  {
    ScopedEnter<TMonitor> Guard(*K);  // everything queued before the worker may take any
    for (int I = 0; I < 20; ++I) K->KillQueue.push_back({New<TTracked>(&Freed), false});
    K->Terminated = true;
  }
  K->WaitFor();
  EXPECT_EQ(Freed, 20);
}

}  // namespace
}  // namespace app
