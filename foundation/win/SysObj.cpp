// Windows half of the object root: DPI awareness at start and the leak-report viewer.
#include "foundation/SysObj.h"

#include "foundation/win/SystemPrograms.h"
#include "foundation/win/WinApi.h"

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
  // The system's own Notepad, never a "notepad.exe" found in the current folder or on the path.
  void* Process = StartSystemProgram(u"notepad.exe", {FileName});
  if (Process) CloseHandle(Process);
  return Process != nullptr;
}

}  // namespace app
