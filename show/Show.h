// Start-up of the show library: the module initialisers in dependency order.
#pragma once

namespace app {

void Initialize_show();

}  // namespace app
