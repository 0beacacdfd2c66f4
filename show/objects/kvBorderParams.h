// The frame of a picture: an optional forced aspect with a zoom-and-pan window inside it, a crop,
// and a border around what is shown. Image and video objects keep two copies, as read and as
// applied with the current key-framed zoom and pan.
#pragma once

#include <cstdint>

#include "foundation/kvFloatTypes.h"

namespace app {

struct TBorderParams {
  bool EnableBorder = false;
  bool EnableCrop = false;
  bool EnableAspect = false;
  float BorderWidth = 0;    // percent of the shown part's height
  uint32_t BorderColor = 0;  // A8R8G8B8
  TFloatRect CropRect;      // percent cut from each edge
  float Aspect = 0;         // width / height; 0.001 or less = the picture's own
  float FramePercent = 0;   // zoom window size in percent of the aspect window
  TFloatPoint FrameOffset;  // pan in percent, -100..100 per axis
};

// The readers' defaults: no border, crop or aspect; border 1.5 percent of opaque white; no zoom.
inline constexpr TBorderParams DefaultBorderParams{false, false, false, 1.5f, 0xFFFFFFFFu, {0, 0, 0, 0}, 0.0f, 100.0f, {0, 0}};

// Every field equal; a NaN is never equal.
bool SameBorderParams(const TBorderParams& A, const TBorderParams& B);
// A degenerate R widened to one pixel, then cut to Bounds; false when nothing is left.
bool FixFrameRect(TFloatRect& R, const TFloatRect& Bounds);
// The part of a W x H picture that is shown (in picture pixels) and the border width around it.
// Scale stretches the picture horizontally before the aspect is applied (values up to 0.001 count
// as 1). A frame that leaves nothing shows the whole picture.
void CalcBorderGeometry(TFloatRect& Rect, const TBorderParams& Params, int32_t PixelWidth, int32_t PixelHeight,
                        float Scale, float& Margin);

}  // namespace app
