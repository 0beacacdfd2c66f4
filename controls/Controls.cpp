#include "controls/Controls.h"

#include "controls/kvDrawFrames.h"

namespace app {

// The colour and value helpers keep no state; modules with start-up work join here in order.
void Initialize_controls() { Initialize_kvDrawFrames(); }

}  // namespace app
