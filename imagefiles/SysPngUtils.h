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

// The rows of one image into bitmap rows of 24 or 32 bits (the format PngPixelFormat gives):
// set up once per image, then row by row, from the image planes or from a row sink.
class TPngRowConverter {
public:
  // Raises for a palette image without a usable palette.
  TPngRowConverter(TPNGObject* Png, bool Is32);
  // Src and Alpha as GetRow and GetAlphaRow give them; Dst one bitmap row.
  void Convert(const uint8_t* Src, const uint8_t* Alpha, uint8_t* Dst) const;

private:
  bool Is32 = false;
  int32_t Width = 0;
  int32_t ColorType = 0;
  int32_t BitDepth = 0;
  int32_t Transparency = 0;
  int32_t TransparentIndex = -1;
  const TChunkPLTE* Plte = nullptr;
  const TChunktRNS* Trns = nullptr;
};

}  // namespace app
