// Start-up of the renderer: the device model, and on Windows the Direct3D 11 back end, which
// installs itself as the process's 3D engine.
#pragma once

namespace app {

void Initialize_render3d();

// Starts making the graphics device of the first window ahead, on a thread of the 3D engine's,
// while the program goes on starting (nothing in the portable build).
void PrepareGraphicsDevice();

}  // namespace app
