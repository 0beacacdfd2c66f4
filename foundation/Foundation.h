// Start-up of the foundation library: calls the module initialisers in dependency order.
#pragma once

namespace app {

void Initialize_foundation();

}  // namespace app
