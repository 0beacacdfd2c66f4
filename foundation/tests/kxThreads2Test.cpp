// Threads and wait objects: events, mutex abandonment, the safe lock, and TThread's life.
#include "foundation/kxThreads2.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <type_traits>

#include "foundation/SysLock.h"

namespace app {
namespace threads_test {

using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point T) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - T).count();
}

class ThreadsTest : public ::testing::Test {
protected:
  void SetUp() override { Initialize_kxThreads2(); }
};

TEST_F(ThreadsTest, MainThreadIsKnown) {
  EXPECT_TRUE(IsMainThread());
  bool Other = true;
  std::thread T([&] { Other = IsMainThread(); });
  T.join();
  EXPECT_FALSE(Other);
}

TEST_F(ThreadsTest, EventIsManualResetAndTimesOut) {
  RefPtr<TEvent> E = New<TEvent>();
  EXPECT_FALSE(E->WaitFor(0));
  const auto T0 = Clock::now();
  EXPECT_FALSE(E->WaitFor(30));
  EXPECT_GE(MsSince(T0), 25);
  EXPECT_TRUE(E->SetEvent());
  EXPECT_TRUE(E->WaitFor(0));
  EXPECT_TRUE(E->WaitFor(WaitForever));  // stays signalled
  EXPECT_TRUE(E->ResetEvent());
  EXPECT_FALSE(E->WaitFor(0));
}

// Recursion and exclusion of every lock kind: LocksTest.

TEST_F(ThreadsTest, InterlockedCounter) {
  RefPtr<TInterlockedCounter> C = New<TInterlockedCounter>(5);
  EXPECT_EQ(C->Increment(), 6);
  EXPECT_EQ(C->Increment(), 7);
}

TEST_F(ThreadsTest, MutexWaitTimesOutForOthersAndLeaveTellsWhetherItWasHeld) {
  RefPtr<TMutex> M = New<TMutex>();
  bool Abandoned = true;
  EXPECT_TRUE(M->WaitFor(0, Abandoned));
  EXPECT_FALSE(Abandoned);
  EXPECT_TRUE(M->Wait(Abandoned));
  bool OtherGot = true;
  std::thread T([&] {
    bool A = false;
    OtherGot = M->WaitFor(20, A);
  });
  T.join();
  EXPECT_FALSE(OtherGot);
  EXPECT_TRUE(M->Leave());
  EXPECT_TRUE(M->Leave());
  EXPECT_FALSE(M->Leave());  // not held any more
}

TEST_F(ThreadsTest, MutexLeftByAnEndedThreadIsAbandonedForGood) {
  RefPtr<TMutex> M = New<TMutex>();
  std::thread T([&] {
    bool A = false;
    ASSERT_TRUE(M->Wait(A));
    // ends without releasing
  });
  T.join();
  bool Abandoned = false;
  EXPECT_FALSE(M->WaitFor(1000, Abandoned));
  EXPECT_TRUE(Abandoned);
  EXPECT_TRUE(M->Abandoned.load());
  // Every later call fails at once.
  for (int I = 0; I < 3; ++I) {
    Abandoned = false;
    const auto T0 = Clock::now();
    EXPECT_FALSE(M->WaitFor(WaitForever, Abandoned));
    EXPECT_TRUE(Abandoned);
    EXPECT_LT(MsSince(T0), 1000);
  }
}

TEST_F(ThreadsTest, SafeCriticalSectionEntersAnAbandonedMutex) {
  RefPtr<TSafeCriticalSection> S = New<TSafeCriticalSection>();
  std::thread T([&] { S->Enter(); });
  T.join();
  S->Enter();
  EXPECT_TRUE(S->Abandoned.load());
  S->Enter();
  S->Leave();
  S->Leave();
}

// A worker that runs until it is told to stop (or, when Obedient is false, until Release).
class TWorker : public TThread {
  using inherited = TThread;

public:
  RefPtr<TEvent> Gate = New<TEvent>();
  std::atomic<int32_t> Runs{0};
  std::atomic<bool> Finished{false};

  TWorker() : TThread(u"Worker") {}

