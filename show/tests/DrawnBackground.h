// A slide's background picture as the slide made it while it was prepared, its time set and
// drawn as the engine does it, and the largest block allocated meanwhile.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "render3d/DrawManager3D3.h"
#include "show/kvQorSlideUtils3.h"
#include "show/objects/kvQorSlide.h"
#include "testsupport/AllocationProbe.h"

namespace app::show_test {

struct TDrawnBackground {
  TBackgroundPicture Picture;
  int64_t LargestBytes = 0;  // allocated at once while the slide was prepared and drawn
};

inline TDrawnBackground DrawBackgroundCounted(TDrawContainer* Made, T3DDrawer* Drawer, double Time) {
  TDrawnBackground R;
  testsupport::TAllocationProbe Probe;
  Made->Slide->PrepareDraw(Drawer);
  Made->SetTime(Time, true);
  EXPECT_TRUE(Drawer->DrawItemDirect(Made->Slide.Get()));
  R.Picture = Made->Slide->GetBackgroundPicture(Made->Slide->Background);
  R.LargestBytes = Probe.LargestBytes();
  return R;
}

}  // namespace app::show_test
