// The window look: per-pixel alpha for layered windows and the dark title bar.
#pragma once

#include <cstdint>

namespace app {

class TBitmap;

// Premultiplies "A8R8G8B8" pixels for a layered window drawn at the overall Alpha (0..255):
// a fully opaque pixel stays opaque at Alpha 255, Alpha 128 halves alpha and colour.
void PremultiplyLayeredPixels(uint32_t* Pixels, int32_t Count, uint8_t Alpha);

// The window attribute that switches the dark title bar on this system version: 20 from build
// 19041, 19 for builds 17763 to 19040, 0 (none) before or on other systems.
uint32_t DarkTitleBarAttribute(bool IsNT, uint32_t Major, uint32_t Build);

// Sets the dark title bar where the system supports it; true when the system took it.
bool SetDarkTitleBar(void* Window, bool Dark);

// Shows Bitmap as the whole window, per-pixel alpha at the overall Alpha; the window becomes
// layered (and transparent to the mouse with ClickThrough); its other extended styles stay.
// False when the window refuses.
bool UpdateLayeredForm(void* Window, TBitmap* Bitmap, uint8_t Alpha, bool ClickThrough);

void Finalize_winWindowLook();

}  // namespace app
