// The clipboard's device-independent bitmap block (CF_DIB): a BITMAPINFOHEADER, its colour
// table or colour masks, then the pixel rows. Blocks come from other programs, so reading takes
// the block with its size and never looks outside it; what the header promises is checked
// against what the block holds before anything is allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/FastDIB.h"

namespace app {

// Larger pictures are refused rather than allocated (8192 x 8192).
inline constexpr int64_t MaxClipboardDibPixels = int64_t(1) << 26;

// Bytes before the pixels of a 40-byte header: 40 plus 4 x 2^BitCount for up to 8 bits per
// pixel, 52 for 16 or 32 bits with colour masks, else 40.
int32_t DibHeaderSize(const TDibInfoHeader& Header);

// The block that puts DIB on the clipboard: its header (full colour table, image size filled
// in), the table or masks, then its pixel bits. Empty for a DIB without pixels.
std::vector<uint8_t> MakeDibBlock(const TFastDIB* DIB);

// A new DIB re-created from a block of Size bytes, or null when the block is not a picture this
// program can show (too short, unknown depth or compression, no pixels, rows missing, larger
// than MaxPixels). Colour tables shorter than the depth allows (biClrUsed) and
// headers longer than 40 bytes are read as the format defines them; run-length data is decoded
// from what lies between the header and the end of the block (or of biSizeImage).
RefPtr<TFastDIB> ReadDibBlock(const uint8_t* Block, size_t Size, int64_t MaxPixels = MaxClipboardDibPixels);

// A 32-bit opaque copy of a DIB of 1, 4 or 8 bits per pixel through its colour table; DIB
// itself for other depths.
RefPtr<TFastDIB> ExpandIndexedDIB(TFastDIB* DIB);

// A 32-bit DIB whose alpha bytes are all 0 carries no alpha (as most programs write it): its
// alpha becomes 255. True when it did.
bool MakeOpaqueWithoutAlpha(TFastDIB* DIB);

}  // namespace app
