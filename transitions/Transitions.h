// Start-up of the transitions library.
#pragma once

namespace app {

void Initialize_transitions();

}  // namespace app
