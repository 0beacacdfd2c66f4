// Start-up of the bitmaps-and-colour library.
#pragma once

namespace app {

// The bitmap factory of kvBitmap, the pixel formats with their converters, then SysBitmap's
// factory in front of kvBitmap's, then images.
void Initialize_imaging();

}  // namespace app
