// Turns a decoded PNG image into one of the program's bitmaps.
#pragma once

#include "imagefiles/SysPng.h"
#include "imaging/kvBitmap.h"
#include "imaging/SysBitmap.h"

namespace app {

// "A8R8G8B8" for images with a palette, alpha or a colour key; otherwise "A8R8G8B8" when Want32
// is set, else "R8G8B8". Null for an image without a usable header.
TPixelFormat* PngPixelFormat(const TPNGObject* Png, bool Want32);
// Fills Bitmap (of the image's size and of the format PngPixelFormat gives for its bit count);
// false on any failure.
bool ConvertPngToBitmap(TPNGObject* Png, TSysBitmap* Bitmap);

}  // namespace app
