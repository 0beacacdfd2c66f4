// Windows half of the file utilities: error mode, environment expansion, debugger test.
#include "foundation/kxFileUtils.h"

#include "foundation/kvUTF8.h"
#include "foundation/kxStringUtils.h"
#include "foundation/win/WinApi.h"

#include <vector>

namespace app {

// Wraps the process error mode, environment expansion and a debugger test. EnterFailCriticalErrors
// returns the previous mode, which the caller must hand back to LeaveFailCriticalErrors; the mode
// is process-wide, so other threads see the change too.
uint32_t EnterFailCriticalErrors() { return SetErrorMode(SEM_FAILCRITICALERRORS); }
void LeaveFailCriticalErrors(uint32_t OldMode) { SetErrorMode(OldMode); }

std::u16string ExpandEnvVarsRaw(const std::u16string& Text, bool& Ok) {
  Ok = false;
  const DWORD N = ExpandEnvironmentStringsW(AsWide(Text), nullptr, 0);
  if (N == 0) return std::u16string();
  std::vector<wchar_t> Buf(N + 1);
  const DWORD M = ExpandEnvironmentStringsW(AsWide(Text), Buf.data(), N);
  // Both counts include the terminating null: "%X%" with X=abc gives 4, and 3 characters are
  // returned. M exceeds N when a variable grew between the two calls, which is reported as a
  // failure.
  if (M == 0 || M > N) return std::u16string();
  Ok = true;
  return FromWide(Buf.data(), static_cast<int32_t>(M) - 1);
}

// Undoes UTF-8 that was read as ANSI text: under code page 1252 "Ã©" turns back into the bytes C3
// A9, which then decode to "é".
std::u16string RepairEnvUtf8(const std::u16string& Text) {
  std::string Bytes;
  UnicodeToAnsi(Bytes, Text);
  return Utf8ToUnicodeStr(Bytes);
}

bool DebuggerAttached() {
  OSVERSIONINFOA V{};
  V.dwOSVersionInfoSize = sizeof(V);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (!GetVersionExA(&V)) return false;
#pragma GCC diagnostic pop
  if (V.dwPlatformId != VER_PLATFORM_WIN32_NT || V.dwMajorVersion <= 3) return false;
  HMODULE K = GetModuleHandleW(L"kernel32");
  if (!K) return false;
  using TIsDebuggerPresent = BOOL(WINAPI*)();
  auto Fn = reinterpret_cast<TIsDebuggerPresent>(reinterpret_cast<void*>(GetProcAddress(K, "IsDebuggerPresent")));
  return Fn && Fn() != 0;
}

}  // namespace app
