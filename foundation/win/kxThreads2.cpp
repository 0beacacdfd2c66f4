// Windows half of the thread module: Win32 mutexes, events and threads.
#include "foundation/kxThreads2.h"

#include "foundation/win/WinApi.h"

#include <process.h>

namespace app {
namespace ThreadsPlatform {

namespace {

constinit DWORD MainThreadId = 0;

unsigned __stdcall ThreadEntry(void* Arg) {
  // No exception may leave a thread's entry function.
  try {
    return TThread::ThreadProc(static_cast<TThread*>(Arg));
  } catch (...) {
    ReportCurrentException();
    return 1;
  }
}

}  // namespace

void* CreateMutexHandle() {
  const HANDLE H = CreateMutexW(nullptr, FALSE, nullptr);
  if (!H) RaiseLastError();
  return H;
}

TWaitResult WaitMutexHandle(void* H, uint32_t Timeout) {
  switch (WaitForSingleObject(static_cast<HANDLE>(H), Timeout)) {
    case WAIT_OBJECT_0:
      return TWaitResult::Acquired;
    case WAIT_ABANDONED:
      return TWaitResult::Abandoned;
    default:
      return TWaitResult::Failed;
  }
}

bool ReleaseMutexHandle(void* H) { return ReleaseMutex(static_cast<HANDLE>(H)) != FALSE; }

void CloseMutexHandle(void* H) {
  if (H) CloseHandle(static_cast<HANDLE>(H));
}

void* CreateEventHandle() {
  const HANDLE H = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!H) RaiseLastError();
  return H;
}

bool SetEventHandle(void* H) { return ::SetEvent(static_cast<HANDLE>(H)) != FALSE; }

bool ResetEventHandle(void* H) { return ::ResetEvent(static_cast<HANDLE>(H)) != FALSE; }

bool WaitEventHandle(void* H, uint32_t Timeout) {
  return WaitForSingleObject(static_cast<HANDLE>(H), Timeout) == WAIT_OBJECT_0;
}

void CloseEventHandle(void* H) {
  if (H) CloseHandle(static_cast<HANDLE>(H));
}

void* StartThreadHandle(TThread* Thread) {
  const uintptr_t H = _beginthreadex(nullptr, 0, &ThreadEntry, Thread, 0, nullptr);
  return reinterpret_cast<void*>(H);
}

void CloseThreadHandle(void* H) {
  if (H) CloseHandle(static_cast<HANDLE>(H));
}

void KillThreadHandle(void* H) {
  TerminateThread(static_cast<HANDLE>(H), 0);
  MessageBeep(MB_OK);
  // Termination is asynchronous; the caller goes on only once the thread is gone.
  WaitForSingleObject(static_cast<HANDLE>(H), INFINITE);
}

void RecordMainThread() { MainThreadId = GetCurrentThreadId(); }

bool IsMainThread() { return GetCurrentThreadId() == MainThreadId; }

}  // namespace ThreadsPlatform
}  // namespace app
