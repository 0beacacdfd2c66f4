// The screenshot: the frame the drawer drew in capture mode, read back from the device.
#pragma once

#include "foundation/SysObj.h"
#include "imaging/kvImage.h"
#include "render3d/Dev3DApp2.h"

namespace app {

// A picture of Screen's device rectangle: the renderer's back buffer when ReadBack (null when it
// cannot be read), else blank.
RefPtr<TImage> CaptureScreenImage(T3DScreen& Screen, bool ReadBack);

}  // namespace app
