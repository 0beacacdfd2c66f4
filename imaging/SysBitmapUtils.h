// Whole-bitmap operations on the rows of 3- and 4-byte TSysBitmaps: the half-size reduction
// behind every mip level, rotations, alpha helpers, greying and pattern fills.
#pragma once

#include <cstdint>

#include "imaging/SysBitmap.h"

namespace app {

// Dest := Source at half size through the 3x3 binomial filter, neighbours clamped.
void HalveBitmap32(TSysBitmap* Source, TSysBitmap* Dest);
void HalveBitmap24(TSysBitmap* Source, TSysBitmap* Dest);
void Rotate180Bitmap32(TSysBitmap* Bitmap);
void Rotate180Bitmap24(TSysBitmap* Bitmap);
void RotateRightBitmap24(TSysBitmap* Source, TSysBitmap* Dest);
void RotateRightBitmap32(TSysBitmap* Source, TSysBitmap* Dest);
void RotateLeftBitmap24(TSysBitmap* Source, TSysBitmap* Dest);
void RotateLeftBitmap32(TSysBitmap* Source, TSysBitmap* Dest);
void SetAlphaRect(TSysBitmap* Bitmap, const TRect& Rect, uint8_t Alpha);
bool IsOpaqueBitmap(TSysBitmap* Bitmap);
void LuminanceToAlpha(TSysBitmap* Bitmap);
void GrayscaleBitmap32(TSysBitmap* Bitmap);
void DisabledBitmap32(TSysBitmap* Bitmap);
// Fills DestRect ∩ ClipRect with copies of SourceRect laid from DestRect's top-left corner.
void PatternFillRect32(TSysBitmap* Dest, TSysBitmap* Source, const TRect& DestRect, const TRect& SourceRect,
                       const TRect& ClipRect);

}  // namespace app
