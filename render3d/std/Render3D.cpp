// Start-up of the renderer in the portable build: the device model without a back end, and the
// Direct3D drawer's factory (which makes nothing while no back end is available).
#include "render3d/Render3D.h"

#include "render3d/Dev3DCore.h"
#include "render3d/kvDev3DDrawer.h"

namespace app {

constinit TDirect3DWithdrawnHook Direct3DWithdrawnHook = nullptr;

void Initialize_render3d() {
  Initialize_Dev3DCore();
  Initialize_kvDev3DDrawer();
}

void PrepareGraphicsDevice() {}

}  // namespace app
