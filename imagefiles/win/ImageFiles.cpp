// Start-up of the image-files library on Windows: module resources, the icons of folders and
// file types, and the Windows icon service in place of the portable one.
#include "imagefiles/ImageFiles.h"

#include "imagefiles/win/winFileUtils.h"
#include "imagefiles/win/winIconUtils.h"
#include "imagefiles/win/winResUtils.h"

namespace app {

void Initialize_imagefilesPlatform() {
  Initialize_winResUtils();
  Initialize_winFileUtils();
  Initialize_winIconUtils();
}

}  // namespace app
