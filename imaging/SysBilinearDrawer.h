// The affine drawer that samples its source with 16.16 bilinear interpolation and writes into a
// 24-bit target; a 32-bit source is composited over the target with its alpha.
#pragma once

#include "imaging/SysAffineDrawer.h"

namespace app {

class TBilinearDrawer : public TImageDrawer {
  using inherited = TImageDrawer;

public:
  using TImageDrawer::TImageDrawer;

  bool PrepareSampler() override;
};

// Run procedures (Data is the drawer); Target has 3 bytes per pixel (B, G, R).
void DrawEdge24(void* Data, const TMarkerCell& Cell, TSysBitmap* Target);
void DrawOpaque24(void* Data, const TMarkerCell& Cell, TSysBitmap* Target);
void DrawBlend24(void* Data, const TMarkerCell& Cell, TSysBitmap* Target);
void DrawEdge32(void* Data, const TMarkerCell& Cell, TSysBitmap* Target);
void DrawAlpha32(void* Data, const TMarkerCell& Cell, TSysBitmap* Target);

}  // namespace app
