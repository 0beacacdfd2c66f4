// Start-up of the media library.
#include "media/Media.h"

namespace app {

void Initialize_media() {}

}  // namespace app
