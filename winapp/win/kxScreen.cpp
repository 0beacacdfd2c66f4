// The screen as the system reports it: monitors through the (replaceable) monitor enumeration,
// the work area, refresh rate, resolution and colour depth of the display.
#include "winapp/win/kxScreen.h"

#include <algorithm>

#include "foundation/win/WinApi.h"
#include "imaging/kvColorProfile.h"
#include "text/win/winFontUtils.h"
#include "winapp/win/winWndAPI.h"

namespace app {

// Constant-initialised, so both pointers are valid before any dynamic initialiser runs. The
// refresh rate, work area and cursor queries below call the system directly and ignore a
// replacement.
constinit TEnumDisplayMonitorsProc EnumDisplayMonitorsProc = &::EnumDisplayMonitors;
constinit TGetMonitorInfoProc GetMonitorInfoProc = &::GetMonitorInfoA;

namespace {
BOOL CALLBACK CollectMonitor(HMONITOR M, HDC, LPRECT, LPARAM Data) {
  reinterpret_cast<std::vector<HMONITOR>*>(Data)->push_back(M);
  return TRUE;
}

// The system rejects a structure whose cbSize is not set. On a null handle or a failed query the
// result is false.
bool QueryMonitor(void* Handle, MONITORINFO& Info) {
  Info = {};
  Info.cbSize = sizeof(Info);
  return Handle && GetMonitorInfoProc(static_cast<HMONITOR>(Handle), &Info);
}

// UnionRect ignores an empty rectangle, so an empty start value does not drag the origin into the
// result.
BOOL CALLBACK UnionMonitor(HMONITOR, HDC, LPRECT R, LPARAM Data) {
  RECT* U = reinterpret_cast<RECT*>(Data);
  UnionRect(U, U, R);
  return TRUE;
}
}  // namespace

void kxScreen::TMonitor::GetBoundsRect(TRect& Rect) const {
  if (!Handle) {
    // Without a handle the rectangle is inside out, the first two coordinates the largest 32-bit
    // value and the last two the smallest. A handle that fails to answer gives a zero rectangle
    // instead.
    Rect = {2147483647, 2147483647, -2147483647 - 1, -2147483647 - 1};
    return;
  }
  MONITORINFO Mi;
  Rect = QueryMonitor(Handle, Mi) ? RectFromWin(Mi.rcMonitor) : TRect{};
}

void kxScreen::TMonitor::GetWorkAreaRect(TRect& Rect) const {
  MONITORINFO Mi;
  Rect = QueryMonitor(Handle, Mi) ? RectFromWin(Mi.rcWork) : TRect{};
}

bool kxScreen::TMonitor::IsPrimary() const {
  MONITORINFO Mi;
  return QueryMonitor(Handle, Mi) && (Mi.dwFlags & MONITORINFOF_PRIMARY);
}

int32_t kxScreen::TMonitor::GetRefreshRate() const {
  MONITORINFOEXA Mi = {};
  // The larger size of the extended structure is what makes the system fill in szDevice.
  Mi.cbSize = sizeof(Mi);
  if (!Handle || !GetMonitorInfoProc(static_cast<HMONITOR>(Handle), &Mi) || Mi.szDevice[0] == 0) return 0;
  DEVMODEA Mode = {};
  Mode.dmSize = sizeof(Mode);
  if (!EnumDisplaySettingsA(Mi.szDevice, ENUM_CURRENT_SETTINGS, &Mode)) return 0;
  // Windows reports 0 or 1 for the hardware's default rate, so both become 0, meaning unknown; 60
  // stays 60.
  return Mode.dmDisplayFrequency > 1 ? int32_t(Mode.dmDisplayFrequency) : 0;
}

std::u16string kxScreen::TMonitor::GetColorProfileName() const {
  MONITORINFOEXA Mi = {};
  Mi.cbSize = sizeof(Mi);
  if (!Handle || !GetMonitorInfoProc(static_cast<HMONITOR>(Handle), &Mi) || Mi.szDevice[0] == 0) return {};
  // Display device names ("\\.\DISPLAY2") are plain ASCII.
  std::u16string Device;
  // Going through unsigned char prevents sign extension: byte 0xE9 would otherwise become 0xFFE9.
  for (const char* C = Mi.szDevice; *C != 0; ++C) Device += char16_t(static_cast<unsigned char>(*C));
  return GetDeviceColorProfileName(Device);
}

void TScreen::RefreshMonitors() {
  std::vector<HMONITOR> Handles;
  // A failed enumeration leaves the present list untouched.
  if (!EnumDisplayMonitorsProc(nullptr, nullptr, &CollectMonitor, reinterpret_cast<LPARAM>(&Handles))) return;
  std::vector<kxScreen::TMonitor*> Now;
  Now.reserve(Handles.size());
  for (HMONITOR H : Handles) {
    // A monitor whose handle is still listed keeps its object, so only new handles get a new one.
    const auto Kept = std::find_if(Monitors.begin(), Monitors.end(), [&](auto* M) { return M->Handle == H; });
    Now.push_back(Kept != Monitors.end() ? *Kept : new kxScreen::TMonitor(H, 0));
  }
  ReplaceMonitors(std::move(Now));
}

namespace {
// The bounds of every listed monitor; false when a stored handle no longer answers.
bool ReadMonitorBounds(const std::vector<kxScreen::TMonitor*>& Monitors, std::vector<TRect>& Bounds) {
  // Sized before the first query, so even after a false return there is one entry per monitor;
  // MonitorFromRect indexes it on that basis.
  Bounds.assign(Monitors.size(), TRect{});
  MONITORINFO Mi;
  for (size_t I = 0; I < Monitors.size(); ++I) {
    if (!QueryMonitor(Monitors[I]->Handle, Mi)) return false;
    Bounds[I] = RectFromWin(Mi.rcMonitor);
  }
  return true;
}
}  // namespace

TPoint TScreen::GetCursorPos() {
  POINT P = {};
  ::GetCursorPos(&P);
  return {P.x, P.y};
}

// These metrics cover the primary monitor only; GetDesktopRect spans them all.
TPoint TScreen::GetScreenSize() { return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

int32_t TScreen::GetRefreshRate() {
  HDC Dc = GetDC(nullptr);
  const int32_t R = GetDeviceCaps(Dc, VREFRESH);
  ReleaseDC(nullptr, Dc);
  return R;
}

bool TScreen::GetWorkArea(TRect& Rect) {
  RECT R = {};
  const bool Ok = SystemParametersInfoA(SPI_GETWORKAREA, 0, &R, 0) != 0;
  Rect = Ok ? RectFromWin(R) : TRect{};
  return Ok;
}

// Rect is also an input: the union starts from it, so pass an empty one to get the monitors alone.
// From empty, {0,0,1920,1080} and {-1280,0,0,1024} give {-1280,0,1920,1080}.
void TScreen::GetDesktopRect(TRect& Rect) {
  RECT U = RectToWin(Rect);
  if (EnumDisplayMonitorsProc(nullptr, nullptr, &UnionMonitor, reinterpret_cast<LPARAM>(&U))) {
    Rect = RectFromWin(U);
    return;
  }
  RECT D = {};
  Rect = GetWindowRect(GetDesktopWindow(), &D) ? RectFromWin(D) : TRect{};
}

kxScreen::TMonitor* TScreen::MonitorFromRect(const TRect& Rect) {
  std::vector<TRect> B;
  // A handle that no longer answers belongs to a monitor that went (a projector unplugged
  // without a display change reaching us): the list is read again once.
  if (!ReadMonitorBounds(Monitors, B)) {
    RefreshMonitors();
    // If a handle still fails after the refresh, each monitor is asked singly, so one dead handle
    // costs only its own bounds.
    if (!ReadMonitorBounds(Monitors, B))
      for (size_t I = 0; I < Monitors.size(); ++I) Monitors[I]->GetBoundsRect(B[I]);
  }
  return GetMonitor(BestOverlap(B, Rect));
}

int32_t TScreen::GetPixelsPerInch() {
  // Zero means not read yet; one call fills both axes, and later calls return the stored value.
  if (PixelsPerInchX == 0) {
    GetScreenDpi(PixelsPerInchX, PixelsPerInchY);
  }
  return PixelsPerInchX;
}

int32_t TScreen::GetBitsPerPixel() {
  HDC Dc = CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr);
  const int32_t B = GetDeviceCaps(Dc, BITSPIXEL);
  DeleteDC(Dc);
  return B;
}

void TScreen::SetKeepDisplayOn(bool On) {
  if (On == KeepDisplayOn) return;
  // ES_CONTINUOUS keeps the request in force until the next such call, and alone it withdraws it.
  // The state belongs to the calling thread, so switch it off from the thread that switched it on.
  const EXECUTION_STATE S = On ? (ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED) : ES_CONTINUOUS;
  // Zero means failure; the flag then keeps its old value, so repeating the call tries again.
  if (SetThreadExecutionState(S) != 0) KeepDisplayOn = On;
}

}  // namespace app
