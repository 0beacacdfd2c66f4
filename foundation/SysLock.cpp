// Lock handles and the handle forms of critical sections and events, over the primitives of
// the platform halves (win/SysLock.cpp, std/SysLock.cpp).
#include "foundation/SysLock.h"

#include <memory>
#include <mutex>
#include <vector>

#include "foundation/Lang.h"
#include "foundation/kxExceptions.h"
#include "foundation/kxThreads2.h"

namespace app {

namespace {

// Handles are created from constructors on any thread, so the list has a lock of its own.
constinit SpinLock HandlesLock;
constinit std::vector<TSysMutex*>* Handles = nullptr;
constinit bool SysLockInitialized = false;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Lock handles

void SysLockCreate(void*& Handle) {
  auto M = std::make_unique<TSysMutex>();
  std::lock_guard<SpinLock> Guard(HandlesLock);
  if (!Handles) {
    Handles = new std::vector<TSysMutex*>();
    Handles->reserve(16);
  }
  Handles->push_back(M.get());
  Handle = M.release();
}

void SysLockEnter(void* Handle) {
  APP_ASSERT(Handle != nullptr);
  // A mutex whose owner ended while holding it is entered all the same.
  APP_ASSERT(static_cast<TSysMutex*>(Handle)->Wait(WaitForever) != TSysWaitResult::Failed);
}

void SysLockLeave(void* Handle) { static_cast<TSysMutex*>(Handle)->Release(); }

bool SysLockShutdown() {
  // A thread still running may hold or wait for any of the handles.
  if (!EndThreadCom(5000)) return false;
  std::lock_guard<SpinLock> Guard(HandlesLock);
  if (Handles) {
    while (!Handles->empty()) {
      delete Handles->back();
      Handles->pop_back();
    }
    delete Handles;
    Handles = nullptr;
  }
  return true;
}

void Initialize_SysLock() {
  if (SysLockInitialized) return;
  SysLockInitialized = true;
  SysLockPlatform::RestrictLibrarySearch();
  RegisterModuleFinalizer(&Finalize_SysLock);
}

void Finalize_SysLock() {
  SysLockInitialized = false;
  SysLockShutdown();
}

// ---------------------------------------------------------------------------------------------
// Handle forms

void InitLock(void*& CS) { CS = new TSysCriticalSection(); }

void DoneLock(void*& CS) {
  delete static_cast<TSysCriticalSection*>(CS);
  CS = nullptr;
}

void EnterLock(void* CS) { static_cast<TSysCriticalSection*>(CS)->Enter(); }

void LeaveLock(void* CS) { static_cast<TSysCriticalSection*>(CS)->Leave(); }

void CreateSignal(void*& E) { E = new TSysEvent(false); }

void DestroySignal(void*& E) {
  delete static_cast<TSysEvent*>(E);
  E = nullptr;
}

void SetSignal(void* E) { static_cast<TSysEvent*>(E)->Set(); }

void ResetSignal(void* E) { static_cast<TSysEvent*>(E)->Reset(); }

bool WaitSignal(void* E, int32_t Timeout) {
  const uint32_t Ms = static_cast<uint32_t>(Timeout) > 0x7FFFFFFEu ? WaitForever : static_cast<uint32_t>(Timeout);
  return static_cast<TSysEvent*>(E)->Wait(Ms);
}

}  // namespace app
