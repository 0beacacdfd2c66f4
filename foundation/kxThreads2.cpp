// Threads and wait objects: the logic over the locks of SysLock and the threads of
// ThreadsPlatform, and COM for each thread.
#include "foundation/kxThreads2.h"

#include <utility>

#include "foundation/Clock.h"

namespace app {

using namespace ThreadsPlatform;

namespace {

constinit bool Threads2Initialized = false;
constinit bool MainComStarted = false;
constinit std::atomic<bool> ShuttingDown{false};
constinit std::atomic<int32_t> ComThreads{0};
// Per thread, one bit per open ThreadComInit (innermost lowest): whether its start took. Only a
// start that took is paired with an end; one that failed (the thread was in another apartment
// already) must not end COM under its owner.
thread_local uint64_t ComStarts = 0;
thread_local int32_t ComDepth = 0;

}  // namespace

bool IsMainThread() { return ThreadsPlatform::IsMainThread(); }

// ---------------------------------------------------------------------------------------------
// COM for each thread

bool ThreadComInit() {
  if (ShuttingDown.load()) return false;
  const bool Took = StartCom();
  if (ComDepth < 64) ComStarts = (ComStarts << 1) | (Took ? 1u : 0u);
  ++ComDepth;
  ComThreads.fetch_add(1);
  return true;
}

int32_t ThreadComDone() {
  if (ComDepth > 0) {
    --ComDepth;
    const bool Took = ComDepth >= 64 || (ComStarts & 1u) != 0;
    if (ComDepth < 64) ComStarts >>= 1;
    if (Took) EndCom();
  }
  return ComThreads.fetch_sub(1) - 1;
}

int32_t ThreadsUsingCom() { return ComThreads.load(); }

bool EndThreadCom(uint32_t TimeoutMs) {
  ShuttingDown.store(true);
  const int64_t Begin = GetClockMs();
  while (ComThreads.load() > 0) {
    SleepMs(0);
    if (GetClockMs() - Begin > int64_t(TimeoutMs)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// TMutex

bool TMutex::WaitFor(uint32_t Timeout, bool& AbandonedOut) {
  if (Abandoned) {
    AbandonedOut = true;
    return false;
  }
  bool Result = false;
  bool Acquired = false;
  switch (FMutex.Wait(Timeout)) {
    case TSysWaitResult::Acquired:
      Result = true;
      Acquired = true;
      break;
    case TSysWaitResult::Abandoned:
      Abandoned = true;
      Acquired = true;
      break;
    case TSysWaitResult::Failed:
      break;
  }
  // An abandoned mutex is never kept: its owner is gone and the flag says so from now on.
  if (Abandoned && Acquired) {
    FMutex.Release();
    Result = false;
  }
  AbandonedOut = Abandoned;
  return Result;
}

// ---------------------------------------------------------------------------------------------
// TSafeCriticalSection

void TSafeCriticalSection::Enter() {
  switch (FMutex.Wait(WaitForever)) {
    case TSysWaitResult::Acquired:
      break;
    case TSysWaitResult::Abandoned:
      Abandoned = true;
      break;
    case TSysWaitResult::Failed:
      APP_ASSERT(false, u"Error: TSafeCriticalSection.Enter");
  }
}

// ---------------------------------------------------------------------------------------------
// TThread

bool TThread::Start() {
  if (IsAlive()) return false;
  RunningMutex = New<TMutex>();
  if (Handle) CloseThreadHandle(std::exchange(Handle, nullptr));
  Terminated = false;
  FEnded = false;
  StartedEvent = New<TEvent>();
  FComCounted = std::make_shared<std::atomic<bool>>(false);
  Handle = StartThreadHandle(this);
  if (!Handle) {
    // Without a thread nobody will take the mutex or signal the event; leaving them would make
    // the object look alive and its disposal wait for a start that never comes.
    RunningMutex.Reset();
    StartedEvent.Reset();
    return false;
  }
  return true;
}

void TThread::EndWithoutRunning() {
  FEnded = true;
  StartedEvent->SetEvent();
}

uint32_t TThread::ThreadProc(TThread* Thread) {
  if (!ThreadComInit()) {
    // Shutdown has begun: no work any more, but the owner must not wait for a start.
    Thread->EndWithoutRunning();
    return 0;
  }
  // Kept here, since Thread may be gone once Execute returns.
  const std::shared_ptr<std::atomic<bool>> ComCounted = Thread->FComCounted;
  ComCounted->store(true);
  uint32_t Code = 0;
  try {
    bool Abandoned = false;
    if (!Thread->RunningMutex->Wait(Abandoned)) {
      Thread->EndWithoutRunning();
      throw EMutexTakeOwnershipError();
    }
    Thread->StartedEvent->SetEvent();
    // The mutex is never released: the system abandons it when this thread ends, and that
    // is how every waiter learns of the end. Thread may be gone once Execute returns.
    Thread->Execute();
  } catch (...) {
    ReportCurrentException();
    Code = 1;
  }
  if (ComCounted->exchange(false)) ThreadComDone();
  return Code;
}

bool TThread::IsAlive() {
  if (!RunningMutex || FEnded) return false;
  bool Abandoned = false;
  if (RunningMutex->WaitFor(0, Abandoned)) {
    // Free: the thread has not taken it yet.
    RunningMutex->Leave();
    return true;
  }
  return !Abandoned;
}

bool TThread::WaitForTimeout(uint32_t Timeout) {
  if (StartedEvent && !StartedEvent->WaitFor(Timeout)) return false;
  if (!RunningMutex || FEnded) return true;
  bool Abandoned = false;
  if (RunningMutex->WaitFor(Timeout, Abandoned)) {
    // Free after the start: the thread never took it. A wait keeps nothing it took, or the
    // thread object would look alive to every later test.
    RunningMutex->Leave();
    return true;
  }
  return Abandoned;
}

void TThread::Kill() {
  if (!IsAlive()) return;
  KillThreadHandle(Handle);
  if (FComCounted && FComCounted->exchange(false)) ComThreads.fetch_sub(1);
  // The thread is gone, perhaps before it took its mutex or signalled its start.
  FEnded = true;
  if (StartedEvent) StartedEvent->SetEvent();
  WaitFor();
}

void TThread::Dispose() {
  Terminate();
  if (!WaitForTimeout(3000)) Kill();
  if (Handle) CloseThreadHandle(std::exchange(Handle, nullptr));
  RunningMutex.Reset();
  StartedEvent.Reset();
  inherited::Dispose();
}

void Initialize_kxThreads2() {
  // Dependencies first, every time: a module finalised in between starts again.
  Initialize_SysLock();
  Initialize_Clock();
  if (Threads2Initialized) return;
  Threads2Initialized = true;
  ShuttingDown.store(false);
  RecordMainThread();
  MainComStarted = StartCom();
  RegisterModuleFinalizer(&Finalize_kxThreads2);
}

void Finalize_kxThreads2() {
  Threads2Initialized = false;
  // The lock module's end closes its handles only once these threads are gone; the process ends
  // whether they are or not.
  static_cast<void>(EndThreadCom(5000));
  if (std::exchange(MainComStarted, false)) EndCom();
}

}  // namespace app
