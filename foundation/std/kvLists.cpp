// Standard-library twin of the lock and signal wrappers: a recursive mutex for the critical
// section, a mutex with a condition variable for the auto-reset event.
#include "foundation/kvLists.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace app {

namespace {

struct TSignalRec {
  std::mutex M;
  std::condition_variable CV;
  bool Signalled = false;
};

}  // namespace

void InitLock(void*& CS) { CS = new std::recursive_mutex(); }

void DoneLock(void*& CS) {
  delete static_cast<std::recursive_mutex*>(CS);
  CS = nullptr;
}

void EnterLock(void* CS) { static_cast<std::recursive_mutex*>(CS)->lock(); }

void LeaveLock(void* CS) { static_cast<std::recursive_mutex*>(CS)->unlock(); }

void CreateSignal(void*& E) { E = new TSignalRec(); }

void DestroySignal(void*& E) {
  delete static_cast<TSignalRec*>(E);
  E = nullptr;
}

void SetSignal(void* E) {
  auto* S = static_cast<TSignalRec*>(E);
  std::lock_guard<std::mutex> Guard(S->M);
  S->Signalled = true;
  // Auto reset wakes one waiter; notifying under the lock keeps the record alive for the call.
  S->CV.notify_one();
}

void ResetSignal(void* E) {
  auto* S = static_cast<TSignalRec*>(E);
  std::lock_guard<std::mutex> Guard(S->M);
  S->Signalled = false;
}

bool WaitSignal(void* E, int32_t Timeout) {
  auto* S = static_cast<TSignalRec*>(E);
  std::unique_lock<std::mutex> Lock(S->M);
  const auto Ready = [S] { return S->Signalled; };
  if (static_cast<uint32_t>(Timeout) > 0x7FFFFFFEu) {
    S->CV.wait(Lock, Ready);
  } else if (!S->CV.wait_for(Lock, std::chrono::milliseconds(Timeout), Ready)) {
    return false;
  }
  S->Signalled = false;
  return true;
}

}  // namespace app
