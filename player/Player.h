// Start-up of the player library.
#pragma once

namespace app {

// The process's command line; the user's language and the translation hook of the player's own
// texts; the navigation-bar creators; the start-up module.
void Initialize_player();

}  // namespace app
