// Start-up of the renderer in the portable build: the device model without a back end.
#include "render3d/Render3D.h"

#include "render3d/Dev3DCore.h"

namespace app {

void Initialize_render3d() { Initialize_Dev3DCore(); }

}  // namespace app
