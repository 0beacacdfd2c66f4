// Windows half of the lock and signal wrappers: Win32 critical sections and auto-reset events.
#include "foundation/kvLists.h"

#include "foundation/kxExceptions.h"
#include "foundation/win/WinApi.h"

namespace app {

// Wraps critical sections and events behind untyped pointers that the caller keeps. InitLock or
// CreateSignal must come before any other use; DoneLock and DestroySignal free the object, null
// the pointer and accept null.
void InitLock(void*& CS) {
  auto* P = new CRITICAL_SECTION;
  InitializeCriticalSection(P);
  CS = P;
}

void DoneLock(void*& CS) {
  auto* P = static_cast<CRITICAL_SECTION*>(CS);
  if (P) {
    DeleteCriticalSection(P);
    delete P;
  }
  CS = nullptr;
}

void EnterLock(void* CS) { EnterCriticalSection(static_cast<CRITICAL_SECTION*>(CS)); }

void LeaveLock(void* CS) { LeaveCriticalSection(static_cast<CRITICAL_SECTION*>(CS)); }

void CreateSignal(void*& E) {
  E = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!E) RaiseLastError();
}

void DestroySignal(void*& E) {
  if (E) CloseHandle(static_cast<HANDLE>(E));
  E = nullptr;
}

void SetSignal(void* E) { ::SetEvent(static_cast<HANDLE>(E)); }

void ResetSignal(void* E) { ::ResetEvent(static_cast<HANDLE>(E)); }

bool WaitSignal(void* E, int32_t Timeout) {
  // The unsigned cast turns negative timeouts into huge values, so -1 waits forever, as does
  // 0x7FFFFFFF; 0 only polls.
  const DWORD Ms = static_cast<uint32_t>(Timeout) > 0x7FFFFFFEu ? INFINITE : static_cast<DWORD>(Timeout);
  return WaitForSingleObject(static_cast<HANDLE>(E), Ms) == WAIT_OBJECT_0;
}

}  // namespace app
