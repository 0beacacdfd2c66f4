// The display as the program sees it: monitors with their rectangles and work areas, the
// desktop rectangle, which monitor a rectangle mostly lies on, and the keep-display-on request.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "foundation/kvLists.h"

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
};

// The index of the rectangle sharing the largest positive area with Rect (the first on ties);
// -1 when none does or Rect is empty.
int32_t BestOverlap(std::span<const TRect> Candidates, const TRect& Rect);

TScreen* Screen();
void Finalize_kxScreen();

}  // namespace app
