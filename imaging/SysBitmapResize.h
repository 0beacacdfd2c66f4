// Bilinear resize of a rectangle of a straight-alpha 32-bit bitmap into a rectangle of another,
// with 16.16 weights; fully transparent results become a given pixel value.
#pragma once

#include <cstdint>

#include "imaging/SysBitmap.h"

namespace app {

// Pixels of DestRect outside Dest are skipped.
void ResizeBitmapRect(TSysBitmap* Dest, TSysBitmap* Source, const TRect& DestRect, const TRect& SourceRect,
                      uint32_t Transparent);

}  // namespace app
