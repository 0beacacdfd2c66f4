// The Win32 side of the screen: the system's monitor enumeration and monitor query, through
// which the screen reads the display; replaceable (tests put a display of their own in).
#pragma once

#include "foundation/win/WinApi.h"
#include "winapp/kxScreen.h"

namespace app {

using TEnumDisplayMonitorsProc = BOOL(WINAPI*)(HDC Dc, LPCRECT Clip, MONITORENUMPROC Callback, LPARAM Data);
using TGetMonitorInfoProc = BOOL(WINAPI*)(HMONITOR Monitor, LPMONITORINFO Info);
extern TEnumDisplayMonitorsProc EnumDisplayMonitorsProc;
extern TGetMonitorInfoProc GetMonitorInfoProc;

}  // namespace app
