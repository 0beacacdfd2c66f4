// The shared multi-timer and the timer records built on it.
#include "winapp/kvTimer2.h"

#include <limits>

namespace app {

constinit TAppTimerFactory AppTimerFactory = nullptr;
constinit TMultiTimer* MultiTimer = nullptr;

namespace {
constinit bool Timer2Initialized = false;
}

// ---------------------------------------------------------------------------------------------
// TCustomTimer

void TCustomTimer::SetEnabled(bool Value) {
  if (Value == Enabled) return;
  Enabled = Value;
  Changed();
}

void TCustomTimer::SetInterval(int32_t Value) {
  if (Value == Interval) return;
  Interval = Value;
  Changed();
}

void TCustomTimer::SetOnTimer(TNotifyEvent Value) {
  if (!Value && !OnTimer) return;
  OnTimer = Value;
  Changed();
}

void TCustomTimer::Fire() {
  if (Enabled && OnTimer) OnTimer(this);
}

void TCustomTimer::Dispose() {
  if (Enabled) SetEnabled(false);
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TMultiTimer

TMultiTimer::TMultiTimer() {
  APP_ASSERT(AppTimerFactory != nullptr);
  TimerEvents = New<TList>();
  Timer = AppTimerFactory();
  Timer->SetOnTimer(BindMethod<&TMultiTimer::Tick>(this));
}

void TMultiTimer::Dispose() {
  APP_ASSERT(!TimerEvents || TimerEvents->Count == 0);
  TimerEvents.Reset();
  if (Timer) Timer->SetOnTimer({});
  Timer.Reset();
  inherited::Dispose();
}

TMultiTimerEvent* TMultiTimer::AddEvent(TNotifyEvent AMethod, int32_t Period, int32_t Tag) {
  const uint32_t Now = TimerClock();
  RefPtr<TMultiTimerEvent> E = New<TMultiTimerEvent>();
  E->Method = AMethod;
  E->Period = Period;
  E->Tag = Tag;
  E->Start = Now;
  E->Due = Now + static_cast<uint32_t>(Period);
  E->UseCount = 1;
  TMultiTimerEvent* Raw = E.Get();
  APP_ASSERT(TimerEvents->Add(Raw) >= 0);
  E.Detach();  // the list owns it now
  if (Timer->Enabled && static_cast<int32_t>(Raw->Due - NextDue) >= 0) return Raw;
  Timer->SetInterval(Period);
  NextDue = Raw->Due;
  Timer->SetEnabled(true);
  return Raw;
}

bool TMultiTimer::ReleaseUse(TMultiTimerEvent* Event) {
  if (--Event->UseCount > 0) return false;
  TimerEvents->Remove(Event);
  if (TimerEvents->Count == 0) Timer->SetEnabled(false);
  Free(Event);
  return true;
}

void TMultiTimer::RemoveEvent(TMultiTimerEvent* Event) {
  if (Event) ReleaseUse(Event);
}

void TMultiTimer::Tick(TRefObject*) {
  const uint32_t Now = TimerClock();
  int32_t Shortest = std::numeric_limits<int32_t>::max();
  int32_t I = 0;
  while (I < TimerEvents->Count) {
    auto* E = static_cast<TMultiTimerEvent*>(TimerEvents->Get(I));
    ++E->UseCount;  // a callback that stops its own event does not free it under our feet
    int32_t Remaining = static_cast<int32_t>(E->Due - Now);
    if (Remaining < 1) {
      // Missed periods are counted, not replayed.
      const uint32_t Lag = Now - E->Due;
      const int32_t Count = static_cast<int32_t>(Lag / static_cast<uint32_t>(E->Period)) + 1;
      E->Due += static_cast<uint32_t>(Count) * static_cast<uint32_t>(E->Period);
      E->Missed = Count - 1;
      E->Ticks += Count;
      // Measured after the catch-up: before it, it would be 0 or less and stop the timer.
      Remaining = static_cast<int32_t>(E->Due - Now);
      try {
        if (E->Method) E->Method(E);
      } catch (...) {
        ReleaseUse(E);
        throw;
      }
    }
    if (Remaining < Shortest) Shortest = Remaining;
    // The callback may have removed other events, so the list is searched again.
    const int32_t J = TimerEvents->IndexOf(E);
    I = ReleaseUse(E) ? J : J + 1;
  }
  // The wait follows the next due time after every tick, both ways: an early wake-up leaves
  // only the time still missing, and once a fast event has gone the slower ones set the pace.
  if (TimerEvents->Count == 0) return;
  NextDue = Now + static_cast<uint32_t>(Shortest);
  Timer->SetInterval(Shortest);
}

// ---------------------------------------------------------------------------------------------
// TTimerRec and the global multi-timer

TMultiTimerEvent* AddMultiTimerEvent(TNotifyEvent AMethod, int32_t Period, int32_t Tag) {
  if (Period <= 0 || !AMethod) return nullptr;
  if (!MultiTimer) MultiTimer = New<TMultiTimer>().Detach();
  return MultiTimer->AddEvent(AMethod, Period, Tag);
}

void TTimerRec::SetEnabled(bool Value) {
  if (Value == IsActive()) return;
  if (!Value) {
    Stop();
    return;
  }
  if (OnTimer && Interval != 0) ActiveEvent = AddMultiTimerEvent(OnTimer, Interval, Tag);
}

void TTimerRec::Stop() {
  if (!ActiveEvent) return;
  APP_ASSERT(MultiTimer != nullptr);
  MultiTimer->RemoveEvent(std::exchange(ActiveEvent, nullptr));
}

void TTimerRec::SetOnTimer(TNotifyEvent Value) {
  OnTimer = Value;
  if (IsActive()) {
    Stop();
    SetEnabled(true);
  }
}

void TTimerRec::SetInterval(int32_t Value) {
  if (Value == Interval) return;
  Interval = Value;
  if (IsActive()) {
    Stop();
    SetEnabled(true);
  }
}

void Finalize_kvTimer2() {
  Free(std::exchange(MultiTimer, nullptr));
  Timer2Initialized = false;
}

void Initialize_kvTimer2() {
  if (Timer2Initialized) return;
  Timer2Initialized = true;
  RegisterModuleFinalizer(&Finalize_kvTimer2);
}

}  // namespace app
