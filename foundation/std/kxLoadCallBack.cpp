// Standard-library twin of the load callback's platform half: the process priority is left
// as it is (raising it needs privileges that portable code cannot assume).
#include "foundation/kxLoadCallBack.h"

namespace app {

void SetLoadYieldProcessPriority(bool) {}

}  // namespace app
