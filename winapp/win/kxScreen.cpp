#include "winapp/win/kxScreen.h"

#include <algorithm>

#include "foundation/win/WinApi.h"
#include "text/win/winFontUtils.h"
#include "winapp/win/winWndAPI.h"

namespace app {

constinit TEnumDisplayMonitorsProc EnumDisplayMonitorsProc = &::EnumDisplayMonitors;
constinit TGetMonitorInfoProc GetMonitorInfoProc = &::GetMonitorInfoA;

namespace {
constinit TScreen* TheScreen = nullptr;

BOOL CALLBACK CollectMonitor(HMONITOR M, HDC, LPRECT, LPARAM Data) {
  reinterpret_cast<std::vector<HMONITOR>*>(Data)->push_back(M);
  return TRUE;
}

bool QueryMonitor(void* Handle, MONITORINFO& Info) {
  Info = {};
  Info.cbSize = sizeof(Info);
  return Handle && GetMonitorInfoProc(static_cast<HMONITOR>(Handle), &Info);
}

BOOL CALLBACK UnionMonitor(HMONITOR, HDC, LPRECT R, LPARAM Data) {
  RECT* U = reinterpret_cast<RECT*>(Data);
  UnionRect(U, U, R);
  return TRUE;
}
}  // namespace

void kxScreen::TMonitor::GetBoundsRect(TRect& Rect) const {
  if (!Handle) {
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

TScreen::TScreen() { RefreshMonitors(); }

void TScreen::Dispose() {
  for (kxScreen::TMonitor* M : Monitors) delete M;
  for (kxScreen::TMonitor* M : Detached) delete M;
  Monitors.clear();
  Detached.clear();
  inherited::Dispose();
}

void TScreen::RefreshMonitors() {
  std::vector<HMONITOR> Handles;
  if (!EnumDisplayMonitorsProc(nullptr, nullptr, &CollectMonitor, reinterpret_cast<LPARAM>(&Handles))) return;
  std::vector<kxScreen::TMonitor*> Now;
  Now.reserve(Handles.size());
  for (HMONITOR H : Handles) {
    const auto Kept = std::find_if(Monitors.begin(), Monitors.end(), [&](auto* M) { return M->Handle == H; });
    kxScreen::TMonitor* M = nullptr;
    if (Kept != Monitors.end()) {
      M = *Kept;
      Monitors.erase(Kept);
    } else {
      M = new kxScreen::TMonitor(H, 0);
    }
    M->Index = static_cast<int32_t>(Now.size());
    Now.push_back(M);
  }
  Detached.insert(Detached.end(), Monitors.begin(), Monitors.end());
  Monitors.swap(Now);
}

bool TScreen::ReadMonitorBounds(std::vector<TRect>& Bounds) const {
  Bounds.assign(Monitors.size(), TRect{});
  MONITORINFO Mi;
  for (size_t I = 0; I < Monitors.size(); ++I) {
    if (!QueryMonitor(Monitors[I]->Handle, Mi)) return false;
    Bounds[I] = RectFromWin(Mi.rcMonitor);
  }
  return true;
}

kxScreen::TMonitor* TScreen::GetMonitor(int32_t Index) const {
  return Index >= 0 && Index < GetMonitorCount() ? Monitors[size_t(Index)] : nullptr;
}

TPoint TScreen::GetCursorPos() {
  POINT P = {};
  ::GetCursorPos(&P);
  return {P.x, P.y};
}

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

void TScreen::GetDesktopRect(TRect& Rect) {
  RECT U = RectToWin(Rect);
  if (EnumDisplayMonitorsProc(nullptr, nullptr, &UnionMonitor, reinterpret_cast<LPARAM>(&U))) {
    Rect = RectFromWin(U);
    return;
  }
  RECT D = {};
  Rect = GetWindowRect(GetDesktopWindow(), &D) ? RectFromWin(D) : TRect{};
}

int32_t BestOverlap(std::span<const TRect> Candidates, const TRect& Rect) {
  if (Rect.Right <= Rect.Left || Rect.Bottom <= Rect.Top) return -1;
  int32_t Best = -1;
  int64_t BestArea = 0;
  for (size_t I = 0; I < Candidates.size(); ++I) {
    const TRect& M = Candidates[I];
    const int64_t W = int64_t(std::min(M.Right, Rect.Right)) - std::max(M.Left, Rect.Left);
    const int64_t H = int64_t(std::min(M.Bottom, Rect.Bottom)) - std::max(M.Top, Rect.Top);
    if (W <= 0 || H <= 0) continue;
    if (W * H > BestArea) {
      BestArea = W * H;
      Best = static_cast<int32_t>(I);
    }
  }
  return Best;
}

kxScreen::TMonitor* TScreen::MonitorFromRect(const TRect& Rect) {
  std::vector<TRect> B;
  // A handle that no longer answers belongs to a monitor that went (a projector unplugged
  // without a display change reaching us): the list is read again once.
  if (!ReadMonitorBounds(B)) {
    RefreshMonitors();
    if (!ReadMonitorBounds(B))
      for (size_t I = 0; I < Monitors.size(); ++I) Monitors[I]->GetBoundsRect(B[I]);
  }
  return GetMonitor(BestOverlap(B, Rect));
}

int32_t TScreen::GetPixelsPerInch() {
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
  const EXECUTION_STATE S = On ? (ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED) : ES_CONTINUOUS;
  if (SetThreadExecutionState(S) != 0) KeepDisplayOn = On;
}

TScreen* Screen() {
  if (!TheScreen) {
    TheScreen = New<TScreen>().Detach();
    RegisterModuleFinalizer(&Finalize_kxScreen);
  }
  return TheScreen;
}

void DisplayChanged() {
  if (TheScreen) TheScreen->RefreshMonitors();
}

void Finalize_kxScreen() {
  Free(TheScreen);
  TheScreen = nullptr;
}

}  // namespace app
