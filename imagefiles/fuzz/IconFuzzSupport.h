// Shared steps of the icon fuzz targets: how large the picture at the start of some icon data
// announces itself (a PNG file's header or an icon DIB's, whose height covers the mask too), so
// that pictures too large to decode quickly are left out as the other image targets do.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imagefiles/fuzz/ImageFuzzSupport.h"

namespace app::fuzz {

inline int64_t LE32At(const uint8_t* P) {
  return static_cast<int32_t>(P[0] | P[1] << 8 | P[2] << 16 | uint32_t(P[3]) << 24);
}

inline int64_t BE32At(const uint8_t* P) {
  return int64_t(uint32_t(P[0]) << 24 | uint32_t(P[1]) << 16 | uint32_t(P[2]) << 8 | uint32_t(P[3]));
}

inline bool IconDataTooLarge(const uint8_t* Data, size_t Size) {
  if (Size >= 24 && Data[0] == 0x89 && Data[1] == 'P') return TooLargeToDecode(BE32At(Data + 16), BE32At(Data + 20));
  if (Size >= 12) return TooLargeToDecode(LE32At(Data + 4), LE32At(Data + 8) / 2);
  return false;
}

}  // namespace app::fuzz
