// Threads and wait objects as small reference-counted classes over the primitives of SysLock:
// critical section, manual-reset event, a mutex that remembers abandonment, a lock that
// survives a dead owner, an atomic counter, and TThread, which learns of its thread's end
// through a mutex the thread holds for its whole life (the system abandons it when the thread
// ends), or, for a thread that never took that mutex (refused at shutdown, killed early),
// through an explicit record. Also COM for each thread (the main thread's from the module's
// start) and the shutdown that refuses new threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/Lang.h"
#include "foundation/SysLock.h"
#include "foundation/SysObj.h"
#include "foundation/kxExceptions.h"

namespace app {

// The base of the thread failures.
class EThreadError : public TCommonException {
  using TCommonException::TCommonException;
};

// Raised inside a new thread that cannot take its own running mutex.
class EMutexTakeOwnershipError : public EThreadError {
  using EThreadError::EThreadError;
};

// True on the thread that started the module.
bool IsMainThread();

// A recursive lock, shareable between owners by counted references.
class TCriticalSection : public TRefObject {
  using inherited = TRefObject;

public:
  void Enter() { FLock.Enter(); }
  void Leave() { FLock.Leave(); }

private:
  TSysCriticalSection FLock;
};

// Unnamed, manual reset, created not signalled.
class TEvent : public TRefObject {
  using inherited = TRefObject;

public:
  bool SetEvent() { return FEvent.Set(); }
  bool ResetEvent() { return FEvent.Reset(); }
  // True when the event is signalled within Timeout ms (WaitForever: no limit).
  bool WaitFor(uint32_t Timeout) { return FEvent.Wait(Timeout); }
  // The system's event object, for a wait on it together with other things (window messages).
  void* GetHandle() const { return FEvent.GetHandle(); }

private:
  TSysEvent FEvent{true};
};

// Unnamed, not owned at creation, recursive for its owner. Once a wait has found it
// abandoned (its owner ended without releasing it), every later wait fails at once.
class TMutex : public TRefObject {
  using inherited = TRefObject;

public:
  std::atomic<bool> Abandoned{false};

  // True when acquired within Timeout ms; an abandoned mutex gives false with Abandoned true.
  bool WaitFor(uint32_t Timeout, bool& AbandonedOut);
  bool Wait(bool& AbandonedOut) { return WaitFor(WaitForever, AbandonedOut); }
  bool Leave() { return FMutex.Release(); }

private:
  TSysMutex FMutex;
};

// A recursive lock over a mutex; a dead owner's abandoned mutex counts as entered.
class TSafeCriticalSection : public TRefObject {
  using inherited = TRefObject;

public:
  std::atomic<bool> Abandoned{false};

  void Enter();
  void Leave() { FMutex.Release(); }

private:
  TSysMutex FMutex;
};

class TInterlockedCounter : public TRefObject {
  using inherited = TRefObject;

public:
  std::atomic<int32_t> Value{0};

  explicit TInterlockedCounter(int32_t Initial = 0) : Value(Initial) {}
  // The new value.
  int32_t Increment() { return Value.fetch_add(1) + 1; }
};

// A thread object: created not started; Start runs Execute on a new thread, which polls
// Terminated. It can be started again once its thread has ended.
class TThread : public TRefObject {
  using inherited = TRefObject;

public:
  RefPtr<TMutex> RunningMutex;  // new for every start; held by the thread while it lives
  void* Handle = nullptr;       // the thread handle
  std::atomic<bool> Terminated{false};
  RefPtr<TEvent> StartedEvent;  // new for every start
  std::u16string Name;

  explicit TThread(std::u16string AName) : Name(std::move(AName)) {}

  virtual void Execute() = 0;
  virtual void Terminate() { Terminated = true; }

  // False while the thread is alive; true when a new thread was started.
  [[nodiscard]] bool Start();
  bool IsAlive();
  void WaitFor() { static_cast<void>(WaitForTimeout(WaitForever)); }  // ends, or waits for ever
  // True when the thread has ended (or was never started); false when it did not start, or
  // did not end, within Timeout ms.
  [[nodiscard]] bool WaitForTimeout(uint32_t Timeout);
  // Ends a live thread by force with a beep (Windows); elsewhere an assertion failure.
  void Kill();

  // The body of every thread: returns the exit code. Touches the object only until Execute
  // returns, because Execute may drop the last reference to it.
  static uint32_t ThreadProc(TThread* Thread);

protected:
  // Terminates, waits 3000 ms for the start and 3000 ms for the end, kills when that fails.
  void Dispose() override;

private:
  // The end of a thread that RunningMutex cannot tell (it never took it, or was killed);
  // cleared by every start.
  std::atomic<bool> FEnded{false};
  // Whether this start's thread still counts among the threads using COM. Whichever comes first,
  // the thread's own end or Kill, clears it and takes the thread off the count: a killed thread
  // never ends its COM, and shutdown would wait for it in vain. Shared, because the thread may
  // outlive this object.
  std::shared_ptr<std::atomic<bool>> FComCounted;

  // On the new thread, for a start that runs no Execute: records the end, then lets the owner
  // go on. The object may be gone as soon as the start is signalled.
  void EndWithoutRunning();
};

// Starts COM for the calling thread (every TThread does); false once shutdown has begun, and
// such a thread runs no work.
bool ThreadComInit();
// Ends COM for the calling thread; returns the number of threads still using it.
int32_t ThreadComDone();
// The number of open ThreadComInit calls: threads that use COM (and nested starts).
int32_t ThreadsUsingCom();
// Shutdown: refuses COM to new threads from now on and waits up to TimeoutMs for the threads
// using it to end. False when some are still running.
[[nodiscard]] bool EndThreadCom(uint32_t TimeoutMs);

// The start remembers the main thread, starts COM on it and lets threads start again after a
// shutdown.
void Initialize_kxThreads2();
void Finalize_kxThreads2();

// ---------------------------------------------------------------------------------------------
// The operating system's threads (Windows: win/kxThreads2.cpp; the standard-library twin:
// std/kxThreads2.cpp).
namespace ThreadsPlatform {

// Starts a thread running TThread::ThreadProc(Thread); null when none could be started.
void* StartThreadHandle(TThread* Thread);
// Releases the handle of a thread that has ended (or is the calling thread, about to end).
void CloseThreadHandle(void* H);
// Ends the thread by force and beeps.
void KillThreadHandle(void* H);

void RecordMainThread();
bool IsMainThread();

// COM for the calling thread: true when this start took (a thread already in another
// apartment refuses it, and such a start must not be ended). The standard-library twin has no
// COM and answers false.
bool StartCom();
void EndCom();

}  // namespace ThreadsPlatform

}  // namespace app
