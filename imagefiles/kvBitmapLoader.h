// Windows bitmap decoding: whole BMP files (file header, information header, colour table,
// plain or run-length rows) and the headerless DIB of an icon entry (picture followed by a
// one-bit transparency mask). Both read from the stream's current position and, when they
// refuse the data or a read fails, set the stream back to where they started.
#pragma once

#include <cstdint>

#include "foundation/SysObj.h"
#include "foundation/kvStream.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysBoxReduce.h"
#include "imaging/kvBitmap.h"

namespace app {

// The on-disk records, little-endian.
#pragma pack(push, 1)
struct TBmpFileHeader {
  uint16_t Type;
  uint32_t FileSize;
  uint16_t Reserved1;
  uint16_t Reserved2;
  uint32_t PixelOffset;
};
struct TBmpInfoHeader {
  uint32_t HeaderSize;
  int32_t Width;
  int32_t Height;
  uint16_t Planes;
  uint16_t BitCount;
  uint32_t Compression;
  uint32_t ImageSize;
  int32_t XResolution;
  int32_t YResolution;
  uint32_t ColorsUsed;
  uint32_t ColorsImportant;
};
#pragma pack(pop)
static_assert(sizeof(TBmpFileHeader) == 14);
static_assert(sizeof(TBmpInfoHeader) == 40);

// Larger pictures are refused before anything is allocated for them: a header is a few bytes,
// and run-length data expands a lot, so the data's size alone cannot bound the bitmap.
inline constexpr int64_t MaxBmpPixels = int64_t(1) << 28;
// Every row of a bitmap costs a pointer in each row table that holds it (the bitmap's, its
// views', each mip level's), more than the pixels of a narrow row: a tall, thin run-length picture
// of a few bytes would take gigabytes in row tables alone. No real picture has more rows.
inline constexpr int32_t MaxBmpRows = 1 << 20;

// A TDirectBitmap ("R8G8B8", "X1R5G5B5", "R5G6B5" or "A8R8G8B8") or null. 16-bit pictures keep
// their stored little-endian words (red in the high bits). FixZeroAlpha: a 32-bit picture whose
// alpha bytes are all 0 is made opaque. Uncompressed rows must all be present (only the last
// row's padding may be missing); a run-length picture may end early, and a run that would pass
// the picture's end is cut there. A colour table or header that runs past the end of the data
// raises EStreamReadError. Bit counts and compressions that the format does not define are refused.
RefPtr<TDirectBitmap> LoadBmpFromStream(TStream* Stream, bool FixZeroAlpha);
// An "A8R8G8B8" TDirectBitmap or null, decoded straight into that one bitmap at every depth.
RefPtr<TDirectBitmap> LoadIconDibFromStream(TStream* Stream);

// The same BMP file reduced by 2^Level while its rows are read (TBoxReducer), in "R8G8B8", or
// "A8R8G8B8" for 32 bits: only one stored row and the reduced picture are held, and runs of a
// run-length picture that the data never reaches cost their blocks, not their pixels. Window: the
// part of the level made (the whole level by default; null when nothing of it is left), the
// stored rows outside it not read, or not decoded past its last one for run-length data (a
// 32-bit picture made opaque when its alpha bytes are all 0 reads the alpha bytes of the others).
// Refusals as LoadBmpFromStream's.
RefPtr<TSysBitmap> LoadBmpLevelFromStream(TStream* Stream, bool FixZeroAlpha, int32_t Level,
                                          const TRect& Window = WholeLevel);
// The size of a BMP file's picture and whether it has alpha (32 bits), from its headers alone;
// false for files LoadBmpFromStream refuses at their headers or for missing rows. The stream is
// left where it was.
bool ReadBmpPictureSize(TStream* Stream, TBitmapSize& Size, bool& Alpha);

}  // namespace app
