// Lock handles on Win32 mutexes, COM start-up per thread, and the module's time base.
#include "foundation/SysLock.h"

#include "foundation/Lang.h"
#include "foundation/kxExceptions.h"
#include "foundation/win/WinApi.h"

#include <mmsystem.h>
#include <objbase.h>

#include <mutex>
#include <utility>

namespace app {

namespace {

// The handle list is guarded by a lock of its own: handles are created from constructors on
// any thread.
constinit SpinLock HandlesLock;
constinit HANDLE* Handles = nullptr;
constinit int32_t HandleCount = 0;
constinit int32_t HandleCapacity = 0;
constinit std::atomic<bool> ShuttingDown{false};
constinit std::atomic<int32_t> ComThreads{0};
constinit DWORD StartTime = 0;
constinit std::atomic<int32_t> ProcessorCount{0};
constinit bool SysLockInitialized = false;
constinit bool MainComStarted = false;
// Per thread, one bit per open ThreadComInit (innermost lowest): whether its CoInitialize took.
// Only a start that took is paired with CoUninitialize; one that failed (the thread was in
// another apartment already) must not end COM under its owner.
thread_local uint64_t ComStarts = 0;
thread_local int32_t ComDepth = 0;

}  // namespace

void SysLockCreate(void*& Handle) {
  const HANDLE H = CreateMutexW(nullptr, FALSE, nullptr);
  if (!H) RaiseLastError();
  std::lock_guard<SpinLock> Guard(HandlesLock);
  if (HandleCount == HandleCapacity) {
    const int32_t NewCapacity = HandleCapacity == 0 ? 16 : HandleCapacity * 2;
    HANDLE* NewHandles = new HANDLE[static_cast<size_t>(NewCapacity)];
    for (int32_t I = 0; I < HandleCount; ++I) NewHandles[I] = Handles[I];
    delete[] Handles;
    Handles = NewHandles;
    HandleCapacity = NewCapacity;
  }
  Handles[HandleCount++] = H;
  Handle = H;
}

void SysLockEnter(void* Handle) {
  const DWORD R = WaitForSingleObject(static_cast<HANDLE>(Handle), INFINITE);
  APP_ASSERT(R == WAIT_OBJECT_0 || R == WAIT_ABANDONED);
}

void SysLockLeave(void* Handle) { ReleaseMutex(static_cast<HANDLE>(Handle)); }

bool ThreadComInit() {
  if (ShuttingDown.load()) return false;
  const bool Took = SUCCEEDED(CoInitialize(nullptr));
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
    if (Took) CoUninitialize();
  }
  return ComThreads.fetch_sub(1) - 1;
}

uint32_t SysTimeMs() { return static_cast<uint32_t>(timeGetTime() - StartTime); }

void SysSleep(uint32_t MS) { Sleep(MS); }

int32_t GetProcessorCount() {
  int32_t N = ProcessorCount.load();
  if (N == 0) {
    SYSTEM_INFO Info{};
    GetSystemInfo(&Info);
    N = Info.dwNumberOfProcessors > 0 ? static_cast<int32_t>(Info.dwNumberOfProcessors) : 1;
    ProcessorCount.store(N);
  }
  return N;
}

bool SysLockShutdown() {
  ShuttingDown.store(true);
  const DWORD Begin = timeGetTime();
  while (ComThreads.load() > 0) {
    Sleep(0);
    if (static_cast<int32_t>(timeGetTime() - Begin) > 5000) return false;
  }
  std::lock_guard<SpinLock> Guard(HandlesLock);
  bool Ok = true;
  while (HandleCount > 0)
    if (!CloseHandle(Handles[--HandleCount])) Ok = false;
  delete[] Handles;
  Handles = nullptr;
  HandleCapacity = 0;
  return Ok;
}

void Initialize_SysLock() {
  if (SysLockInitialized) return;
  SysLockInitialized = true;
  ShuttingDown.store(false);
  // First of all: libraries loaded by name from here on come from the program's folder or the
  // system folder, never from the current folder or the search path.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  MainComStarted = SUCCEEDED(CoInitialize(nullptr));
  StartTime = timeGetTime();
  RegisterModuleFinalizer(&Finalize_SysLock);
}

void Finalize_SysLock() {
  SysLockInitialized = false;
  SysLockShutdown();
  if (std::exchange(MainComStarted, false)) CoUninitialize();
}

}  // namespace app
