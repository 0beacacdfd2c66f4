// The icon service's view of the screen on Windows.
#include "imagefiles/kvIconUtils.h"

#include "winapp/win/kxScreen.h"

namespace app {

int32_t ScreenPixelsPerInch() { return Screen()->GetPixelsPerInch(); }

}  // namespace app
