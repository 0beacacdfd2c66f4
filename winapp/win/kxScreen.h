// The display as the program sees it: monitors with their rectangles and work areas, the
// desktop rectangle, which monitor a rectangle mostly lies on, and the keep-display-on request.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "foundation/kvLists.h"
#include "foundation/win/WinApi.h"

namespace app {

// The display monitor lives in its module's namespace: the lock of kvMonitors has the same name.
namespace kxScreen {

// Not counted: the screen's list owns its monitors.
class TMonitor {
public:
  void* Handle = nullptr;
  int32_t Index = 0;
  TMonitor(void* AHandle, int32_t AIndex) : Handle(AHandle), Index(AIndex) {}
  // A null monitor gives an inverted rectangle, a failed query the zero one.
  void GetBoundsRect(TRect& Rect) const;
  void GetWorkAreaRect(TRect& Rect) const;
  bool IsPrimary() const;
};

}  // namespace kxScreen


class TScreen : public TRefObject {
  using inherited = TRefObject;

public:
  using TMonitor = kxScreen::TMonitor;

  bool KeepDisplayOn = false;
  std::vector<TMonitor*> Monitors;  // owned
  int32_t PixelsPerInchX = 0;
  int32_t PixelsPerInchY = 0;

  TScreen();
  // Lists the monitors as the system reports them now. A monitor still attached keeps its
  // object; one that went stays valid (its queries fail) until the screen goes, since callers
  // may still hold it.
  void RefreshMonitors();
  int32_t GetMonitorCount() const { return Length(Monitors); }
  TMonitor* GetMonitor(int32_t Index) const;
  TPoint GetCursorPos();
  TPoint GetScreenSize();
  int32_t GetRefreshRate();
  bool GetWorkArea(TRect& Rect);
  void GetDesktopRect(TRect& Rect);
  TMonitor* MonitorFromRect(const TRect& Rect);
  double GetScaleFactor() { return 1.0; }
  int32_t GetPixelsPerInch();
  int32_t GetBitsPerPixel();
  void SetKeepDisplayOn(bool On);

protected:
  void Dispose() override;

private:
  std::vector<TMonitor*> Detached;  // monitors no longer attached, owned until the screen goes
  // The bounds of every listed monitor; false when a stored handle no longer answers.
  bool ReadMonitorBounds(std::vector<TRect>& Bounds) const;
};

// The index of the rectangle sharing the largest positive area with Rect (the first on ties);
// -1 when none does or Rect is empty.
int32_t BestOverlap(std::span<const TRect> Candidates, const TRect& Rect);

// The system's monitor enumeration and monitor query, through which the screen reads the
// display; replaceable (tests put a display of their own in).
using TEnumDisplayMonitorsProc = BOOL(WINAPI*)(HDC Dc, LPCRECT Clip, MONITORENUMPROC Callback, LPARAM Data);
using TGetMonitorInfoProc = BOOL(WINAPI*)(HMONITOR Monitor, LPMONITORINFO Info);
extern TEnumDisplayMonitorsProc EnumDisplayMonitorsProc;
extern TGetMonitorInfoProc GetMonitorInfoProc;

TScreen* Screen();
// The display changed (a monitor attached or removed, a new mode): the screen, when it exists,
// lists its monitors again. Called for WM_DISPLAYCHANGE.
void DisplayChanged();
void Finalize_kxScreen();

}  // namespace app
