// Start-up of the drawn-control toolkit: the module initialisers in dependency order.
#pragma once

namespace app {

void Initialize_controls();

}  // namespace app
