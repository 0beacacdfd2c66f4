// Start-up of the image-files library.
#include "imagefiles/ImageFiles.h"

#include "imagefiles/SysBitmapLoader.h"
#include "imagefiles/SysGfxLoader.h"
#include "imagefiles/SysGifLoader.h"
#include "imagefiles/SysJpegLoader.h"
#include "imagefiles/SysPngLoader.h"

namespace app {

void Initialize_imagefiles() {
  Initialize_SysGfxLoader();
  Initialize_SysBitmapLoader();
  Initialize_SysJpegLoader();
  Initialize_SysPngLoader();
  Initialize_SysGifLoader();
}

}  // namespace app
