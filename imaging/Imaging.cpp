// Start-up of the bitmaps-and-colour library, in the order its modules depend on each other.
#include "imaging/Imaging.h"

#include "imaging/FastDIB.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysBitmapAlphaUtils.h"
#include "imaging/SysImage.h"
#include "imaging/SysPixelFormat.h"
#include "imaging/kvBitmap.h"
#include "imaging/kvColorProfile.h"
#include "imaging/kvFloatColorUtils.h"
#include "imaging/lcms2Binding.h"

namespace app {

void Initialize_imaging() {
  Initialize_kvBitmap();
  Initialize_SysPixelFormat();
  Initialize_SysBitmap();
  Initialize_SysBitmapAlphaUtils();  // the row blend for this processor
  Initialize_lcms2();
  Initialize_kvColorProfile();
  Initialize_kvImage();
  Initialize_SysImage();
  Initialize_FastDIB();
  Initialize_kvFloatColorUtils();
}

}  // namespace app
