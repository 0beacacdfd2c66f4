// The player's own threads. TQorThread: a thread with a message queue of its own
// (TThreadEventList) and a fixed run loop of passes; the engine (whose thread never starts)
// and the soundtrack threads derive from it. TKillThread: the destruction thread, which frees
// the objects that must not be freed on the user-interface thread, above all those that run
// threads of their own, giving each of those a bounded time to finish.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "foundation/SysObj.h"
#include "foundation/kvMonitors.h"
#include "foundation/kxThreads2.h"
#include "player/kvThreadEventList.h"

namespace app {

class TQorThread : public TThread {
  using inherited = TThread;

public:
  RefPtr<TThreadEventList> Events;
  std::atomic<bool> Running{false};  // written by the thread at its end, read by the owner
  std::atomic<bool> Failed{false};   // an exception ended the run loop

  TQorThread();

  // The run loop: ThreadBegin, Process until terminated, ThreadEnd. However the loop ends, the
  // event list is closed, so that no sender waits on a thread that no longer runs. An exception
  // out of a pass ends the loop: ThreadFailed on the thread, the failure reported
  // (ReportCurrentException: the log, and the program's report to the user), then Failed.
  void Execute() override;
  // Closes Events first, so no sender waits on a stopping thread.
  void Terminate() override;

  virtual void HandleEvent(TThreadEventList* Sender, int32_t Id, TRefObject* Data, bool& Handled);
  virtual void ThreadBegin() {}
  virtual void ThreadEnd() { Running = false; }
  // On the thread, after an exception ended its loop and its list was closed: what the owner's
  // work needs to be left in a state that goes on without the thread. Must not raise.
  virtual void ThreadFailed() {}
  // One pass of the owner's work loop.
  virtual void Process() = 0;
  virtual bool Start();
  // Terminates and waits for the thread without limit.
  virtual void Stop();

protected:
  void Dispose() override;
};

// Frees what it is handed on its own thread; a thread-like object gets WaitMs to finish and
// otherwise waits in WaitList, released by a later sweep once it finished. Terminated, the thread
// frees its queue, then waits for every object still running and frees it, and only then ends:
// its owner's wait for its end is a wait for all of them.
class TKillThread : public TActiveMonitor {
  using inherited = TActiveMonitor;

public:
  struct TKillItem {
    RefPtr<TRefObject> Obj;
    bool IsThread = false;
  };

  // Both inside the monitor.
  std::vector<TKillItem> KillQueue;
  std::vector<TKillItem> WaitList;  // thread-like objects that did not finish in time
  int32_t WaitMs = 0;
  int32_t QueuedThreads = 0;

  explicit TKillThread(int32_t AWaitMs);
  void AfterConstruction() override;

  // Hands Obj over to be freed on the kill thread; a TActiveMonitor gets WaitMs to finish.
  void AddThread(RefPtr<TRefObject> Obj);
  void AddObject(RefPtr<TRefObject> Obj);
  // Objects waiting in WaitList (for tests and the end report).
  int32_t WaitingCount();

protected:
  void Dispose() override;

private:
  void Append(RefPtr<TRefObject> Obj, bool IsThread);
  void Thread();
  void SweepWaitList();
  void Kill(TKillItem& Item);
};

}  // namespace app
