// The thread timer and its worker.
#include "winapp/kvThreadTimer.h"

#include "foundation/Clock.h"

namespace app {

// ---------------------------------------------------------------------------------------------
// TTimeMonitor

TTimeMonitor::TTimeMonitor() { WakeEvent = New<TEvent>(); }

void TTimeMonitor::Dispose() {
  inherited::Dispose();
  WakeEvent.Reset();
}

// A timeout and a wake-up take the same path, so a tick is told by its settings. After a pass that
// set Wait to 1000, a timeout finds the interval still 1000 and posts; a change to 250 wakes the
// worker, does not match, and only sets the next wait to 250.
void TTimeMonitor::Execute() {
  uint32_t Wait = WaitForever;
  bool WasRunning = false;
  do {
    WakeEvent->WaitFor(Wait);
    Enter();
    ScopeExit LeaveGuard([this] { Leave(); });
    // Changed sets the event and stores its settings under this same lock, so the reset loses no
    // change: this pass reads the new values below.
    WakeEvent->ResetEvent();
    // A wake caused by a change (running state or interval) is never a tick.
    if (WasRunning && MonitorEnabled && Wait == static_cast<uint32_t>(MonitorInterval) && PostMethod)
      PostMethod();
    WasRunning = MonitorEnabled;
    Wait = MonitorEnabled ? static_cast<uint32_t>(MonitorInterval) : WaitForever;
  } while (!Terminated);
}

// ---------------------------------------------------------------------------------------------
// TThreadTimer

TThreadTimer::TThreadTimer(TPostEventList* AOwner, int32_t AStopId, int32_t ATickId) {
  Interval = 1000;
  APP_ASSERT(AOwner != nullptr);
  StopId = AStopId;
  TickId = ATickId;
  if (TickId == -1) {
    TickId = AOwner->AllocEventId();
    OwnsTickId = true;
  }
  Owner = AOwner;
  Owner->AddHandler(TickId, BindMethod<&TThreadTimer::OnEvent>(this));
  if (StopId != -1) Owner->AddHandler(StopId, BindMethod<&TThreadTimer::OnEvent>(this));
}

void TThreadTimer::Changed() {
  if (!Owner) return;
  const bool ShouldRun = Enabled && Interval != 0;
  // A timer that was never switched on needs no worker.
  if (!ShouldRun && !Monitor) return;
  bool Created = false;
  if (!Monitor) {
    Monitor = New<TTimeMonitor>();
    Monitor->WakeEvent->ResetEvent();
    Monitor->PostMethod = BindMethod<&TThreadTimer::PostTick>(this);
    Created = true;
  }
  {
    ScopedEnter Guard(*Monitor);
    if (Monitor->MonitorEnabled != ShouldRun || (ShouldRun && Monitor->MonitorInterval != Interval))
      Monitor->WakeEvent->SetEvent();
    Monitor->MonitorEnabled = ShouldRun;
    Monitor->MonitorInterval = Interval;
  }
  // A new worker starts only now, with its settings stored and the event set, so its first endless
  // wait returns at once.
  if (Created) Monitor->StartThread(BindMethod<&TTimeMonitor::Execute>(Monitor.Get()), false);
}

// Runs on the worker, inside the monitor lock that Execute holds.
void TThreadTimer::PostTick() {
  // The unsigned difference survives the clock's wrap: from 0xFFFFFFF0 to 5 it is 21.
  const uint32_t Now = static_cast<uint32_t>(GetClockMs());
  // A tick the owner has not taken for over a second is given up on.
  if (static_cast<int32_t>(Now - LastPost) > 1000) TickPending = false;
  if (TickPending || !Owner) return;
  Owner->Post(TickId, RefPtr<TRefObject>(this));
  TickPending = true;
  LastPost = Now;
}

void TThreadTimer::OnEvent(TRefObject* Sender, int32_t Id, TRefObject* Data) {
  if (Sender != Owner) return;
  if (Id == TickId && Data == this) {
    // TickPending is cleared only after the callback, so ticks falling due meanwhile are dropped,
    // up to the one-second limit in PostTick.
    Fire();
    if (Monitor) {
      ScopedEnter Guard(*Monitor);
      TickPending = false;
    }
  } else if (StopId != -1 && Id == StopId) {
    Shutdown();
  }
}

void TThreadTimer::Shutdown() {
  if (Monitor) {
    // Terminate precedes the wake-up: a worker woken earlier could find Terminated still false and
    // go back to an endless wait.
    Monitor->Terminate();
    {
      ScopedEnter Guard(*Monitor);
      Monitor->PostMethod = {};
      Monitor->MonitorEnabled = false;
      Monitor->WakeEvent->SetEvent();
    }
    // Waited for outside the lock, which the worker needs to finish its last pass. Owner is
    // cleared only afterwards, since PostTick uses it.
    Monitor->WaitFor();
    Monitor.Reset();
  }
  if (Owner) {
    Owner->RemoveHandler(TickId, BindMethod<&TThreadTimer::OnEvent>(this));
    if (StopId != -1) Owner->RemoveHandler(StopId, BindMethod<&TThreadTimer::OnEvent>(this));
    if (OwnsTickId) Owner->ReleaseEventId(TickId);
    Owner = nullptr;
  }
}

void TThreadTimer::Dispose() {
  if (Enabled) SetEnabled(false);
  // The worker calls back into this object: it must be gone before the object is.
  Shutdown();
  inherited::Dispose();
}

RefPtr<TCustomTimer> CreateAppTimer() {
  APP_ASSERT(Application != nullptr);
  return New<TThreadTimer>(Application, 0, -1);
}

}  // namespace app
