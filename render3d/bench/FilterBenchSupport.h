// What both post-filter benchmarks do: one frame's blur of an item covering a 1920 x 1080 view,
// by each filter kind at radii 7, 30 and 120 screen pixels. The item is painted once into a
// pooled target of the view's size, as the drawer leaves it; each iteration filters it onto
// the cleared screen, as a frame of a show with a blurred background does.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "render3d/Dev3DApp2.h"
#include "render3d/Dev3DFilters2.h"
#include "render3d/Dev3DRTPool.h"

namespace app::filter_bench {

inline constexpr int32_t ViewW = 1920, ViewH = 1080;

// The filters measured, by the benchmark's first argument.
enum TFilterKind : int32_t { fk_Blur = 0, fk_BlurKeepingEdges, fk_Directional, fk_Lens, fk_HexBox };
inline constexpr const char* KindNames[] = {"blur mode 0", "blur mode 1", "directional", "lens (kind 2)",
                                            "hexagonal box (kind 3)"};

inline void Radii(benchmark::internal::Benchmark* B) {
  for (int32_t K = fk_Blur; K <= fk_HexBox; ++K)
    for (int32_t R : {7, 30, 120}) B->Args({K, R});
  B->ArgNames({"kind", "radius"});
}

inline RefPtr<TPostFilter> MakeFilter(T3DScreen* Screen, int32_t Kind, double Radius) {
  const TRect Item{0, 0, ViewW, ViewH};
  const TFloatRect Clip{0, 0, float(ViewW), float(ViewH)};
  switch (Kind) {
    case fk_Blur:
    case fk_BlurKeepingEdges: {
      RefPtr<TBlurFilter> F = New<TBlurFilter>(Screen);
      F->SetParams(Radius, Item, Clip, Kind == fk_BlurKeepingEdges, false);
      return F;
    }
    default: {
      RefPtr<TDirectionBlurFilter> F = New<TDirectionBlurFilter>(Screen);
      const uint8_t BlurKind =
          Kind == fk_Directional ? BlurKindDirectional : Kind == fk_Lens ? BlurKindHexBokeh : BlurKindHexBox;
      // As the drawer maps blur modes 3 and 2: the motion and lens blurs continue cut edges.
      F->SetParams(Radius, Item, Clip, BlurKind, 0.5, 0.3, Kind != fk_HexBox, false);
      return F;
    }
  }
}

// The item: a view-size target with a white frame of 100 pixels inside a transparent border.
inline RefPtr<TRenderTargetTexture> PaintItem(T3DScreen* Screen, TRenderTargetManager* Pool) {
  RefPtr<TRenderTargetTexture> T = Pool->Acquire(Screen);
  Screen->BeginDraw();
  Screen->SetRenderTarget(T->GetDeviceTexture(), 0, 0, true);
  Screen->Clear(0, false);
  const float L = 100, Tp = 100, R = ViewW - 100, Bt = ViewH - 100;
  Screen->FillQuad({L, Tp, 0}, {R, Tp, 0}, {L, Bt, 0}, {R, Bt, 0}, 0xFFFFFFFF, 0xFFC08040, 0xFF4080C0, 0xFF000000);
  Screen->SetRenderTarget(nullptr, 0, 0, true);
  Screen->EndDraw(false);
  return T;
}

// One frame: the item filtered onto the cleared screen.
inline void BlurFrame(T3DScreen* Screen, TPostFilter* Filter, TRenderTargetTexture* Item) {
  Screen->BeginDraw();
  Screen->Clear(0xFF000000, false);
  TScreenCamera C;
  Screen->GetCamera(C);
  Filter->Apply(Item, C);
  Screen->SetCamera(C);
  Screen->EndDraw(false);
}

inline std::string Label(int32_t Kind, int32_t Radius) {
  return std::string(KindNames[Kind]) + ", radius " + std::to_string(Radius);
}

}  // namespace app::filter_bench
