// The Win32 application across threads: workers post and send while Run pumps, deferred
// calls, termination from a worker, the stopping event, the final drain, the shared timer and
// the postman on the real message loop.
#include "winapp/win/winApplication.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/kvMonitors.h"
#include "winapp/kvAppPostman.h"
#include "winapp/kvThreadTimer.h"
#include "winapp/kvTimer2.h"
#include "winapp/win/winWndAPI.h"
#include "winapp/tests/TestQueue.h"

namespace app {
namespace winapplication_test {

using testsupport::TTracked;

class WinApplicationTest : public ::testing::Test {
protected:
  void SetUp() override {
    Initialize_kxThreads2();
    Initialize_kvMonitors();
    Initialize_winApplication();
    Initialize_kvAppPostman();
    ASSERT_EQ(Application, nullptr);
    CreateApplicationProc();
    App = WinApplication;
    ASSERT_NE(App, nullptr);
    ASSERT_NE(App->GetHandle(), nullptr);
  }
  void TearDown() override {
    for (std::thread& T : Workers)
      if (T.joinable()) T.join();
    if (!App->Finalized) App->Finalize();
    Free(App);
    EXPECT_EQ(Application, nullptr);
    EXPECT_EQ(WinApplication, nullptr);
  }
  // Ends Run from the application thread after TimeoutMs, whatever happens.
  void Watchdog(uint32_t TimeoutMs) {
    Workers.emplace_back([this, TimeoutMs] {
      const int64_t End = GetClockMs() + TimeoutMs;
      while (!App->Terminated() && GetClockMs() < End) SleepMs(10);
      if (!App->Terminated()) {
        TimedOut = true;
        App->Terminate();
      }
    });
  }
  TWinApplication* App = nullptr;
  std::vector<std::thread> Workers;
  std::atomic<bool> TimedOut{false};
};

TEST_F(WinApplicationTest, TheFirstPrivateMessageWakesTheApplication) {
  EXPECT_EQ(AppMessageId, 5120u);
  EXPECT_EQ(App->EventId, 1);
  wchar_t Name[64] = {};
  GetClassNameW(App->GetHandle(), Name, 64);
  EXPECT_EQ(FromWide(Name), u"TWinApplication");
  EXPECT_FALSE(IsWindowVisible(App->GetHandle()));
  App->SetTitle(u"Player");
  std::u16string Text;
  WndAPI->GetWindowText(Text, App->GetHandle());
  EXPECT_EQ(Text, u"Player");
  EXPECT_THROW(New<TWinApplication>(), EAssertionFailed);
}

struct TTraffic {
  std::atomic<int32_t> Posted{0};
  std::atomic<int32_t> SentHandled{0};
  std::atomic<int32_t> WrongThread{0};
  uint32_t MainThread = GetCurrentThreadId();
  void OnPosted(TRefObject*, int32_t, TRefObject* P) {
    if (GetCurrentThreadId() != MainThread) ++WrongThread;
    if (P) ++Posted;
  }
  void OnSent(TRefObject*, int32_t, TRefObject* P) {
    if (GetCurrentThreadId() != MainThread) ++WrongThread;
    static_cast<TTracked*>(P)->Tag = 1;  // marks it as dispatched
    ++SentHandled;
  }
};

TEST_F(WinApplicationTest, WorkersPostAndSendWhileRunPumps) {
  TTraffic T;
  const int32_t PostId = App->RegisterHandler(BindMethod<&TTraffic::OnPosted>(&T));
  const int32_t SendId = App->RegisterHandler(BindMethod<&TTraffic::OnSent>(&T));
  int32_t PostedFreed = 0;
  std::atomic<int32_t> SendsOk{0};
  std::atomic<int32_t> Finished{0};
  constexpr int32_t PerWorker = 100, SendsPerWorker = 10, WorkerCount = 3;
  for (int32_t W = 0; W < WorkerCount; ++W)
    Workers.emplace_back([&] {
      for (int32_t I = 0; I < PerWorker; ++I) {
        App->Post(PostId, New<TTracked>(&PostedFreed));
        if (I % (PerWorker / SendsPerWorker) == 0) {
          int32_t SentFreed = 0;
          RefPtr<TTracked> P = New<TTracked>(&SentFreed);
          App->Send(SendId, P.Get());
          // Back only after the dispatch, and the parameter is still the caller's.
          if (P->Tag == 1 && SentFreed == 0 && P->RefCount.load() == 1) ++SendsOk;
        }
      }
      if (++Finished == WorkerCount) App->Terminate();  // from a worker: ends Run
    });
  Watchdog(20000);
  App->Run();
  EXPECT_FALSE(TimedOut.load());
  EXPECT_TRUE(App->Terminated());
  EXPECT_TRUE(App->Finalized.load());
  EXPECT_EQ(T.Posted.load(), WorkerCount * PerWorker);
  EXPECT_EQ(PostedFreed, WorkerCount * PerWorker);
  EXPECT_EQ(T.SentHandled.load(), WorkerCount * SendsPerWorker);
  EXPECT_EQ(SendsOk.load(), WorkerCount * SendsPerWorker);
  EXPECT_EQ(T.WrongThread.load(), 0);
}

// The window calls as the system answers them at its quota of queued messages: every wake-up
// posted to the application's window is refused.
class TRefusingWndAPI : public TWndAPI {
public:
  bool PostMessage(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) override {
    if (Message == AppMessageId) return false;
    return TWndAPI::PostMessage(Window, Message, WParam, LParam);
  }
};

struct TNoCall {
  int32_t Calls = 0;
  void Call(TRefObject*, int32_t, TRefObject*) { ++Calls; }
};

TEST_F(WinApplicationTest, AWakeUpTheSystemRefusesDropsThePostAndReleasesTheSender) {
  TTraffic T;
  const int32_t PostId = App->RegisterHandler(BindMethod<&TTraffic::OnPosted>(&T));
  const int32_t SendId = App->RegisterHandler(BindMethod<&TTraffic::OnSent>(&T));
  TRefusingWndAPI Refusing;
  TWndAPI* const Saved = std::exchange(WndAPI, &Refusing);
  ScopeExit Restore([&] { WndAPI = Saved; });
  int32_t Freed = 0;
  // Taken back and freed at once instead of waiting in the queue until shutdown.
  EXPECT_FALSE(App->TryPost(PostId, New<TTracked>(&Freed)));
  EXPECT_EQ(Freed, 1);
  EXPECT_EQ(App->Head, nullptr);
  TNoCall C;
  EXPECT_EQ(TApplication::QueueCall(BindMethod<&TNoCall::Call>(&C), nullptr, 0, nullptr), nullptr);
  // A worker's send is taken back too, instead of waiting for a wake-up that never comes.
  int32_t SentFreed = 0;
  RefPtr<TTracked> P = New<TTracked>(&SentFreed);
  std::atomic<bool> Returned{false};
  Workers.emplace_back([&] {
    App->Send(SendId, P.Get());
    Returned = true;
  });
  for (int32_t I = 0; I < 300 && !Returned.load(); ++I) SleepMs(10);
  const bool ReturnedByItself = Returned.load();
  while (!Returned.load()) {  // a sender the fault left waiting is released here
    App->DispatchAllPosted();
    SleepMs(10);
  }
  Workers.back().join();
  Workers.pop_back();
  EXPECT_TRUE(ReturnedByItself);
  EXPECT_EQ(T.SentHandled.load(), 0);
  EXPECT_EQ(SentFreed, 0);  // the sender keeps its parameter
  EXPECT_EQ(P->RefCount.load(), 1);
  EXPECT_EQ(App->Head, nullptr);
  App->DispatchAllPosted();
  EXPECT_EQ(T.Posted.load(), 0);
  EXPECT_EQ(C.Calls, 0);
}

TEST_F(WinApplicationTest, WithoutItsWindowTheApplicationRefusesPostsInsteadOfStrandingThem) {
  TTraffic T;
  const int32_t PostId = App->RegisterHandler(BindMethod<&TTraffic::OnPosted>(&T));
  HWND const Window = std::exchange(App->Handle, nullptr);  // as before the window is made
  ScopeExit Restore([&] { App->Handle = Window; });
  int32_t Freed = 0;
  // A post to no window would land in this thread's own queue, where nobody dispatches it.
  EXPECT_FALSE(App->TryPost(PostId, New<TTracked>(&Freed)));
  EXPECT_EQ(Freed, 1);
  EXPECT_EQ(App->Head, nullptr);
  MSG Msg;
  EXPECT_FALSE(PeekMessageW(&Msg, nullptr, AppMessageId, AppMessageId, PM_REMOVE));
}

// A window of the application thread that answers what a worker sends it.
LRESULT CALLBACK SendProbeProc(HWND W, UINT M, WPARAM WP, LPARAM LP) {
  if (M == WM_APP + 7) return 42;
  return DefWindowProcW(W, M, WP, LP);
}

struct TSendDuringDrain {
  TWinApplication* App = nullptr;
  HWND Probe = nullptr;
  RefPtr<TTracked> Listener = New<TTracked>();
  std::thread Worker;
  std::atomic<bool> Answered{false};
  std::atomic<DWORD_PTR> Answer{0};
  void OnStop(TRefObject*, int32_t, TRefObject*) {
    App->AddListener(Listener.Get());
    // Like a Direct3D device leaving full screen at shutdown: the worker sends to a window of
    // the application thread and unregisters only once the send was answered.
    Worker = std::thread([this] {
      DWORD_PTR R = 0;
      Answered = SendMessageTimeoutW(Probe, WM_APP + 7, 0, 0, SMTO_NORMAL, 5000, &R) != 0;
      Answer = R;
      App->RemoveListener(Listener.Get());
    });
  }
};

TEST_F(WinApplicationTest, TheDrainAnswersWindowMessagesWhileItWaitsForListeners) {
  WNDCLASSW C = {};
  C.lpfnWndProc = &SendProbeProc;
  C.hInstance = GetModuleHandleW(nullptr);
  C.lpszClassName = L"SendProbe";
  RegisterClassW(&C);
  TSendDuringDrain D;
  D.App = App;
  D.Probe = CreateWindowExW(0, L"SendProbe", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                            nullptr);
  ASSERT_NE(D.Probe, nullptr);
  App->AddHandler(0, BindMethod<&TSendDuringDrain::OnStop>(&D));
  App->Terminate();
  const int64_t Start = GetClockMs();
  App->Run();
  D.Worker.join();
  EXPECT_TRUE(D.Answered.load());
  EXPECT_EQ(D.Answer.load(), 42u);
  EXPECT_LT(GetClockMs() - Start, 4000);  // not held until the worker's own time-out
  DestroyWindow(D.Probe);
  UnregisterClassW(L"SendProbe", GetModuleHandleW(nullptr));
}

struct TCalls {
  std::string Log;
  void Call(TRefObject*, int32_t Value, TRefObject*) {
    Log += std::to_string(Value) + ";";
    if (Value == 99) Application->Terminate();
  }
  void OnTerminate(TRefObject*) { Log += "T;"; }
  void OnStop(TRefObject* Sender, int32_t Id, TRefObject* P) {
    Log += "stop" + std::to_string(Id) + (Sender == Application && !P ? ";" : "?;");
  }
};

TEST_F(WinApplicationTest, QueuedCallReleasedBeforeItRunsNeverRunsAndFreesItsData) {
  TCalls C;
  int32_t Freed = 0;
  App->OnTerminate = BindMethod<&TCalls::OnTerminate>(&C);
  TCallHandle* Cancelled = TApplication::QueueCall(BindMethod<&TCalls::Call>(&C), nullptr, 1, New<TTracked>(&Freed));
  ASSERT_NE(Cancelled, nullptr);
  ASSERT_NE(TApplication::QueueCall(BindMethod<&TCalls::Call>(&C), nullptr, 2, New<TTracked>(&Freed)), nullptr);
  Release(Cancelled);
  EXPECT_EQ(Freed, 0);  // still queued
  Workers.emplace_back([&] {
    TApplication::QueueCall(BindMethod<&TCalls::Call>(&C), nullptr, 99, New<TTracked>(&Freed));
  });
  Watchdog(10000);
  App->Run();
  EXPECT_FALSE(TimedOut.load());
  // Terminate inside a call: OnTerminate once, Run still ends only on WM_QUIT.
  EXPECT_EQ(C.Log, "2;99;T;");
  // A call that ran before its QueueCall returned is dropped by that QueueCall, on the worker.
  for (std::thread& T : Workers) T.join();
  Workers.clear();
  EXPECT_EQ(Freed, 3);
  App->Terminate();
  EXPECT_EQ(C.Log, "2;99;T;");
}

struct TDrain {
  TWinApplication* App = nullptr;
  RefPtr<TTracked> Listener = New<TTracked>();
  int32_t* Freed = nullptr;
  int32_t PostId = 0;
  std::atomic<int32_t> Delivered{0};
  std::atomic<int32_t> StopCalls{0};
  std::atomic<bool> FinalisedWhenDelivered{false};
  std::thread Worker;
  void OnStop(TRefObject*, int32_t, TRefObject*) {
    ++StopCalls;
    App->AddListener(Listener.Get());
    // A listener that keeps the drain going while it posts from another thread.
    Worker = std::thread([this] {
      SleepMs(150);
      App->Post(PostId, New<TTracked>(Freed));
      for (int32_t I = 0; I < 500 && Delivered.load() == 0; ++I) SleepMs(10);
      App->Post(PostId, New<TTracked>(Freed));
      SleepMs(150);
      App->RemoveListener(Listener.Get());
    });
  }
  void OnPosted(TRefObject*, int32_t, TRefObject*) {
    ++Delivered;
    if (App->Finalized.load()) FinalisedWhenDelivered = true;
  }
};

TEST_F(WinApplicationTest, TheStoppingEventRunsOnceAndTheDrainDeliversUntilFinalised) {
  int32_t Freed = 0;
  TDrain D;
  D.App = App;
  D.Freed = &Freed;
  D.PostId = App->RegisterHandler(BindMethod<&TDrain::OnPosted>(&D));
  App->AddHandler(0, BindMethod<&TDrain::OnStop>(&D));
  App->Terminate();
  App->Run();
  D.Worker.join();
  EXPECT_EQ(D.StopCalls.load(), 1);
  EXPECT_EQ(D.Delivered.load(), 2);  // both posted while the drain waited on the listener
  EXPECT_FALSE(D.FinalisedWhenDelivered.load());
  EXPECT_EQ(Freed, 2);
  EXPECT_TRUE(App->Finalized.load());
  // After finalisation posts are refused: the data is freed at once, nothing runs.
  App->Post(D.PostId, New<TTracked>(&Freed));
  EXPECT_EQ(Freed, 3);
  std::thread Late([&] { App->Post(D.PostId, New<TTracked>(&Freed)); });
  Late.join();
  EXPECT_EQ(Freed, 4);
  App->DispatchAllPosted();
  EXPECT_EQ(D.Delivered.load(), 2);
  EXPECT_EQ(App->Head, nullptr);
}

struct TTimerUser {
  TTimerRec Rec;
  int32_t Calls = 0;
  int32_t Missed = 0;
  void OnTimer(TRefObject* Sender) {
    ++Calls;
    Missed += static_cast<TMultiTimerEvent*>(Sender)->Missed;
    if (Calls == 5) {
      Rec.Stop();  // from inside its own call
      Application->Terminate();
    }
  }
};

TEST_F(WinApplicationTest, TheSharedTimerTicksPeriodicallyAndStopsWithTheApplication) {
  TTimerUser U;
  U.Rec.OnTimer = BindMethod<&TTimerUser::OnTimer>(&U);
  U.Rec.Interval = 30;
  U.Rec.SetEnabled(true);
  ASSERT_NE(MultiTimer, nullptr);
  auto* Thread = dynamic_cast<TThreadTimer*>(MultiTimer->Timer.Get());
  ASSERT_NE(Thread, nullptr);
  EXPECT_EQ(Thread->Owner, App);
  Watchdog(10000);
  const int64_t Start = GetClockMs();
  App->Run();
  EXPECT_FALSE(TimedOut.load());
  EXPECT_EQ(U.Calls, 5);
  EXPECT_GE(GetClockMs() - Start, 5 * 30 - 30);
  // The stopping event ended the timer's worker.
  EXPECT_EQ(Thread->Monitor, nullptr);
  EXPECT_EQ(Thread->Owner, nullptr);
  Free(std::exchange(MultiTimer, nullptr));
}

class TOrderMonitor : public TAppPostMonitor {
public:
  std::string Log;
  uint32_t HandledOn = 0;
  TOrderMonitor() : TAppPostMonitor(true) {}
  void HandleMessage(int32_t MsgID, TRefObject*) override {
    Log += std::to_string(MsgID) + ";";
    HandledOn = GetCurrentThreadId();
    if (MsgID == 3) Application->Terminate();
  }
  void Execute() override {
    for (int32_t I = 1; I <= 3; ++I) Post(I, New<TTracked>());
  }
};

TEST_F(WinApplicationTest, APostMonitorsMessagesArriveInOrderOnTheApplicationThread) {
  RefPtr<TOrderMonitor> M = New<TOrderMonitor>();
  Watchdog(10000);
  App->Run();
  EXPECT_FALSE(TimedOut.load());
  EXPECT_EQ(M->Log, "1;2;3;");
  EXPECT_EQ(M->HandledOn, MainThreadId);
  M->Terminate();
  M->WaitFor();
  EXPECT_FALSE(M->Post(4, New<TTracked>()));
  EXPECT_EQ(AppPostman->Messages->Count, 0);
}

struct TThrowingHook {
  int32_t Calls = 0;
  void Hook(HWND, TMessageRec*, bool* Handled) {
    ++Calls;
    *Handled = true;
    throw Exception(u"handler failed on purpose");
  }
  void Stop(TRefObject*, int32_t, TRefObject*) { Application->Terminate(); }
};

TEST_F(WinApplicationTest, AnExceptionFromAMessageHandlerIsShownAndTheLoopGoesOn) {
  TThrowingHook H;
  const uint32_t Msg = HookManager->AllocMessageId();
  const uint32_t Ids[] = {Msg};
  HookManager->AddHook(App, Ids, BindMethod<&TThrowingHook::Hook>(&H));
  WndAPI->PostMessage(App->GetHandle(), Msg, 0, 0);
  ASSERT_NE(TApplication::QueueCall(BindMethod<&TThrowingHook::Stop>(&H), nullptr, 0, nullptr), nullptr);
  // Without a console the exception is shown in a message box: close it as a user would. The
  // box's own message loop may run the queued stop before the box is found, so the search goes
  // on until Run has returned, not only until the application is terminated.
  std::atomic<bool> Shown{false};
  std::atomic<bool> RunReturned{false};
  const size_t Closer = Workers.size();
  Workers.emplace_back([&] {
    for (int32_t I = 0; I < 1000 && !RunReturned.load(); ++I) {
      if (HWND Box = FindWindowW(L"#32770", L"Error")) {
        Shown = true;
        PostMessageW(Box, WM_COMMAND, IDOK, 0);
      }
      SleepMs(10);
    }
  });
  Watchdog(10000);
  App->Run();
  RunReturned = true;
  Workers[Closer].join();  // it uses this test's locals
  EXPECT_FALSE(TimedOut.load());
  EXPECT_EQ(H.Calls, 1);
  EXPECT_TRUE(Shown.load() || GetConsoleWindow() != nullptr);
  HookManager->RemoveHook(App, Ids, BindMethod<&TThrowingHook::Hook>(&H));
}

struct TClipboardLog {
  std::string Log;
  void OnChange(TRefObject* Sender) { Log += static_cast<TClipbrdNotifier*>(Sender) == First ? "1;" : "2;"; }
  TClipbrdNotifier* First = nullptr;
};

TEST_F(WinApplicationTest, ClipboardNotifiersAreToldOldestFirst) {
  TClipboardLog L;
  RefPtr<TClipbrdNotifier> N1 = New<TClipbrdNotifier>();
  RefPtr<TClipbrdNotifier> N2 = New<TClipbrdNotifier>();
  L.First = N1.Get();
  N1->OnChange = BindMethod<&TClipboardLog::OnChange>(&L);
  N2->OnChange = BindMethod<&TClipboardLog::OnChange>(&L);
  EXPECT_EQ(ClipboardNotifiers, N2.Get());
  WndAPI->SendMessage(App->GetHandle(), WM_CLIPBOARDUPDATE, 0, 0);
  EXPECT_EQ(L.Log, "1;2;");
  N1.Reset();
  EXPECT_EQ(ClipboardNotifiers, N2.Get());
  EXPECT_EQ(N2->Next, nullptr);
  N2.Reset();
  EXPECT_EQ(ClipboardNotifiers, nullptr);
}

std::atomic<int32_t> ProbeWheels{0};
LRESULT CALLBACK WheelProbeProc(HWND W, UINT M, WPARAM WP, LPARAM LP) {
  if (M == WM_MOUSEWHEEL) {
    ++ProbeWheels;
    return 0;
  }
  return DefWindowProcW(W, M, WP, LP);
}

struct TWheelHook {
  int32_t AppWheels = 0;
  void Hook(HWND, TMessageRec*, bool* Handled) {
    ++AppWheels;
    *Handled = true;
  }
  void Stop(TRefObject*, int32_t, TRefObject*) { Application->Terminate(); }
};

LPARAM PackPoint(int32_t X, int32_t Y) {
  return static_cast<LPARAM>((static_cast<uint32_t>(static_cast<uint16_t>(Y)) << 16) | static_cast<uint16_t>(X));
}

TEST_F(WinApplicationTest, WheelMessagesGoToTheWindowUnderTheMouseOfThisThread) {
  WNDCLASSW C = {};
  C.lpfnWndProc = &WheelProbeProc;
  C.hInstance = GetModuleHandleW(nullptr);
  C.lpszClassName = L"WheelProbe";
  RegisterClassW(&C);
  HWND Probe = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, L"WheelProbe", L"", WS_POPUP | WS_VISIBLE, 100, 100,
                               200, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(Probe, nullptr);
  TWheelHook H;
  const uint32_t Ids[] = {WM_MOUSEWHEEL};
  HookManager->AddHook(App, Ids, BindMethod<&TWheelHook::Hook>(&H));
  ProbeWheels = 0;
  const bool Over = WindowFromPoint(POINT{150, 150}) == Probe;
  WndAPI->PostMessage(App->GetHandle(), WM_MOUSEWHEEL, 120 << 16, PackPoint(150, 150));  // over the probe
  WndAPI->PostMessage(App->GetHandle(), WM_MOUSEWHEEL, 120 << 16, PackPoint(-30000, -30000));  // over nothing
  ASSERT_NE(TApplication::QueueCall(BindMethod<&TWheelHook::Stop>(&H), nullptr, 0, nullptr), nullptr);
  Watchdog(10000);
  App->Run();
  EXPECT_FALSE(TimedOut.load());
  if (Over) {
    EXPECT_EQ(ProbeWheels.load(), 1);
    EXPECT_EQ(H.AppWheels, 1);
  } else {
    ADD_FAILURE() << "the probe window is not under its own rectangle on this display";
  }
  HookManager->RemoveHook(App, Ids, BindMethod<&TWheelHook::Hook>(&H));
  DestroyWindow(Probe);
  UnregisterClassW(L"WheelProbe", GetModuleHandleW(nullptr));
}

}  // namespace winapplication_test
}  // namespace app
