// The shape of the system's worker threads: TMonitor (a recursive lock with a wait for
// wake-up), TActiveMonitor (a monitor owning one worker thread, with a state machine its
// owners wait on) and TPostBox (a monitor that takes posted messages and owns their data).
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/Lang.h"
#include "foundation/SysLock.h"
#include "foundation/SysObj.h"
#include "foundation/kxThreads2.h"

namespace app {

// A recursive lock held once by its owner however deep the nesting; every Enter sets the
// wake event, so a thread in Wait re-checks its condition after any other thread entered.
class TMonitor : public TRefObject {
  using inherited = TRefObject;

public:
  TSysEvent WakeEvent{false};      // auto reset
  TSysCriticalSection MonitorLock;  // the monitor's one lock
  TSysCriticalSection WaitLock;     // lets one thread at a time wait for a wake-up
  int32_t EntryCount = 0;           // nesting depth of the owning thread

  virtual void Enter();
  void Leave();
  // Inside the monitor: gives it up, waits for another thread's Enter, takes it back.
  void Wait() { WaitUpTo(WaitForever); }
  // As Wait, but takes the monitor back after MS ms at the latest (WaitForever: no limit).
  void WaitUpTo(uint32_t MS);
  // Inside the monitor: sleeps MS with the monitor given up, then takes it back.
  void SleepUnlocked(uint32_t MS);
};

class TActiveMonitor;

// The worker thread of a TActiveMonitor.
class TActiveThread : public TThread {
  using inherited = TThread;

public:
  TActiveMonitor* Monitor = nullptr;  // referenced from the start until the procedure returned
  Method<void()> Proc;

  TActiveThread(std::u16string AName, Method<void()> AProc) : TThread(std::move(AName)), Proc(AProc) {}

  void Execute() override;
};

// States of TActiveMonitor.
inline constexpr uint8_t ams_NotStarted = 0;
inline constexpr uint8_t ams_Starting = 1;  // started locked: the worker is to take the monitor
inline constexpr uint8_t ams_Running = 2;
inline constexpr uint8_t ams_Done = 3;

// A monitor with one worker thread running a procedure of its own. The worker holds a
// reference to the monitor while the procedure runs, so owners may drop it at any time.
class TActiveMonitor : public TMonitor {
  using inherited = TMonitor;

public:
  RefPtr<TActiveThread> Thread;
  std::atomic<uint8_t> State{ams_NotStarted};
  std::atomic<bool> Terminated{false};

  // Also waits while a locked start has not yet let the worker in.
  void Enter() override;
  virtual void Terminate();

  // Starts the worker (once in the monitor's life). StartLocked: the worker takes the monitor
  // before Proc runs and keeps it during Proc, except inside Wait and SleepUnlocked.
  bool StartThread(Method<void()> Proc, bool StartLocked);
  // Waits until the procedure has returned.
  void WaitFor();
  // True when the procedure returned within MS ms (returns as soon as it has); -1 waits
  // without limit.
  bool WaitForTimeout(int32_t MS);
  // Waits until the worker thread itself has ended: past WaitFor, the worker still lets go of
  // its reference to the monitor, so a caller holding one may then be the one that frees it.
  void WaitForThreadEnd();

protected:
  void Dispose() override;
};

// A monitor that takes messages and hands them to an overridable delivery. From Post on, the
// box owns the data: what it refuses is released on the spot.
class TPostBox : public TMonitor {
  using inherited = TMonitor;

public:
  bool Closed = false;  // read and written inside the monitor

  bool Post(int32_t MsgID, RefPtr<TRefObject> Data);
  void Close();

protected:
  // Takes Data over (moving from it) when it accepts the message; leaves it when it refuses.
  virtual bool DoPost(int32_t MsgID, RefPtr<TRefObject>& Data) = 0;
  virtual void DoClose() {}
  virtual bool DoSend(int32_t MsgID, RefPtr<TRefObject> Data) = 0;
};

// Polls every 10 ms until no active monitor has a worker thread or TimeoutMS have passed;
// the number of those still running.
int32_t WaitForActiveThreads(uint32_t TimeoutMS);
// Active monitors that have a worker thread.
int32_t ActiveMonitorCount();

void Initialize_kvMonitors();
void Finalize_kvMonitors();

}  // namespace app
