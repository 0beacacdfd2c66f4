// The system's desktop-switch notification (a WinEvent hook, out of context).
#include "winapp/winDesktops.h"

#include "foundation/win/WinApi.h"
#include "winapp/win/winWndAPI.h"

namespace app::winDesktopsPlatform {

namespace {

constinit HWINEVENTHOOK Hook = nullptr;

// Runs on the thread that installed the hook while it takes its messages.
void CALLBACK SwitchProc(HWINEVENTHOOK, DWORD, HWND, LONG, LONG, DWORD, DWORD) {
  try {
    DesktopSwitchCallback();
  } catch (...) {
    StoreWndException(std::current_exception());
  }
}

}  // namespace

bool InstallSystemHook() {
  if (!Hook)
    Hook = SetWinEventHook(EVENT_SYSTEM_DESKTOPSWITCH, EVENT_SYSTEM_DESKTOPSWITCH, nullptr, &SwitchProc, 0, 0,
                           WINEVENT_OUTOFCONTEXT);
  return Hook != nullptr;
}

void RemoveSystemHook() {
  if (Hook) UnhookWinEvent(std::exchange(Hook, nullptr));
}

}  // namespace app::winDesktopsPlatform
