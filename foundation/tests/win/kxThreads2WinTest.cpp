// Windows-only behaviour of the thread module: killing a thread that ignores Terminated, and
// the process priority class of the load-yield modes.
#include "foundation/kxLoadCallBack.h"
#include "foundation/kxThreads2.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "foundation/win/WinApi.h"

namespace app {
namespace threads_win_test {

std::atomic<bool> StubbornFinished{false};
std::atomic<bool> StubbornRunning{false};

// Never looks at Terminated.
class TStubborn : public TThread {
public:
  TStubborn() : TThread(u"Stubborn") {}
  void Execute() override {
    StubbornRunning = true;
    for (int I = 0; I < 3000; ++I) Sleep(10);
    StubbornFinished = true;
  }
};

TEST(ThreadsWin, ThreadIgnoringTerminatedIsKilledAfterTheLimits) {
  Initialize_kxThreads2();
  RefPtr<TStubborn> T = New<TStubborn>();
  ASSERT_TRUE(T->Start());
  while (!StubbornRunning) Sleep(1);
  const auto T0 = std::chrono::steady_clock::now();
  T.Reset();  // waits 3000 ms for the end, then terminates the thread
  const auto Ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - T0).count();
  EXPECT_GE(Ms, 2900);
  EXPECT_LT(Ms, 20000);
  EXPECT_FALSE(StubbornFinished.load());
}

// A killed thread no longer counts among the threads using COM, whose end shutdown waits for.
TEST(ThreadsWin, KillEndsALiveThread) {
  Initialize_kxThreads2();
  const int32_t Before = ThreadsUsingCom();
  StubbornRunning = false;
  RefPtr<TStubborn> T = New<TStubborn>();
  ASSERT_TRUE(T->Start());
  while (!StubbornRunning) Sleep(1);
  EXPECT_TRUE(T->IsAlive());
  EXPECT_EQ(ThreadsUsingCom(), Before + 1);
  T->Kill();
  EXPECT_FALSE(T->IsAlive());
  EXPECT_TRUE(T->WaitForTimeout(0));
  EXPECT_FALSE(StubbornFinished.load());
  EXPECT_EQ(ThreadsUsingCom(), Before);
}

class TFailing : public TThread {
public:
  TFailing() : TThread(u"Failing") {}
  void Execute() override { throw std::runtime_error("worker failed"); }
};

TEST(ThreadsWin, AnExceptionFromExecuteIsShownAndEndsTheThreadOnly) {
  Initialize_kxThreads2();
  // Without a console the exception is shown in a message box; dismiss it when it comes.
  std::atomic<bool> Shown{false}, Stop{false};
  std::thread Closer([&] {
    while (!Stop) {
      if (HWND W = FindWindowW(nullptr, L"Error")) {
        Shown = true;
        PostMessageW(W, WM_COMMAND, IDOK, 0);
      }
      Sleep(20);
    }
  });
  RefPtr<TFailing> T = New<TFailing>();
  ASSERT_TRUE(T->Start());
  const bool Ended = T->WaitForTimeout(10000);
  Stop = true;
  Closer.join();
  EXPECT_TRUE(Ended);
  EXPECT_FALSE(T->IsAlive());
  if (GetConsoleWindow() == nullptr) {
    EXPECT_TRUE(Shown.load());
  }
}

TEST(LoadCallBackWin, ModeTwoRaisesTheProcessPriorityClass) {
  Initialize_kxLoadCallBack();
  SetLoadYieldMode(2);
  const DWORD High = GetPriorityClass(GetCurrentProcess());
  SetLoadYieldMode(1);
  const DWORD Normal = GetPriorityClass(GetCurrentProcess());
  SetLoadYieldMode(0);
  EXPECT_EQ(High, static_cast<DWORD>(HIGH_PRIORITY_CLASS));
  EXPECT_EQ(Normal, static_cast<DWORD>(NORMAL_PRIORITY_CLASS));
}

}  // namespace threads_win_test
}  // namespace app
