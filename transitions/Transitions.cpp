// Start-up of the transitions library, in the order its modules depend on each other.
#include "transitions/Transitions.h"

#include "transitions/kvRandom.h"

namespace app {

void Initialize_transitions() { Initialize_kvRandom(); }

}  // namespace app
