// One 1920 x 1080 frame of each transition family on an off-screen Direct3D 11 device, drawn as
// the drawer draws it (the outgoing slide, then the incoming one rendered into the effecter's
// target and shown through the filter; the push and the swap show both slides), at 40 % of the
// run, and read back so that the GPU's work is counted. Slides are plain fills, so the figures
// are the transitions' own cost plus one fill and one read-back (the "empty" case alone). The
// first frame (shaders compiled, targets made) is reported apart from the steady frames
// (DeviceBenchSupport's TimeFrames). Under Wine the device is Mesa's software rasteriser behind
// OpenGL.
#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

#include "foundation/Foundation.h"
#include "imaging/Imaging.h"
#include "imaging/SysBitmap.h"
#include "render3d/Render3D.h"
#include "render3d/bench/win/DeviceBenchSupport.h"
#include "transitions/Dev3DEffects2.h"
#include "transitions/Transitions.h"
#include "transitions/kvDrawFilter.h"
#include "transitions/kvDrawFilter2.h"
#include "winapp/WinApp.h"

namespace {

using namespace app;

constexpr int32_t FrameW = 1920, FrameH = 1080;

struct TFamily {
  const char* Name;
  int32_t Kind;
  std::vector<int32_t> Flags;  // the set flags
  std::vector<int32_t> Ints;
  std::vector<float> Floats;
};

const std::vector<TFamily>& Families() {
  static const std::vector<TFamily> F = {
      {"empty frame", 0, {}, {}, {}},
      {"dissolve", qe_Dissolve, {0}, {}, {}},
      {"hourhand clock", qe_HourHand, {0, 6}, {}, {0}},
      {"hourhand broom", qe_HourHand, {0, 3}, {}, {0.2f}},
      {"shapes circle", qe_Shapes, {0, 2}, {50, 50}, {}},
      {"shapes rhombus", qe_Shapes, {0, 3}, {50, 50}, {}},
      {"shapes rectangle", qe_Shapes, {0, 4}, {50, 50}, {}},
      {"gates lines", qe_Gates, {4}, {}, {}},
      {"gates diagonal", qe_Gates, {6}, {}, {}},
      {"page", qe_Page, {0}, {}, {}},
      {"mosaic 16 x 9", qe_Mosaic, {0}, {16, 9, 50, 7}, {}},
      {"push", qe_Push, {0}, {}, {}},
      {"slide", qe_Slide, {0}, {}, {}},
      {"curling straight", qe_Curling, {0, 8}, {1, 0}, {0.1f, 0.125f}},
      {"curling diagonal", qe_Curling, {0, 9}, {1, 0}, {0.1f, 0.125f}},
      {"flip", qe_Flip, {0}, {}, {0.5f}},
      {"swap", qe_Swap, {0}, {}, {4, 1, 60}},
  };
  return F;
}

RefPtr<TQorEffect> EffectOf(const TFamily& F) {
  RefPtr<TQorEffect> E = New<TQorEffect>(F.Kind);
  E->Flags.assign(12, 0);
  for (const int32_t I : F.Flags) E->Flags[size_t(I)] = 1;
  E->Ints = F.Ints;
  E->Floats = F.Floats;
  return E;
}

struct TFill {
  T3DScreen* Screen = nullptr;
  uint32_t Colour = 0;
  void Render(const TRect&) {
    const float W = FrameW, H = FrameH;
    Screen->FillQuad({0, 0, 0}, {W, 0, 0}, {0, H, 0}, {W, H, 0}, Colour, Colour, Colour, Colour);
  }
  TEffectRenderCallback Callback() { return BindMethod<&TFill::Render>(this); }
};

void TransitionFrame(benchmark::State& State) {
  const TFamily& Family = Families()[size_t(State.range(0))];
  State.SetLabel(Family.Name);
  Initialize_foundation();
  Initialize_imaging();
  Initialize_winapp();
  Initialize_render3d();
  Initialize_transitions();
  device_bench::TOffscreenScreen Offscreen = device_bench::OpenOffscreenScreen(State, FrameW, FrameH);
  if (!Offscreen.Screen) return;
  RefPtr<T3DScreen>& Screen = Offscreen.Screen;
  const TRect R{0, 0, FrameW, FrameH};
  RefPtr<TRenderTargetManager> Shared = New<TRenderTargetManager>(true, false, true);
  Shared->SetSize(FrameW, FrameH);
  RefPtr<TTransitionEffecter> E = CreateTransitionEffecter(Screen.Get(), Shared.Get());
  E->SetRect(R);
  E->SetViewRect(R);
  RefPtr<TDrawFilter> Filter;
  if (Family.Kind != 0) {
    Filter = CreateTransitionFilter(R, EffectOf(Family).Get(), 1000, 0.1, nullptr);
    Filter->TargetRect = R;
    Filter->SetPosition(400);
  }
  TFill Outgoing{Screen.Get(), 0xFFC04020u}, Incoming{Screen.Get(), 0xFF2040C0u};
  auto Show = [&](TFill& Slide) { Filter->Draw(E->RenderSlide(Slide.Callback(), Filter->ExtendEdges)); };
  RefPtr<TSysBitmap> Frame = CreateSysBitmap(FrameW, FrameH, PixelFormatA8r8g8b8);
  device_bench::TimeFrames(State, [&] {
    Screen->BeginDraw();
    Screen->Clear(0xFF000000u, false);
    if (!Filter) {
      Outgoing.Render(R);
    } else if (Is<TTwoSlidesEffect>(Filter.Get())) {
      E->AcquireTargets(false);
      Show(Incoming);
      Show(Outgoing);
    } else if (Is<TOverturnEffect>(Filter.Get())) {
      E->AcquireTargets(false);
      Show(Outgoing);
    } else if (Is<TPushFilter>(Filter.Get())) {
      E->AcquireTargets(false);
      ReverseSlideFilter(Filter);
      Show(Outgoing);
      ReverseSlideFilter(Filter);
      Show(Incoming);
    } else {
      Outgoing.Render(R);
      E->AcquireTargets(false);
      Show(Incoming);
    }
    E->ReleaseTargets();
    Screen->EndDraw(false);
    T3DSurface* Target = nullptr;
    return Screen->Renderer->GetBackBuffer(Target) && Target->ReadToBitmap(Frame);
  });
  Filter.Reset();
  E.Reset();
  Shared.Reset();
  Screen.Reset();
}
BENCHMARK(TransitionFrame)
    ->DenseRange(0, 16)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
