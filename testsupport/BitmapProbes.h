// Questions tests ask of a rendered bitmap.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/kvBitmap.h"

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

}  // namespace app::testsupport
