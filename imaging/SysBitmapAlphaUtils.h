// Straight alpha from premultiplied 32-bit pixels, and the row blend behind the bilinear
// scaler's vertical pass (reached through BlendRowsProc so a faster one can be put in).
#pragma once

#include <cstdint>

#include "imaging/SysBitmap.h"

namespace app {

// Dest[k] := Row0[k] + Weight * (Row1[k] - Row0[k]) / 256 for Count bytes; Weight 0..256.
// Dest may be Row0 or Row1.
using TBlendRowsProc = void (*)(uint8_t* Dest, const uint8_t* Row1, const uint8_t* Row0, int32_t Count,
                                int32_t Weight);
extern constinit TBlendRowsProc BlendRowsProc;

void BlendRows(uint8_t* Dest, const uint8_t* Row1, const uint8_t* Row0, int32_t Count, int32_t Weight);

// 256 entries: [0] = 256, [i] = 65280 div i.
extern const int32_t AlphaReciprocals[256];

// Premultiplied "A8R8G8B8" pixels to straight alpha in place; alpha 0 becomes Transparent.
void UnpremultiplyAlpha(TSysBitmap* Bitmap, uint32_t Transparent);

void Initialize_SysBitmapAlphaUtils();

}  // namespace app
