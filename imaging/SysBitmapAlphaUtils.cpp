// Unpremultiplication through a reciprocal table and the two-lane row blend.
#include "imaging/SysBitmapAlphaUtils.h"

#include <array>
#include <cstring>

#include "foundation/kxExceptions.h"
#include "imaging/SysPixelSimd.h"

namespace app {

constinit TBlendRowsProc BlendRowsProc = &BlendRows;

namespace {

// Built at compile time: the values never change and readers on any thread see them whole.
constexpr std::array<int32_t, 256> MakeAlphaReciprocals() {
  std::array<int32_t, 256> T{};
  T[0] = 256;
  for (int32_t I = 1; I < 256; ++I) T[size_t(I)] = 65280 / I;
  return T;
}
constexpr std::array<int32_t, 256> Reciprocals = MakeAlphaReciprocals();
static_assert(Reciprocals[1] == 65280 && Reciprocals[255] == 256 && Reciprocals[128] == 510);

// One lane pair (bytes 0 and 2 of a word): the negative-difference adjustment of 255 only
// reaches the low byte of the lane, which is what makes the upper lane round differently.
inline uint32_t BlendLanes(uint32_t L0, uint32_t L1, int32_t Weight) {
  int64_t D = int64_t(Weight) * (int64_t(L1) - int64_t(L0));
  if (D < 0) D += 255;
  D >>= 8;
  return uint32_t(D + int64_t(L0)) & 0x00FF00FFu;
}

}  // namespace

const int32_t AlphaReciprocals[256] = {
#define R(I) Reciprocals[I]
#define R8(I) R(I), R(I + 1), R(I + 2), R(I + 3), R(I + 4), R(I + 5), R(I + 6), R(I + 7)
#define R64(I) R8(I), R8(I + 8), R8(I + 16), R8(I + 24), R8(I + 32), R8(I + 40), R8(I + 48), R8(I + 56)
    R64(0), R64(64), R64(128), R64(192)
#undef R64
#undef R8
#undef R
};

void BlendRows(uint8_t* Dest, const uint8_t* Row1, const uint8_t* Row0, int32_t Count, int32_t Weight) {
  int32_t K = 0;
  for (; K + 4 <= Count; K += 4) {
    uint32_t W0, W1;
    std::memcpy(&W0, Row0 + K, 4);
    std::memcpy(&W1, Row1 + K, 4);
    const uint32_t Low = BlendLanes(W0 & 0x00FF00FFu, W1 & 0x00FF00FFu, Weight);
    const uint32_t High = BlendLanes((W0 & 0xFF00FF00u) >> 8, (W1 & 0xFF00FF00u) >> 8, Weight);
    const uint32_t D = Low | (High << 8);
    std::memcpy(Dest + K, &D, 4);
  }
  for (; K < Count; ++K) {
    const int32_t R0 = Row0[K];
    int32_t D = Weight * (int32_t(Row1[K]) - R0);
    if (D < 0) D += 255;
    Dest[K] = uint8_t(R0 + (D >> 8));
  }
}

void UnpremultiplyAlpha(TSysBitmap* Bitmap, uint32_t Transparent) {
  APP_ASSERT(Bitmap != nullptr && Bitmap->PixelFormat == PixelFormatA8R8G8B8);
  for (int32_t Y = 0; Y < Bitmap->Height; ++Y) UnpremultiplyRow(Bitmap->Row8(Y), Bitmap->Width, Transparent);
}

void Initialize_SysBitmapAlphaUtils() {
  static constinit bool Done = false;
  if (Done) return;
  Done = true;
  BlendRowsProc = BestBlendRows();
}

}  // namespace app
