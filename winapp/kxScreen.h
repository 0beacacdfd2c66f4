// The display as the program sees it: monitors with their rectangles and work areas, the
// desktop rectangle, which monitor a rectangle mostly lies on, the refresh rate and resolution,
// and the keep-display-on request. The screen is one process-wide object; its queries are
// virtual so that a display of another kind (a test's own) can take its place.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"

namespace app {

// The display monitor lives in its module's namespace: the lock of kvMonitors has the same name.
namespace kxScreen {

// Not counted: the screen's list owns its monitors.
class TMonitor {
public:
  void* Handle = nullptr;
  int32_t Index = 0;
  TMonitor(void* AHandle, int32_t AIndex) : Handle(AHandle), Index(AIndex) {}
  TMonitor(const TMonitor&) = delete;
  TMonitor& operator=(const TMonitor&) = delete;
  virtual ~TMonitor() = default;
  // A null monitor gives an inverted rectangle, a failed query the zero one.
  virtual void GetBoundsRect(TRect& Rect) const;
  virtual void GetWorkAreaRect(TRect& Rect) const;
  virtual bool IsPrimary() const;
  // The monitor's refresh rate in Hz; 0 when it reports none (or only the hardware default).
  virtual int32_t GetRefreshRate() const;
  // The file name of the monitor's colour profile as the system reports it; empty when none.
  virtual std::u16string GetColorProfileName() const;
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

  // Lists the monitors once the whole object exists.
  void AfterConstruction() override;
  // Lists the monitors as the system reports them now. A monitor still attached keeps its
  // object; one that went stays valid (its queries fail) until the screen goes, since callers
  // may still hold it.
  virtual void RefreshMonitors();
  int32_t GetMonitorCount() const { return Length(Monitors); }
  TMonitor* GetMonitor(int32_t Index) const;
  virtual TPoint GetCursorPos();
  virtual TPoint GetScreenSize();
  // The primary monitor's refresh rate in Hz (0 or 1: the hardware default).
  virtual int32_t GetRefreshRate();
  // The refresh rate of the monitor that Rect mostly lies on: the primary monitor's when that is
  // the one, or when the monitor reports none or Rect lies on no monitor.
  int32_t RefreshRateAt(const TRect& Rect);
  // The colour profile file name of the monitor that Rect mostly lies on (the primary
  // monitor's when it lies on none); empty when that monitor reports none.
  std::u16string ColorProfileNameAt(const TRect& Rect);
  // The primary monitor's work area.
  virtual bool GetWorkArea(TRect& Rect);
  virtual void GetDesktopRect(TRect& Rect);
  virtual TMonitor* MonitorFromRect(const TRect& Rect);
  double GetScaleFactor() { return 1.0; }
  // Horizontal; PixelsPerInchY holds the vertical value afterwards.
  virtual int32_t GetPixelsPerInch();
  virtual int32_t GetBitsPerPixel();
  virtual void SetKeepDisplayOn(bool On);

protected:
  void Dispose() override;
  // Takes Now as the monitor list; monitors no longer listed are kept (detached) until the
  // screen goes.
  void ReplaceMonitors(std::vector<TMonitor*> Now);

private:
  std::vector<TMonitor*> Detached;  // monitors no longer attached, owned until the screen goes
};

// The index of the rectangle sharing the largest positive area with Rect (the first on ties);
// -1 when none does or Rect is empty.
int32_t BestOverlap(std::span<const TRect> Candidates, const TRect& Rect);

TScreen* Screen();
// Puts Replacement in the screen's place (null: the system's screen is made again on next use)
// and returns the screen it replaced, for putting back.
RefPtr<TScreen> ReplaceScreen(RefPtr<TScreen> Replacement);
// The display changed (a monitor attached or removed, a new mode): the screen, when it exists,
// lists its monitors again. Called for WM_DISPLAYCHANGE.
void DisplayChanged();
// How many times the display changed in this process: what was read of it before a change (a
// refresh rate, say) is read again.
uint32_t DisplayChangeCount();
void Finalize_kxScreen();

}  // namespace app
