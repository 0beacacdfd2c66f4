// Start-up of the bitmaps-and-colour library, in the order its modules depend on each other.
#include "imaging/Imaging.h"

#include "imaging/SysBitmap.h"
#include "imaging/SysImage.h"
#include "imaging/SysPixelFormat.h"
#include "imaging/kvBitmap.h"

namespace app {

void Initialize_imaging() {
  Initialize_kvBitmap();
  Initialize_SysPixelFormat();
  Initialize_SysBitmap();
  Initialize_kvImage();
  Initialize_SysImage();
}

}  // namespace app
