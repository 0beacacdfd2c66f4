// Periodic work of the user interface: one shared timer (made by AppTimerFactory) drives the
// multi-timer, which serves any number of periodic events of different periods and counts
// missed periods instead of replaying them. Users embed a TTimerRec and switch it on and off.
#pragma once

#include <cstdint>

#include "foundation/Clock.h"
#include "foundation/SysObj.h"
#include "foundation/kvLists.h"
#include "winapp/kvApplication.h"

namespace app {

class TCustomTimer : public TRefObject {
  using inherited = TRefObject;

public:
  int32_t Interval = 0;  // ms
  bool Enabled = false;
  TNotifyEvent OnTimer;

  virtual void SetEnabled(bool Value);
  virtual void SetInterval(int32_t Value);
  virtual void SetOnTimer(TNotifyEvent Value);
  virtual void Changed() {}
  // Calls OnTimer when enabled and set.
  void Fire();

protected:
  void Dispose() override;
};

class TTimerEvent : public TRefObject {
  using inherited = TRefObject;
};

class TMultiTimerEvent : public TTimerEvent {
  using inherited = TTimerEvent;

public:
  int32_t Period = 0;   // ms
  int32_t Tag = 0;      // kept for the user, not read by the timer
  TNotifyEvent Method;  // Sender = this event
  int32_t Ticks = 0;    // periods elapsed so far
  int32_t Missed = 0;   // periods skipped at the last call
  int32_t UseCount = 0;
  uint32_t Start = 0;   // 32-bit clock values; compared by differences
  uint32_t Due = 0;
};

class TMultiTimer : public TRefObject {
  using inherited = TRefObject;

public:
  RefPtr<TCustomTimer> Timer;
  RefPtr<TList> TimerEvents;  // owns its TMultiTimerEvent items
  uint32_t NextDue = 0xFFFFFFFFu;

  TMultiTimer();

  TMultiTimerEvent* AddEvent(TNotifyEvent AMethod, int32_t Period, int32_t Tag);
  void RemoveEvent(TMultiTimerEvent* Event);
  // The shared timer's callback (application thread).
  void Tick(TRefObject* Sender);

protected:
  void Dispose() override;

private:
  // Drops one use; true when the event was taken out and freed.
  bool ReleaseUse(TMultiTimerEvent* Event);
};

// Embedded in its user; ActiveEvent is set while running.
struct TTimerRec {
  TMultiTimerEvent* ActiveEvent = nullptr;
  TNotifyEvent OnTimer;
  int32_t Interval = 0;  // ms
  int32_t Tag = 0;

  void SetEnabled(bool Value);
  void Stop();
  void Done() { Stop(); }
  bool IsActive() const { return ActiveEvent != nullptr; }
  // Both restart a running timer (the period starts again).
  void SetOnTimer(TNotifyEvent Value);
  void SetInterval(int32_t Value);
};

// Makes the shared timer; set by the platform's application start-up.
using TAppTimerFactory = RefPtr<TCustomTimer> (*)();
extern TAppTimerFactory AppTimerFactory;
// Created on first use.
extern TMultiTimer* MultiTimer;

// The 32-bit millisecond clock the timers compare by differences.
inline uint32_t TimerClock() { return static_cast<uint32_t>(GetClockMs()); }

// Null when Period <= 0 or AMethod is empty.
TMultiTimerEvent* AddMultiTimerEvent(TNotifyEvent AMethod, int32_t Period, int32_t Tag);

void Initialize_kvTimer2();
void Finalize_kvTimer2();

}  // namespace app
