// Windows half of the object root: DPI awareness at start and the leak-report viewer.
#include "foundation/SysObj.h"

#include "foundation/win/WinApi.h"

#include <shellapi.h>

namespace app {

void MakeProcessDpiAware() {
  // Looked up, not linked: the export is missing on the oldest supported systems.
  if (HMODULE User = GetModuleHandleW(L"user32.dll")) {
    using TSetAware = BOOL(WINAPI*)();
    if (auto Fn = reinterpret_cast<TSetAware>(
            reinterpret_cast<void*>(GetProcAddress(User, "SetProcessDPIAware"))))
      Fn();
  }
}

bool OpenLeakReportInNotepad(const std::u16string& FileName) {
  const HINSTANCE R = ShellExecuteW(nullptr, L"open", L"notepad.exe", AsWide(FileName), nullptr, SW_SHOW);
  return reinterpret_cast<INT_PTR>(R) > 32;
}

}  // namespace app
