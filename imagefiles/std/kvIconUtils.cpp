// The icon service without a screen: icons take the size of the standard resolution.
#include "imagefiles/kvIconUtils.h"

namespace app {

int32_t ScreenPixelsPerInch() { return 96; }

}  // namespace app
