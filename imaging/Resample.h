// A separable two-pass resampler for 1-byte-per-pixel bitmaps driven by a reconstruction
// filter (box, triangle, Hermite, bell, B-spline, Lanczos3, Mitchell); the drop shadows blur
// their masks with it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "foundation/Lang.h"
#include "imaging/SysBitmap.h"

namespace app {

struct TResampleContributor {
  int32_t Pixel = 0;  // a source index, already brought into range
  float Weight = 0;
};

struct TResampleList {
  int32_t Count = 0;
  std::vector<TResampleContributor> Items;
};

using TResampleProgress = Method<void(void* Sender, bool& Abort)>;
using TFilterProc = float (*)(float X);

float BoxFilter(float X);
float TriangleFilter(float X);
float HermiteFilter(float X);
float BellFilter(float X);
float BSplineFilter(float X);
float Lanczos3Filter(float X);
float MitchellFilter(float X);

// Scale is destination size / source size in both directions; Dest's own size says how many
// pixels are made. Table, when not empty, maps the 4096 levels of the second pass.
void ResampleBitmap8(TSysBitmap* Source, TSysBitmap* Dest, TFilterProc Filter, float Support, float Scale,
                     void* Sender, std::span<const uint8_t> Table, const TResampleProgress& OnProgress);

// The contributor lists of one pass producing N pixels from M (exposed for tests); Abort is
// shared with the caller's passes.
void BuildResampleLists(std::vector<TResampleList>& Lists, int32_t N, int32_t M, TFilterProc Filter, float Support,
                        float Scale, void* Sender, const TResampleProgress& OnProgress, bool& Abort);

}  // namespace app
