// Monitors, active monitors and post boxes.
#include "foundation/kvMonitors.h"

#include "foundation/Clock.h"

namespace app {

namespace {

constinit std::atomic<int32_t> ActiveCount{0};
constinit bool MonitorsInitialized = false;

}  // namespace

// ---------------------------------------------------------------------------------------------
// TMonitor

void TMonitor::Enter() {
  MonitorLock.Enter();
  try {
    ++EntryCount;
    // The lock is held exactly once by its owner, whatever the nesting.
    if (EntryCount > 1) MonitorLock.Leave();
    WakeEvent.Set();
  } catch (...) {
    if (--EntryCount == 0) MonitorLock.Leave();
    throw;
  }
}

void TMonitor::Leave() {
  if (--EntryCount == 0) MonitorLock.Leave();
}

void TMonitor::WaitUpTo(uint32_t MS) {
  WaitLock.Enter();
  WakeEvent.Reset();
  const int32_t Saved = EntryCount;
  EntryCount = 0;
  MonitorLock.Leave();
  ScopeExit Reenter([&] {
    WaitLock.Leave();
    MonitorLock.Enter();
    EntryCount = Saved;
    // Pass the wake-up on to the next waiter.
    WakeEvent.Set();
  });
  SleepMs(0);
  WakeEvent.Wait(MS);
}

void TMonitor::SleepUnlocked(uint32_t MS) {
  const int32_t Saved = EntryCount;
  EntryCount = 0;
  MonitorLock.Leave();
  SleepMs(MS);
  MonitorLock.Enter();
  EntryCount = Saved;
  WakeEvent.Set();
}

// ---------------------------------------------------------------------------------------------
// TActiveThread

void TActiveThread::Execute() {
  TActiveMonitor* M = Monitor;
  bool Inside = false;
  const auto Finish = [&] {
    if (!Inside) M->TMonitor::Enter();
    M->State = ams_Done;
    Monitor = nullptr;
    M->Leave();
    // May be the last reference: then the monitor, and with it this thread object, is
    // disposed here, on the worker thread. Nothing of this object is touched afterwards.
    Release(M);
  };
  try {
    if (M->State == ams_Starting) {
      M->TMonitor::Enter();
      M->State = ams_Running;
      Inside = true;
    }
    Proc();
  } catch (...) {
    Finish();
    throw;
  }
  Finish();
}

// ---------------------------------------------------------------------------------------------
// TActiveMonitor

void TActiveMonitor::Enter() {
  inherited::Enter();
  while (State == ams_Starting) Wait();
}

void TActiveMonitor::Terminate() {
  Enter();
  Terminated = true;
  Leave();
}

bool TActiveMonitor::StartThread(Method<void()> Proc, bool StartLocked) {
  APP_ASSERT(static_cast<bool>(Proc));
  if (Thread) return false;
  State = StartLocked ? ams_Starting : ams_Running;
  RefPtr<TActiveThread> T = New<TActiveThread>(u"ActiveThread:" + ClassName(), Proc);

  APP_ASSERT(T != nullptr);
  APP_ASSERT(RefCount.load() >= 1);
  bool Started = false;
  if (T->Proc) {
    T->Monitor = this;
    Thread = T;
    AddRef(this);
    Started = T->Start();
    if (!Started) {
      T->Monitor = nullptr;
      Thread.Reset();
      Release(this);
    }
  }
  if (!Started) {
    // Owners entering the monitor would otherwise wait for a worker that never comes.
    State = ams_NotStarted;
    T.Reset();
    return false;
  }
  ActiveCount.fetch_add(1);
  return true;
}

void TActiveMonitor::WaitFor() {
  ScopedEnter<TMonitor> Guard(*this);
  while (State == ams_Running) Wait();
}

void TActiveMonitor::WaitForThreadEnd() {
  WaitFor();
  // Thread is set once at the start and cleared only by Dispose, which the caller's reference holds off.
  if (RefPtr<TActiveThread> T = Thread) T->WaitFor();
}

bool TActiveMonitor::WaitForTimeout(int32_t MS) {
  if (MS == -1) {
    WaitFor();
    return true;
  }
  ScopedEnter<TMonitor> Guard(*this);
  const int64_t Start = GetClockMs();
  for (;;) {
    const int64_t Elapsed = GetClockMs() - Start;
    if (Elapsed >= MS || State != ams_Running) break;
    // Woken by every Enter, the worker's last one included: an ended worker is seen at once.
    WaitUpTo(static_cast<uint32_t>(MS - Elapsed));
  }
  return State != ams_Running;
}

void TActiveMonitor::Dispose() {
  inherited::Dispose();
  if (Thread) {
    APP_ASSERT(Thread->Monitor == nullptr);
    Thread.Reset();
    ActiveCount.fetch_sub(1);
  }
}

// ---------------------------------------------------------------------------------------------
// TPostBox

bool TPostBox::Post(int32_t MsgID, RefPtr<TRefObject> Data) {
  ScopedEnter<TMonitor> Guard(*this);
  bool Result = false;
  if (!Closed) Result = DoPost(MsgID, Data);
  // Refused: the data goes now, exactly once.
  if (!Result) Data.Reset();
  return Result;
}

void TPostBox::Close() {
  ScopedEnter<TMonitor> Guard(*this);
  if (!Closed) {
    Closed = true;
    DoClose();
  }
}

// ---------------------------------------------------------------------------------------------

int32_t ActiveMonitorCount() { return ActiveCount.load(); }

int32_t WaitForActiveThreads(uint32_t TimeoutMS) {
  const int64_t Start = GetClockMs();
  while (ActiveCount.load() != 0 && GetClockMs() - Start < int64_t(TimeoutMS)) SleepMs(10);
  return ActiveCount.load();
}

void Initialize_kvMonitors() {
  // Dependencies first, every time: a module finalised in between starts again.
  Initialize_kxThreads2();
  if (MonitorsInitialized) return;
  MonitorsInitialized = true;
  RegisterModuleFinalizer(&Finalize_kvMonitors);
}

void Finalize_kvMonitors() {
  MonitorsInitialized = false;
  WaitForActiveThreads(10000);
}

}  // namespace app
