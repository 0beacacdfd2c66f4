// Images turned into device-independent bitmaps that fit a box, for the native image panel.
#pragma once

#include <cstdint>

#include "imaging/FastDIB.h"
#include "imaging/kvImage.h"

namespace app {

// The largest size with the aspect ratio of Width x Height that fits MaxWidth x MaxHeight.
TBitmapSize FitImageSize(int32_t Width, int32_t Height, int32_t MaxWidth, int32_t MaxHeight);

// A new DIB (the caller's) of the image fitted into MaxWidth x MaxHeight: 24-bit, over
// Background where the image has alpha, when the image has no alpha or Opaque is set; else
// 32-bit straight alpha. Null for a null image or a missing bitmap.
RefPtr<TFastDIB> CreateScaledDIB(TImage* Image, int32_t MaxWidth, int32_t MaxHeight, const TFColor& Background,
                                 bool NoEnlarge, bool Opaque);

}  // namespace app
