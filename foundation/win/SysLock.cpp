// Windows half of the locks: Win32 mutexes, critical sections and events, and the library
// search order that the first start-up step fixes.
#include "foundation/SysLock.h"

#include "foundation/Lang.h"
#include "foundation/kxExceptions.h"
#include "foundation/win/WinApi.h"

namespace app {

namespace {

HANDLE AsHandle(void* H) { return static_cast<HANDLE>(H); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// TSysMutex

TSysMutex::TSysMutex() : FHandle(CreateMutexW(nullptr, FALSE, nullptr)) {
  if (!FHandle) RaiseLastError();
}

TSysMutex::~TSysMutex() { CloseHandle(AsHandle(FHandle)); }

TSysWaitResult TSysMutex::Wait(uint32_t Timeout) {
  switch (WaitForSingleObject(AsHandle(FHandle), Timeout)) {
    case WAIT_OBJECT_0:
      return TSysWaitResult::Acquired;
    case WAIT_ABANDONED:
      return TSysWaitResult::Abandoned;
    default:
      return TSysWaitResult::Failed;
  }
}

bool TSysMutex::Release() { return ReleaseMutex(AsHandle(FHandle)) != FALSE; }

// ---------------------------------------------------------------------------------------------
// TSysCriticalSection

TSysCriticalSection::TSysCriticalSection() {
  auto* P = new CRITICAL_SECTION;
  InitializeCriticalSection(P);
  FHandle = P;
}

TSysCriticalSection::~TSysCriticalSection() {
  auto* P = static_cast<CRITICAL_SECTION*>(FHandle);
  DeleteCriticalSection(P);
  delete P;
}

void TSysCriticalSection::Enter() { EnterCriticalSection(static_cast<CRITICAL_SECTION*>(FHandle)); }

void TSysCriticalSection::Leave() { LeaveCriticalSection(static_cast<CRITICAL_SECTION*>(FHandle)); }

// ---------------------------------------------------------------------------------------------
// TSysEvent

TSysEvent::TSysEvent(bool ManualReset)
    : FHandle(CreateEventW(nullptr, ManualReset ? TRUE : FALSE, FALSE, nullptr)), FManualReset(ManualReset) {
  if (!FHandle) RaiseLastError();
}

TSysEvent::~TSysEvent() { CloseHandle(AsHandle(FHandle)); }

bool TSysEvent::Set() { return ::SetEvent(AsHandle(FHandle)) != FALSE; }

bool TSysEvent::Reset() { return ::ResetEvent(AsHandle(FHandle)) != FALSE; }

bool TSysEvent::Wait(uint32_t Timeout) { return WaitForSingleObject(AsHandle(FHandle), Timeout) == WAIT_OBJECT_0; }

// ---------------------------------------------------------------------------------------------

namespace SysLockPlatform {

void RestrictLibrarySearch() {
  // No library loaded by name from here on comes from the current folder or the search path.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace SysLockPlatform

}  // namespace app
