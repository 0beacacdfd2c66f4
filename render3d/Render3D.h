// Start-up of the renderer: the device model, and on Windows the Direct3D 11 back end, which
// installs itself as the process's 3D engine.
#pragma once

namespace app {

void Initialize_render3d();

}  // namespace app
