// On Windows the sound device is DirectSound's.
#include "media/kvWaveOut.h"

#include "media/win/winWaveOut.h"

namespace app {

void Initialize_SoundOutput() { Initialize_winWaveOut(); }

}  // namespace app
