// Start-up of the window and application framework: the module initialisers in start-up
// order (hooks, then the application module, then the modules built on the application).
#pragma once

namespace app {

void Initialize_winapp();

}  // namespace app
