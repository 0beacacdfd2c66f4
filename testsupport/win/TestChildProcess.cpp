/*
 * Starts the running executable again with a test filter and reduces the outcome to one number; a
 * variable set just around process creation lets the child recognise itself.
 */
#include "testsupport/win/TestChildProcess.h"

#include "foundation/win/WinApi.h"

namespace app::testsupport {

uint32_t RunTestChild(const std::u16string& Filter, const std::u16string& Marker, uint32_t TimeoutMs) {
  wchar_t Exe[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, Exe, MAX_PATH);
  std::wstring Cmd = L"\"" + std::wstring(Exe) + L"\" --gtest_filter=" + std::wstring(AsWide(Filter));
  // Set for the child's inherited environment only: this process drops it again at once.
  SetEnvironmentVariableW(AsWide(Marker), L"1");
  STARTUPINFOW Si = {};
  Si.cb = sizeof(Si);
  PROCESS_INFORMATION Pi = {};
  // CreateProcessW may write into its command line, hence the mutable buffer; the null environment
  // gives the child a copy of this process's, marker included.
  const BOOL Started = CreateProcessW(nullptr, Cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Si, &Pi);
  SetEnvironmentVariableW(AsWide(Marker), nullptr);
  if (!Started) return 1000;
  DWORD Code = 1001;
  if (WaitForSingleObject(Pi.hProcess, TimeoutMs) == WAIT_OBJECT_0) GetExitCodeProcess(Pi.hProcess, &Code);
  CloseHandle(Pi.hThread);
  CloseHandle(Pi.hProcess);
  return Code;
}

// Without a buffer the call returns the size needed with the terminator: 2 for "1", 0 when unset.
bool IsTestChild(const std::u16string& Marker) { return GetEnvironmentVariableW(AsWide(Marker), nullptr, 0) != 0; }

}  // namespace app::testsupport
