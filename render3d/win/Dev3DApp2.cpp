// The display as the scene sees it on Windows: the screen object's refresh rate and monitors.
#include "render3d/Dev3DApp2.h"

#include <vector>

#include "winapp/win/kxScreen.h"

namespace app {

int32_t DisplayRefreshRate() { return Screen()->GetRefreshRate(); }

int32_t DisplayRefreshRateAt(const TRect& Bounds) { return Screen()->RefreshRateAt(Bounds); }

std::u16string DisplayColorProfileNameAt(const TRect& Bounds) { return Screen()->ColorProfileNameAt(Bounds); }

bool DisplayMonitorRect(const TRect& Bounds, TRect& Monitor) {
  TScreen* S = Screen();
  const int32_t N = S->GetMonitorCount();
  if (N <= 0) return false;
  std::vector<TRect> Rects(static_cast<size_t>(N));
  for (int32_t I = 0; I < N; ++I) S->GetMonitor(I)->GetBoundsRect(Rects[size_t(I)]);
  Monitor = Rects[size_t(std::max(BestOverlap(Rects, Bounds), 0))];
  return true;
}

}  // namespace app
