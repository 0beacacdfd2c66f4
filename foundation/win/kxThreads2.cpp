// Windows half of the thread module: Win32 threads and COM.
#include "foundation/kxThreads2.h"

#include "foundation/win/WinApi.h"

#include <objbase.h>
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

bool StartCom() { return SUCCEEDED(CoInitialize(nullptr)); }

void EndCom() { CoUninitialize(); }

}  // namespace ThreadsPlatform
}  // namespace app
