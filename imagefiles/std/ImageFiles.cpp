// Start-up of the image-files library without Windows: the portable icon service stays.
#include "imagefiles/ImageFiles.h"

namespace app {

void Initialize_imagefilesPlatform() {}

}  // namespace app
