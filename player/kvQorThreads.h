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

  TQorThread();

  // The run loop: ThreadBegin, Process until terminated, ThreadEnd (also after an exception).
  void Execute() override;
  // Closes Events first, so no sender waits on a stopping thread.
  void Terminate() override;

  virtual void HandleEvent(TThreadEventList* Sender, int32_t Id, TRefObject* Data, bool& Handled);
  virtual void ThreadBegin() {}
  virtual void ThreadEnd() { Running = false; }
  // One pass of the owner's work loop.
  virtual void Process() = 0;
  virtual bool Start();
  // Terminates and waits for the thread without limit.
  virtual void Stop();

protected:
  void Dispose() override;
};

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
