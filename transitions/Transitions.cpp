// Start-up of the transitions library, in the order its modules depend on each other.
#include "transitions/Transitions.h"

#include "transitions/Dev3DEffects2.h"
#include "transitions/generators/ColorGradeGenerator.h"
#include "transitions/kvRandom.h"

namespace app {

void Initialize_transitions() {
  Initialize_kvRandom();
  Initialize_Dev3DEffects2();
  Initialize_ColorGradeGenerator();
}

}  // namespace app
