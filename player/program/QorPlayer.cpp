// The player program: one Windows executable that plays the show appended to its own file (or
// the one its command line names). Everything it does is in the player library; this file is
// its entry point and the values the program itself must export.
#include <cstdint>

#include "foundation/win/WinApi.h"
#include "player/PlayerStart.h"

// Read by the drivers of hybrid-graphics notebooks: 0 leaves the choice of the graphics
// processor to the system.
extern "C" {
__declspec(dllexport) uint32_t NvOptimusEnablement = 0;
__declspec(dllexport) uint32_t AmdPowerXpressRequestHighPerformance = 0;
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return app::PlayerMain(); }
