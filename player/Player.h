// Start-up of the player library.
#pragma once

namespace app {

// The user's language and the translation hook of the player's own texts; the navigation-bar
// creators.
void Initialize_player();

}  // namespace app
