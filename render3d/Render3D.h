// Start-up of the renderer: the device model, and on Windows the Direct3D 11 back end, which
// installs itself as the process's 3D engine.
#pragma once

namespace app {

void Initialize_render3d();

// Starts making the graphics device of the first window ahead, on a thread of the 3D engine's,
// while the program goes on starting (nothing in the portable build).
void PrepareGraphicsDevice();

// Called on the user-interface thread when a form was told that Direct3D could draw while the
// first window's device was still being made, and then no driver gave one: the program turns
// such a form to GDI, as it would have drawn had the answer been known. Null: nothing is done.
using TDirect3DWithdrawnHook = void (*)();
extern constinit TDirect3DWithdrawnHook Direct3DWithdrawnHook;

}  // namespace app
