// Questions tests ask of a rendered bitmap.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/SysBitmap.h"
#include "imaging/kvBitmap.h"
#include "imaging/kvPixelFormat.h"

namespace app::testsupport {

// The pixels that are not fully transparent.
inline int32_t InkedPixels(TBitmap* B) {
  int32_t N = 0;
  std::vector<uint32_t> Row(size_t(B->Width));
  for (int32_t Y = 0; Y < B->Height; ++Y) {
    B->GetPixels32(Row, 0, 0, Y, B->Width);
    for (const uint32_t P : Row) N += (P >> 24) != 0;
  }
  return N;
}

// The pixels as straight 32-bit colours, a fully transparent one as 0 whatever its colour (it
// draws as nothing): what two bitmaps of other formats or premultiplication show alike.
inline std::vector<uint32_t> Visible(TBitmap* B) {
  const bool Alpha = B->PixelFormat->HasAlpha;
  RefPtr<TBitmap> C = B->CloneAs(PixelFormatA8R8G8B8, &TSysBitmap::Class, TBitmapProgress{});
  std::vector<uint32_t> All, Row(size_t(C->Width));
  for (int32_t Y = 0; Y < C->Height; ++Y) {
    C->GetPixels32(Row, 0, 0, Y, C->Width);
    for (const uint32_t P : Row) All.push_back(!Alpha ? P | 0xFF000000u : (P >> 24) == 0 ? 0 : P);
  }
  return All;
}

}  // namespace app::testsupport
