// Threads and wait objects: the logic over the operating-system objects of ThreadsPlatform.
#include "foundation/kxThreads2.h"

#include "foundation/SysLock.h"
#include "foundation/kvLists.h"

namespace app {

using namespace ThreadsPlatform;

namespace {
constinit bool Threads2Initialized = false;
}  // namespace

bool IsMainThread() { return ThreadsPlatform::IsMainThread(); }

// ---------------------------------------------------------------------------------------------
// TCriticalSection

TCriticalSection::TCriticalSection() { InitLock(FHandle); }

void TCriticalSection::Enter() { EnterLock(FHandle); }

void TCriticalSection::Leave() { LeaveLock(FHandle); }

void TCriticalSection::Dispose() {
  inherited::Dispose();
  DoneLock(FHandle);
}

// ---------------------------------------------------------------------------------------------
// TEvent

TEvent::TEvent() : FHandle(CreateEventHandle()) {}

bool TEvent::SetEvent() { return SetEventHandle(FHandle); }

bool TEvent::ResetEvent() { return ResetEventHandle(FHandle); }

bool TEvent::WaitFor(uint32_t Timeout) { return WaitEventHandle(FHandle, Timeout); }

void TEvent::Dispose() {
  CloseEventHandle(std::exchange(FHandle, nullptr));
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TMutex

TMutex::TMutex() : FHandle(CreateMutexHandle()) {}

bool TMutex::WaitFor(uint32_t Timeout, bool& AbandonedOut) {
  if (Abandoned) {
    AbandonedOut = true;
    return false;
  }
  bool Result = false;
  bool Acquired = false;
  switch (WaitMutexHandle(FHandle, Timeout)) {
    case TWaitResult::Acquired:
      Result = true;
      Acquired = true;
      break;
    case TWaitResult::Abandoned:
      Abandoned = true;
      Acquired = true;
      break;
    case TWaitResult::Failed:
      break;
  }
  // An abandoned mutex is never kept: its owner is gone and the flag says so from now on.
  if (Abandoned && Acquired) {
    ReleaseMutexHandle(FHandle);
    Result = false;
  }
  AbandonedOut = Abandoned;
  return Result;
}

bool TMutex::Leave() { return ReleaseMutexHandle(FHandle); }

void TMutex::Dispose() {
  CloseMutexHandle(std::exchange(FHandle, nullptr));
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TSafeCriticalSection

TSafeCriticalSection::TSafeCriticalSection() : FHandle(CreateMutexHandle()) {}

void TSafeCriticalSection::Enter() {
  switch (WaitMutexHandle(FHandle, WaitForever)) {
    case TWaitResult::Acquired:
      break;
    case TWaitResult::Abandoned:
      Abandoned = true;
      break;
    case TWaitResult::Failed:
      APP_ASSERT(false, u"Error: TSafeCriticalSection.Enter");
  }
}

void TSafeCriticalSection::Leave() { ReleaseMutexHandle(FHandle); }

void TSafeCriticalSection::Dispose() {
  CloseMutexHandle(std::exchange(FHandle, nullptr));
  inherited::Dispose();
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
  ThreadComDone();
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
  if (Threads2Initialized) return;
  Threads2Initialized = true;
  RecordMainThread();
}

}  // namespace app
