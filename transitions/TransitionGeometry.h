// What the transition geometry modules share: a point with a level (x, y and the per-vertex
// alpha, brightness or uncovered fraction, 0..255), the triangle outputs of the generators, and
// the S-shaped fade table of the soft edges.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "foundation/Lang.h"

namespace app {

struct LevelPoint {
  float X = 0;
  float Y = 0;
  float V = 0;
};

// One triangle of a generator's picture.
using TLevelTriangleProc = Method<void(const LevelPoint& A, const LevelPoint& B, const LevelPoint& C)>;

namespace TransitionGeometryDetail {
constexpr std::array<float, 256> MakeFadeTable() {
  std::array<float, 256> T{};
  for (int32_t I = 0; I <= 127; ++I) {
    const int32_t V = (I * I) >> 7;
    T[I] = static_cast<float>(V);
    T[255 - I] = static_cast<float>(255 - V);
  }
  return T;
}
}  // namespace TransitionGeometryDetail

// The soft edges' S curve from 0 to 255: (i * i) >> 7 on the lower half, mirrored on the upper
// half so that T[i] + T[255 - i] = 255. Fixed values, so one constant table serves every clock
// and broom.
inline constexpr std::array<float, 256> FadeTable = TransitionGeometryDetail::MakeFadeTable();

// The table at the rounded Position; positions outside 0..255 (and a NaN) read the table's ends.
inline float FadeAt(double Position) {
  if (!(Position > 0)) return FadeTable[0];
  if (Position >= 255) return FadeTable[255];
  return FadeTable[size_t(Round32(Position))];
}

}  // namespace app
