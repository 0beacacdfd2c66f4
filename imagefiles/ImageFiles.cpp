// Start-up of the image-files library: the loaders in the order the registry tries them, then
// the icon service, then what the platform adds.
#include "imagefiles/ImageFiles.h"

#include "imagefiles/SysBitmapLoader.h"
#include "imagefiles/SysGfxLoader.h"
#include "imagefiles/SysGifLoader.h"
#include "imagefiles/SysJpegLoader.h"
#include "imagefiles/SysMusIcoLoader.h"
#include "imagefiles/SysPngLoader.h"
#include "imagefiles/kvIconUtils.h"

namespace app {

void Initialize_imagefiles() {
  Initialize_SysGfxLoader();
  Initialize_SysBitmapLoader();
  Initialize_SysJpegLoader();
  Initialize_SysPngLoader();
  Initialize_SysGifLoader();
  Initialize_SysMusIcoLoader();
  Initialize_kvIconUtils();
  Initialize_imagefilesPlatform();
}

}  // namespace app
