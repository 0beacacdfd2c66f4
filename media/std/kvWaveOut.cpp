// The native build has no sound device: players there report that no output is available.
#include "media/kvWaveOut.h"

namespace app {

void Initialize_SoundOutput() { Initialize_kvWaveOut(); }

}  // namespace app
