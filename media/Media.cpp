// Start-up of the media library.
#include "media/Media.h"

#include "media/kvMusic.h"
#include "media/kvWaveOut.h"

namespace app {

void Initialize_media() {
  Initialize_SoundOutput();
  Initialize_kvMusic();
}

}  // namespace app
