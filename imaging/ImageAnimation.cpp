// Frame delays, comparison and frame rectangles of animated images.
#include "imaging/ImageAnimation.h"

#include "foundation/kvByteStringLists.h"

namespace app {

// Spreads a comma-separated list of delays over the frames, compares two sets of parameters, and
// computes the rectangle of one cell in a grid of frames.
void ParseFrameDelays(const TByteString& Text, TImageAnimationParams& Params) {
  const int32_t N = std::max(Params.FrameCount, 0);
  Params.Intervals.assign(size_t(N), 100);
  TCommaList L;
  L.Assign(Text, ',');
  const int32_t Items = L.Count();
  if (Items < 1) return;
  int32_t I = 0;
  for (; I < std::min(Items, N); ++I) Params.Intervals[size_t(I)] = L.GetInt(I, 0);
  // A short list is filled up with its last value: "10,20" for 4 frames gives 10, 20, 20, 20.
  const int32_t LastValue = L.GetInt(Items - 1, 0);
  for (; I < N; ++I) Params.Intervals[size_t(I)] = LastValue;
}

bool SameImageAnimationParams(const TImageAnimationParams& A, const TImageAnimationParams& B) {
  return A.Enabled == B.Enabled && A.Columns == B.Columns && A.Rows == B.Rows && A.FrameCount == B.FrameCount &&
         A.Offset == B.Offset && A.RepeatCount == B.RepeatCount && A.Intervals == B.Intervals;
}

TFloatRect AnimationTileRect(int32_t Width, int32_t Height, int32_t Columns, int32_t Rows, int32_t Column,
                             int32_t Row) {
  // Kept fractional so that neighbours share an edge: width 100 in 3 columns has edges near 33.33
  // and 66.67. Columns and Rows must not be 0.
  const double TW = double(Width) / Columns, TH = double(Height) / Rows;
  return {static_cast<float>(Column * TW), static_cast<float>(Row * TH), static_cast<float>((Column + 1) * TW),
          static_cast<float>((Row + 1) * TH)};
}

}  // namespace app
