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

// Over-compositing of straight-alpha 4-byte pixels through a 256 x 256 table indexed by
// destination alpha * 256 + source alpha, built on first use.
struct TOverBlendRec {
  int32_t Alpha = 0;       // the resulting alpha
  int32_t DestWeight = 0;  // the weight of the destination colour
  int32_t Reciprocal = 0;  // 1048576 / Alpha (4113 for Alpha 255); 0 when Alpha is 0
};
// The table, built when missing; 65536 records.
const TOverBlendRec* GetOverBlendTable();
void BlendRowOver32(uint8_t* Dest, const uint8_t* Source, int32_t Count);
// Composites Width x Height pixels of Source at (SourceX, SourceY) over Dest at (X, Y), both
// clipped; false when nothing remains.
bool AlphaBlendRect32(TSysBitmap* Dest, int32_t X, int32_t Y, int32_t Width, int32_t Height, TSysBitmap* Source,
                      int32_t SourceX, int32_t SourceY);
void Finalize_SysBitmapUtils();

}  // namespace app