  void Execute() override {
    ++Runs;
    Finished = false;
    while (!Terminated && !Gate->WaitFor(5)) {
    }
    Finished = true;
  }
};

TEST_F(ThreadsTest, ThreadLifeStartWaitRestart) {
  RefPtr<TWorker> W = New<TWorker>();
  EXPECT_FALSE(W->IsAlive());
  EXPECT_TRUE(W->WaitForTimeout(0));  // never started: nothing to wait for
  ASSERT_TRUE(W->Start());
  EXPECT_TRUE(W->IsAlive());  // right after Start, whether or not the body has run
  EXPECT_FALSE(W->Start());   // running: refused, nothing changes
  EXPECT_FALSE(W->WaitForTimeout(50));
  EXPECT_TRUE(W->IsAlive());
  W->Gate->SetEvent();
  W->WaitFor();
  EXPECT_TRUE(W->Finished.load());
  EXPECT_FALSE(W->IsAlive());
  EXPECT_EQ(W->Runs.load(), 1);

  // Started again once it has ended.
  W->Gate->ResetEvent();
  ASSERT_TRUE(W->Start());
  W->Terminate();
  EXPECT_TRUE(W->WaitForTimeout(5000));
  EXPECT_EQ(W->Runs.load(), 2);
  EXPECT_FALSE(W->IsAlive());
}

TEST_F(ThreadsTest, DisposeOfAnObedientThreadEndsWithoutKill) {
  RefPtr<TWorker> W = New<TWorker>();
  ASSERT_TRUE(W->Start());
  EXPECT_TRUE(W->IsAlive());
  const auto T0 = Clock::now();
  W.Reset();  // Terminate, then the wait sees the thread end
  EXPECT_LT(MsSince(T0), 2500);
}

TEST_F(ThreadsTest, AThreadStartedAfterShutdownBeganEndsAtOnce) {
  RefPtr<TWorker> W = New<TWorker>();
  {
    FinalizeModules();  // the lock module's end refuses new threads from now on
    ScopeExit Restart([] { Initialize_kxThreads2(); });
    ASSERT_TRUE(W->Start());
    const auto T0 = Clock::now();
    W->WaitFor();
    EXPECT_LT(MsSince(T0), 2500);
    EXPECT_EQ(W->Runs.load(), 0);  // Execute never ran
    // Ended for good, not only for the first wait: the wait kept nothing it took.
    EXPECT_FALSE(W->IsAlive());
    EXPECT_TRUE(W->WaitForTimeout(0));
    EXPECT_FALSE(W->IsAlive());
    bool OtherTook = false;
    std::thread Other([&] {
      bool Abandoned = false;
      OtherTook = W->RunningMutex->WaitFor(0, Abandoned);
      if (OtherTook) W->RunningMutex->Leave();
    });
    Other.join();
    EXPECT_TRUE(OtherTook) << "the waiting thread still holds the running mutex";
  }
  // Once shutdown is over, the same object starts a working thread again.
  ASSERT_TRUE(W->Start());
  W->Gate->SetEvent();
  EXPECT_TRUE(W->WaitForTimeout(5000));
  EXPECT_EQ(W->Runs.load(), 1);
  EXPECT_FALSE(W->IsAlive());
}

TEST_F(ThreadsTest, MutexTakeOwnershipErrorHasTheDefaultMessage) {
  const EMutexTakeOwnershipError E;
  EXPECT_STREQ(E.what(), "Tarvel Exception: \"EMutexTakeOwnershipError\"");
}

// One handler catches every thread failure, and each keeps its own class name in its message.
TEST_F(ThreadsTest, ThreadErrorsShareOneBase) {
  EXPECT_STREQ(EThreadError().what(), "Tarvel Exception: \"EThreadError\"");
  std::string Caught;
  try {
    throw EMutexTakeOwnershipError();
  } catch (const EThreadError& E) {
    Caught = E.what();
  }
  EXPECT_EQ(Caught, "Tarvel Exception: \"EMutexTakeOwnershipError\"");
  EXPECT_TRUE((std::is_base_of_v<TCommonException, EThreadError>));
}

}  // namespace threads_test
}  // namespace app
