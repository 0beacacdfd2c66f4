// Start-up of the player library.
#include "player/Player.h"

#include "player/NavBar2.h"
#include "player/PlayerStart.h"
#include "player/VideoNavBar.h"
#include "player/kvQorEngineTypes.h"
#include "player/kvQorViewerLocal.h"
#include "player/kxCommandLine.h"

namespace app {

void Initialize_player() {
  Initialize_kxCommandLine();     // the process's options, read by everything below
  Initialize_kvQorViewerLocal();  // after the language name, which it reads
  Initialize_kvQorEngineTypes();  // the engine's log
  Initialize_NavBar2();           // the navigation-bar creators: the skinned bar's first,
  Initialize_VideoNavBar();       // the video bar's in front of it
  Initialize_PlayerStart();       // the About box and the FFmpeg folder go at the end
}

}  // namespace app
