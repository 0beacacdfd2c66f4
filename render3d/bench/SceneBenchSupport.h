// The frame both scene benchmarks draw: 10,000 textured quads with all four edges feathered,
// each projected for the drawer's eye and drawn as its own batch, as the drawer draws images.
#pragma once

#include <cstdint>

#include "render3d/Dev3DApp2.h"

namespace app::scene_bench {

inline constexpr int32_t QuadsPerFrame = 10000;
inline constexpr int32_t FrameW = 640, FrameH = 480, QuadSize = 32;

// A texture of one colour.
class TBenchTexture : public TCustomTexture {
  using inherited = TCustomTexture;

public:
  explicit TBenchTexture(T3DScreen* S) : TCustomTexture(S) { SetSize({QuadSize, QuadSize}); }
  void FillContent(TBitmap* B) override {
    auto* S = static_cast<TSysBitmap*>(B);
    S->FillRect({0, 0, S->Width, S->Height}, 0xFFC08040);
  }
};

inline void DrawQuadFrame(T3DScreen* Screen, TCustomTexture* Texture) {
  const T3DPoint Eye{FrameW * 0.5f, FrameH * 0.5f, -float(FrameH)};
  const TFloatRect R{0, 0, float(QuadSize), float(QuadSize)};
  TCustomTexture* One[1] = {Texture};
  TQuadGrid G;
  Screen->BeginDraw();
  for (int32_t I = 0; I < QuadsPerFrame; ++I) {
    T3DBasis B;
    B.Init({float(I * 37 % (FrameW - QuadSize)), float(I * 53 % (FrameH - QuadSize)), float(I % 7) * 10.0f},
           {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    BuildAntialiasedQuad(Screen, G, B, {0, 0}, Eye, R, 15);
    Screen->DrawAntialiasedQuad(One, 1, G, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 15);
  }
  Screen->EndDraw(false);
}

}  // namespace app::scene_bench
