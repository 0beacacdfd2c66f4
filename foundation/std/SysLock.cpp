// Standard-library twin of the locks. Mutexes carry an owner and a depth so that they are
// recursive like the system's, and a thread that ends while holding any of them abandons them
// (a thread-local list, emptied at thread exit), which is how a thread object learns of its
// thread's end. Events are a mutex with a condition variable.
#include "foundation/SysLock.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/Lang.h"

namespace app {

namespace {

struct TMutexRec {
  std::mutex M;
  std::condition_variable CV;
  std::thread::id Owner;
  int32_t Depth = 0;
  // Set when the owner ended holding it; reported to the next thread that takes it.
  bool AbandonPending = false;
};
using TMutexPtr = std::shared_ptr<TMutexRec>;

// The mutexes the current thread holds; what is still here when the thread ends is abandoned.
struct THeldMutexes {
  std::vector<TMutexPtr> Held;
  ~THeldMutexes() {
    for (const TMutexPtr& R : Held) {
      std::lock_guard<std::mutex> Guard(R->M);
      R->Owner = std::thread::id();
      R->Depth = 0;
      R->AbandonPending = true;
      R->CV.notify_all();
    }
  }
};
thread_local THeldMutexes HeldMutexes;

TMutexPtr& MutexOf(void* H) { return *static_cast<TMutexPtr*>(H); }

struct TEventRec {
  std::mutex M;
  std::condition_variable CV;
  bool Signalled = false;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// TSysMutex

TSysMutex::TSysMutex() : FHandle(new TMutexPtr(std::make_shared<TMutexRec>())) {}

TSysMutex::~TSysMutex() { delete static_cast<TMutexPtr*>(FHandle); }

TSysWaitResult TSysMutex::Wait(uint32_t Timeout) {
  const TMutexPtr R = MutexOf(FHandle);
  const std::thread::id Me = std::this_thread::get_id();
  std::unique_lock<std::mutex> Lock(R->M);
  if (R->Depth > 0 && R->Owner == Me) {
    ++R->Depth;
    return TSysWaitResult::Acquired;
  }
  const auto Free = [&R] { return R->Depth == 0; };
  if (Timeout == WaitForever)
    R->CV.wait(Lock, Free);
  else if (!R->CV.wait_for(Lock, std::chrono::milliseconds(Timeout), Free))
    return TSysWaitResult::Failed;
  R->Owner = Me;
  R->Depth = 1;
  HeldMutexes.Held.push_back(R);
  if (R->AbandonPending) {
    R->AbandonPending = false;
    return TSysWaitResult::Abandoned;
  }
  return TSysWaitResult::Acquired;
}

bool TSysMutex::Release() {
  const TMutexPtr R = MutexOf(FHandle);
  std::lock_guard<std::mutex> Guard(R->M);
  if (R->Depth == 0 || R->Owner != std::this_thread::get_id()) return false;
  if (--R->Depth == 0) {
    R->Owner = std::thread::id();
    auto& Held = HeldMutexes.Held;
    const auto It = std::find(Held.begin(), Held.end(), R);
    if (It != Held.end()) Held.erase(It);
    R->CV.notify_one();
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// TSysCriticalSection

TSysCriticalSection::TSysCriticalSection() : FHandle(new std::recursive_mutex()) {}

TSysCriticalSection::~TSysCriticalSection() { delete static_cast<std::recursive_mutex*>(FHandle); }

void TSysCriticalSection::Enter() { static_cast<std::recursive_mutex*>(FHandle)->lock(); }

void TSysCriticalSection::Leave() { static_cast<std::recursive_mutex*>(FHandle)->unlock(); }

// ---------------------------------------------------------------------------------------------
// TSysEvent

TSysEvent::TSysEvent(bool ManualReset) : FHandle(new TEventRec()), FManualReset(ManualReset) {}

TSysEvent::~TSysEvent() { delete static_cast<TEventRec*>(FHandle); }

bool TSysEvent::Set() {
  auto* E = static_cast<TEventRec*>(FHandle);
  std::lock_guard<std::mutex> Guard(E->M);
  E->Signalled = true;
  // An auto-reset event lets one waiter through. Notifying under the lock keeps the record
  // alive for the call.
  if (FManualReset)
    E->CV.notify_all();
  else
    E->CV.notify_one();
  return true;
}

bool TSysEvent::Reset() {
  auto* E = static_cast<TEventRec*>(FHandle);
  std::lock_guard<std::mutex> Guard(E->M);
  E->Signalled = false;
  return true;
}

bool TSysEvent::Wait(uint32_t Timeout) {
  auto* E = static_cast<TEventRec*>(FHandle);
  std::unique_lock<std::mutex> Lock(E->M);
  const auto Ready = [E] { return E->Signalled; };
  if (Timeout == WaitForever)
    E->CV.wait(Lock, Ready);
  else if (!E->CV.wait_for(Lock, std::chrono::milliseconds(Timeout), Ready))
    return false;
  if (!FManualReset) E->Signalled = false;
  return true;
}

// ---------------------------------------------------------------------------------------------

namespace SysLockPlatform {

void RestrictLibrarySearch() {}

}  // namespace SysLockPlatform

}  // namespace app
