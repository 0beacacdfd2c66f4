// A display made up by a test: monitors with the bounds and work areas it gives, a refresh
// rate, a resolution and a cursor position it sets, put in the screen's place for the scope of
// a TScreenScope and taken out however the test ends.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "winapp/kxScreen.h"

namespace app {
namespace testsupport {

class TFakeMonitor : public kxScreen::TMonitor {
public:
  TRect Bounds;
  TRect WorkArea;
  bool Primary = false;
  int32_t RefreshRate = 0;
  std::u16string ColorProfileName;
  TFakeMonitor(const TRect& ABounds, const TRect& AWorkArea, bool APrimary, int32_t AIndex, int32_t ARefreshRate,
               std::u16string AColorProfileName = {})
      : kxScreen::TMonitor(reinterpret_cast<void*>(uintptr_t(AIndex + 1)), AIndex),
        Bounds(ABounds),
        WorkArea(AWorkArea),
        Primary(APrimary),
        RefreshRate(ARefreshRate),
        ColorProfileName(std::move(AColorProfileName)) {}
  void GetBoundsRect(TRect& Rect) const override { Rect = Bounds; }
  void GetWorkAreaRect(TRect& Rect) const override { Rect = WorkArea; }
  bool IsPrimary() const override { return Primary; }
  int32_t GetRefreshRate() const override { return RefreshRate; }
  std::u16string GetColorProfileName() const override { return ColorProfileName; }
};

struct TFakeMonitorSpec {
  TRect Bounds;
  TRect WorkArea;
};

// The first monitor is the primary one, at RefreshRate; the others at theirs in MonitorRates
// (RefreshRate for those it does not list), read when the monitors are listed; likewise each
// monitor's colour profile file from MonitorProfiles (none for those it does not list). Queries the test does not set answer as the system's
// screen does (the real cursor position on Windows, say).
class TFakeScreen : public TScreen {
  using inherited = TScreen;

public:
  std::vector<TFakeMonitorSpec> Specs;
  int32_t RefreshRate = 60;
  std::vector<int32_t> MonitorRates;  // by monitor index
  std::vector<std::u16string> MonitorProfiles;  // by monitor index
  int32_t DpiX = 96;
  int32_t DpiY = 96;
  bool FakeCursor = false;
  TPoint CursorPos;

  explicit TFakeScreen(std::vector<TFakeMonitorSpec> ASpecs) : Specs(std::move(ASpecs)) {}

  void RefreshMonitors() override {
    std::vector<TMonitor*> Now;
    for (size_t I = 0; I < Specs.size(); ++I) {
      const int32_t Rate = I < MonitorRates.size() ? MonitorRates[I] : RefreshRate;
      std::u16string Profile = I < MonitorProfiles.size() ? MonitorProfiles[I] : std::u16string();
      Now.push_back(new TFakeMonitor(Specs[I].Bounds, Specs[I].WorkArea, I == 0, int32_t(I), Rate, std::move(Profile)));
    }
    ReplaceMonitors(std::move(Now));
  }
  TPoint GetCursorPos() override { return FakeCursor ? CursorPos : inherited::GetCursorPos(); }
  TPoint GetScreenSize() override {
    return Specs.empty() ? TPoint{} : TPoint{Specs[0].Bounds.Width(), Specs[0].Bounds.Height()};
  }
  int32_t GetRefreshRate() override { return RefreshRate; }
  bool GetWorkArea(TRect& Rect) override {
    Rect = Specs.empty() ? TRect{} : Specs[0].WorkArea;
    return !Specs.empty();
  }
  void GetDesktopRect(TRect& Rect) override {
    Rect = {};
    for (const TFakeMonitorSpec& S : Specs)
      Rect = Rect.Width() > 0 ? TRect{std::min(Rect.Left, S.Bounds.Left), std::min(Rect.Top, S.Bounds.Top),
                                       std::max(Rect.Right, S.Bounds.Right), std::max(Rect.Bottom, S.Bounds.Bottom)}
                              : S.Bounds;
  }
  TMonitor* MonitorFromRect(const TRect& Rect) override {
    std::vector<TRect> B;
    for (const TFakeMonitorSpec& S : Specs) B.push_back(S.Bounds);
    return GetMonitor(BestOverlap(B, Rect));
  }
  int32_t GetPixelsPerInch() override {
    PixelsPerInchX = DpiX;
    PixelsPerInchY = DpiY;
    return DpiX;
  }
  int32_t GetBitsPerPixel() override { return 32; }
  void SetKeepDisplayOn(bool On) override { KeepDisplayOn = On; }
};

// One 1920 x 1080 monitor whose work area leaves 40 pixels of taskbar.
inline std::vector<TFakeMonitorSpec> OneFullHdMonitor() { return {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}}; }

class TScreenScope {
public:
  TFakeScreen* Fake = nullptr;
  explicit TScreenScope(std::vector<TFakeMonitorSpec> Specs = OneFullHdMonitor()) {
    RefPtr<TFakeScreen> F = New<TFakeScreen>(std::move(Specs));
    Fake = F.Get();
    Saved = ReplaceScreen(std::move(F));
  }
  ~TScreenScope() { ReplaceScreen(std::move(Saved)); }
  TScreenScope(const TScreenScope&) = delete;
  TScreenScope& operator=(const TScreenScope&) = delete;

private:
  RefPtr<TScreen> Saved;
};

}  // namespace testsupport
}  // namespace app
