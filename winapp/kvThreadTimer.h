// The thread timer: a small worker waits for the interval and posts a tick event into an event
// list (the application queue), where the timer fires on the owner thread. At most one tick
// waits in the queue, unless the owner thread has not taken it for over a second.
#pragma once

#include <cstdint>

#include "foundation/kvMonitors.h"
#include "foundation/kxThreads2.h"
#include "winapp/kvEventList.h"
#include "winapp/kvTimer2.h"

namespace app {

class TTimeMonitor : public TActiveMonitor {
  using inherited = TActiveMonitor;

public:
  RefPtr<TEvent> WakeEvent;  // manual reset: a change or the end of the timer
  Method<void()> PostMethod;  // called by the worker under the monitor lock
  bool MonitorEnabled = false;
  int32_t MonitorInterval = 0;

  TTimeMonitor();
  // The worker's procedure.
  void Execute();

protected:
  void Dispose() override;
};

class TThreadTimer : public TCustomTimer {
  using inherited = TCustomTimer;

public:
  RefPtr<TTimeMonitor> Monitor;    // created on first enable
  TPostEventList* Owner = nullptr;  // receives the ticks; not owned
  int32_t TickId = -1;
  int32_t StopId = -1;              // -1 = none
  bool TickPending = false;         // under the monitor lock
  uint32_t LastPost = 0;
  bool OwnsTickId = false;

  // ATickId -1 takes a new id from AOwner; AStopId -1 = no stop event.
  TThreadTimer(TPostEventList* AOwner, int32_t AStopId, int32_t ATickId);

  void Changed() override;

protected:
  void Dispose() override;

private:
  void PostTick();
  void OnEvent(TRefObject* Sender, int32_t Id, TRefObject* Data);
  // Ends the worker and leaves the owner list.
  void Shutdown();
};

// The application's shared timer: ticks on Application, stopped by the stopping event (id 0).
RefPtr<TCustomTimer> CreateAppTimer();

}  // namespace app
