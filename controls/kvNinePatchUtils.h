// Nine-patch (nine-slice) stretching of a skin image: four margins cut the skin into a 3 x 3
// grid whose corners keep their size, whose edges stretch along one axis and whose centre
// stretches along both. The navigation bars and the generated button faces draw their skins
// with it. Only 32-bit A8R8G8B8 bitmaps; the skin is composited over what the target holds.
#pragma once

#include <cstdint>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "imaging/kvBitmap.h"

namespace app {

// Bit of T9Patch::Flags: the centre cell of the skin is one single colour (filled, not resampled).
inline constexpr uint32_t NinePatchUniformCentre = 1u << 0;

// A skin with its margins; empty (all zero, no bitmap) until initialised. It owns its bitmap.
struct T9Patch {
  RefPtr<TDirectBitmap> Bitmap;  // always "A8R8G8B8"
  TRect Rect;                    // (0, 0, width, height) of Bitmap
  TRect Margins;                 // widths of the left and right columns, heights of the top and bottom rows
  // The same margins where the patch is drawn: as Margins, unless the bitmap is a reduced level
  // of the skin, whose cells then keep the size the skin gives them.
  TRect DrawnMargins;
  uint32_t Flags = 0;
};

// P takes a private copy of SourceRect of Source (any pixel format) and the margins, drawn as
// they are (DrawnMargins := Margins); without a Source, or when SourceRect holds no pixel of it,
// P becomes empty. A rectangle that reaches beyond the source is cut to it, so a damaged skin
// cannot ask for more memory than its image.
void Init9PatchRect(T9Patch& P, TBitmap* Source, const TRect& SourceRect, int32_t Left, int32_t Top, int32_t Right,
                    int32_t Bottom);
void Init9Patch(T9Patch& P, TBitmap* Source, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
void Free9Patch(T9Patch& P);

// Draws P stretched into DestRect of Target, clipped to Target. An empty record draws nothing.
void Draw9Patch(TDirectBitmap* Target, const TRect& DestRect, const T9Patch& P);

// Grid line K (0..3) of the span Lo..Hi cut by the two margins; when the margins together exceed
// the span the middle cell collapses at the midpoint. Lines never leave the span (a negative
// margin counts as none).
int32_t NinePatchGridLine(int32_t K, int32_t Lo, int32_t Hi, int32_t MarginLo, int32_t MarginHi);
// Cell (Column, Row), each 0..2, of the grid over Bounds.
TRect Get9PatchCell(int32_t Column, int32_t Row, const TRect& Bounds, const TRect& Margins);

}  // namespace app
