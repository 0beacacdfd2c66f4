// Start-up of the image-files library.
#include "imagefiles/ImageFiles.h"

#include "imagefiles/SysBitmapLoader.h"
#include "imagefiles/SysJpegLoader.h"

namespace app {

void Initialize_imagefiles() {
  Initialize_SysBitmapLoader();
  Initialize_SysJpegLoader();
}

}  // namespace app
