// Animation settings of an image cut into a grid of frames, and the rectangle of one frame.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/kvByteString.h"
#include "foundation/kvFloatTypes.h"

namespace app {

struct TImageAnimationParams {
  bool Enabled = false;
  int32_t Columns = 0;
  int32_t Rows = 0;
  int32_t FrameCount = 0;
  std::vector<int32_t> Intervals;  // one per frame
  int32_t RepeatCount = 0;
  double Offset = 0;
};

// Not enabled, one frame in a 1 x 1 grid, no delays, repeated for ever, no offset.
inline const TImageAnimationParams DefaultImageAnimationParams{false, 1, 1, 1, {}, 0, 0.0};

// Intervals := FrameCount values from a comma-separated list; the last value repeats, an
// empty text gives 100 each.
void ParseFrameDelays(const TByteString& Text, TImageAnimationParams& Params);
bool SameImageAnimationParams(const TImageAnimationParams& A, const TImageAnimationParams& B);
TFloatRect AnimationTileRect(int32_t Width, int32_t Height, int32_t Columns, int32_t Rows, int32_t Column,
                             int32_t Row);

}  // namespace app
