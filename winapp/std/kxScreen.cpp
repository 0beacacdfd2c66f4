// The screen of builds without a window system: one fixed display, a 1920 x 1080 primary
// monitor at 60 Hz and 96 pixels per inch whose bottom 40 pixels are a taskbar, with the
// cursor at its top-left corner. Tests that need another display put a screen of their own in
// (ReplaceScreen).
#include "winapp/kxScreen.h"

namespace app {

namespace {
constexpr TRect FixedBounds{0, 0, 1920, 1080};
constexpr TRect FixedWorkArea{0, 0, 1920, 1040};
// The handle of the one monitor; any non-null value.
void* const FixedHandle = reinterpret_cast<void*>(uintptr_t(1));
}  // namespace

void kxScreen::TMonitor::GetBoundsRect(TRect& Rect) const {
  if (!Handle) {
    Rect = {2147483647, 2147483647, -2147483647 - 1, -2147483647 - 1};
    return;
  }
  Rect = Handle == FixedHandle ? FixedBounds : TRect{};
}

void kxScreen::TMonitor::GetWorkAreaRect(TRect& Rect) const { Rect = Handle == FixedHandle ? FixedWorkArea : TRect{}; }

bool kxScreen::TMonitor::IsPrimary() const { return Handle == FixedHandle; }

int32_t kxScreen::TMonitor::GetRefreshRate() const { return Handle == FixedHandle ? 60 : 0; }

std::u16string kxScreen::TMonitor::GetColorProfileName() const { return std::u16string(); }

void TScreen::RefreshMonitors() {
  if (GetMonitorCount() == 1 && Monitors[0]->Handle == FixedHandle) return;
  ReplaceMonitors({new kxScreen::TMonitor(FixedHandle, 0)});
}

TPoint TScreen::GetCursorPos() { return {0, 0}; }
TPoint TScreen::GetScreenSize() { return {FixedBounds.Width(), FixedBounds.Height()}; }
int32_t TScreen::GetRefreshRate() { return 60; }

bool TScreen::GetWorkArea(TRect& Rect) {
  Rect = FixedWorkArea;
  return true;
}

void TScreen::GetDesktopRect(TRect& Rect) { Rect = FixedBounds; }

kxScreen::TMonitor* TScreen::MonitorFromRect(const TRect& Rect) {
  std::vector<TRect> B(Monitors.size());
  for (size_t I = 0; I < Monitors.size(); ++I) Monitors[I]->GetBoundsRect(B[I]);
  return GetMonitor(BestOverlap(B, Rect));
}

int32_t TScreen::GetPixelsPerInch() {
  PixelsPerInchX = PixelsPerInchY = 96;
  return PixelsPerInchX;
}

int32_t TScreen::GetBitsPerPixel() { return 32; }

void TScreen::SetKeepDisplayOn(bool On) { KeepDisplayOn = On; }

}  // namespace app
