// Start-up of the player library.
#include "player/Player.h"

#include "player/NavBar2.h"
#include "player/VideoNavBar.h"
#include "player/kvQorViewerLocal.h"

namespace app {

void Initialize_player() {
  Initialize_kvQorViewerLocal();  // after the language name, which it reads
  Initialize_NavBar2();           // the navigation-bar creators: the skinned bar's first,
  Initialize_VideoNavBar();       // the video bar's in front of it
}

}  // namespace app
