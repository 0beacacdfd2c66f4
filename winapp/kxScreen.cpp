// The screen object's life, its monitor list and the choice of a rectangle's monitor; what it
// reads of the display is in win/kxScreen.cpp (the system's) and std/kxScreen.cpp (a fixed
// display for builds without a window system).
#include "winapp/kxScreen.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace app {

namespace {
constinit TScreen* TheScreen = nullptr;
constinit bool FinalizerRegistered = false;
// Atomic, so the count can be read on another thread without a lock.
constinit std::atomic<uint32_t> DisplayChanges{0};

void RegisterScreenFinalizer() {
  if (FinalizerRegistered) return;
  FinalizerRegistered = true;
  RegisterModuleFinalizer(&Finalize_kxScreen);
}
}  // namespace

void TScreen::AfterConstruction() {
  inherited::AfterConstruction();
  // Called here and not in a constructor, where the virtual call would not reach a derived
  // screen's override.
  RefreshMonitors();
}

void TScreen::Dispose() {
  for (TMonitor* M : Monitors) delete M;
  for (TMonitor* M : Detached) delete M;
  Monitors.clear();
  Detached.clear();
  inherited::Dispose();
}

// Monitors are matched by pointer: with A, B listed and B, C in Now, A moves to Detached, B gets
// index 0 and C index 1. Now must not hold an object already in Detached, or Dispose would delete
// it twice.
void TScreen::ReplaceMonitors(std::vector<TMonitor*> Now) {
  for (TMonitor* M : Monitors)
    if (std::find(Now.begin(), Now.end(), M) == Now.end()) Detached.push_back(M);
  for (size_t I = 0; I < Now.size(); ++I) Now[I]->Index = static_cast<int32_t>(I);
  Monitors = std::move(Now);
}

int32_t TScreen::RefreshRateAt(const TRect& Rect) {
  const TMonitor* M = MonitorFromRect(Rect);
  // The primary monitor is left to the screen's own GetRefreshRate, as are rates of 0 and 1.
  const int32_t Rate = M && !M->IsPrimary() ? M->GetRefreshRate() : 0;
  return Rate > 1 ? Rate : GetRefreshRate();
}

std::u16string TScreen::ColorProfileNameAt(const TRect& Rect) {
  const TMonitor* M = MonitorFromRect(Rect);
  for (size_t I = 0; !M && I < Monitors.size(); ++I)
    if (Monitors[I]->IsPrimary()) M = Monitors[I];
  return M ? M->GetColorProfileName() : std::u16string();
}

kxScreen::TMonitor* TScreen::GetMonitor(int32_t Index) const {
  return Index >= 0 && Index < GetMonitorCount() ? Monitors[size_t(Index)] : nullptr;
}

int32_t BestOverlap(std::span<const TRect> Candidates, const TRect& Rect) {
  if (Rect.Right <= Rect.Left || Rect.Bottom <= Rect.Top) return -1;
  int32_t Best = -1;
  int64_t BestArea = 0;
  for (size_t I = 0; I < Candidates.size(); ++I) {
    const TRect& M = Candidates[I];
    // Computed in 64 bits, since edges far apart and the area could overflow 32. For a Rect from
    // 100 to 300 across and 100 high, tall enough monitors at 0 to 250 and 250 to 500 share 15000
    // and 5000, so the first wins.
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

TScreen* Screen() {
  if (!TheScreen) {
    TheScreen = New<TScreen>().Detach();
    RegisterScreenFinalizer();
  }
  return TheScreen;
}

RefPtr<TScreen> ReplaceScreen(RefPtr<TScreen> Replacement) {
  RegisterScreenFinalizer();
  // TheScreen holds one reference as a raw pointer; Adopt hands that same reference to the caller
  // without adding another.
  return RefPtr<TScreen>::Adopt(std::exchange(TheScreen, Replacement.Detach()));
}

void DisplayChanged() {
  // The list is renewed before the count rises, so a caller that reacts to the new count finds the
  // new monitors. The count rises even when no screen exists yet.
  if (TheScreen) TheScreen->RefreshMonitors();
  ++DisplayChanges;
}

uint32_t DisplayChangeCount() { return DisplayChanges.load(); }

void Finalize_kxScreen() {
  Free(std::exchange(TheScreen, nullptr));
}

}  // namespace app
