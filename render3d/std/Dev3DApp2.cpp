// The display as the scene sees it in the portable build: there is none, so frames are paced for
// 60 Hz and a device shown on a monitor keeps its own rectangle.
#include "render3d/Dev3DApp2.h"

namespace app {

int32_t DisplayRefreshRate() { return 0; }

int32_t DisplayRefreshRateAt(const TRect&) { return 0; }

std::u16string DisplayColorProfileNameAt(const TRect&) { return std::u16string(); }

bool DisplayMonitorRect(const TRect&, TRect&) { return false; }

}  // namespace app
