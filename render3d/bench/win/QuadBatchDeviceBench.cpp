// A 1920 x 1080 frame of 200 textured quads from 20 textures (ten quads of each in a row, as the
// boxes or glyphs of a slide come) on an off-screen Direct3D 11 device, drawn as the drawer draws
// a frame (argument 1: within a quad batch) or quad by quad as frames went to the device before
// quads were batched (argument 0), the frame read back so that the GPU's work is counted. Under
// Wine the device is Mesa's software rasteriser behind OpenGL. Reports milliseconds per frame,
// the draw calls that reached the device and the blend, sampler and rasterizer states it made,
// per frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "foundation/Foundation.h"
#include "imaging/Imaging.h"
#include "imaging/SysBitmap.h"
#include "render3d/Render3D.h"
#include "render3d/bench/win/DeviceBenchSupport.h"
#include "render3d/dx11/DX11Renderer.h"
#include "winapp/WinApp.h"

namespace {

using namespace app;

constexpr int32_t FrameW = 1920, FrameH = 1080, TextureCount = 20, QuadsPerTexture = 10, Side = 96;

class TColourTexture : public TCustomTexture {
public:
  uint32_t Colour;
  TColourTexture(T3DScreen* S, uint32_t AColour) : TCustomTexture(S), Colour(AColour) { SetSize({64, 64}); }
  void FillContent(TBitmap* B) override { static_cast<TSysBitmap*>(B)->FillRect({0, 0, B->Width, B->Height}, Colour); }
};

void DrawFrame(T3DScreen* Screen, const std::vector<RefPtr<TColourTexture>>& Textures, bool Batched) {
  Screen->BeginDraw();
  if (Batched) Screen->BeginQuadBatch();
  Screen->Clear(0xFF000000u, false);
  int32_t N = 0;
  for (const RefPtr<TColourTexture>& T : Textures)
    for (int32_t I = 0; I < QuadsPerTexture; ++I, ++N) {
      const float X = float(N * 97 % (FrameW - Side)), Y = float(N * 61 % (FrameH - Side));
      const float S = float(Side) / 64;
      Screen->DrawTexture(T, {X, Y, 0}, {0, 0}, {S, 0, 0}, {0, S, 0}, {0, 0, 64, 64});
    }
  if (Batched) Screen->EndQuadBatch();
  Screen->EndDraw(false);
}

void QuadsOfTwentyTexturesOnTheDevice(benchmark::State& State) {
  device_bench::TOffscreenScreen Offscreen = device_bench::OpenOffscreenScreen(State, FrameW, FrameH);
  if (!Offscreen.Screen) return;
  RefPtr<T3DScreen>& Screen = Offscreen.Screen;
  TScreenCamera C;
  C.Viewport = {0, 0, FrameW, FrameH};
  C.View = {0, 0, float(FrameW), float(FrameH)};
  C.Size = {float(FrameW), float(FrameH)};
  Screen->Camera = C;
  std::vector<RefPtr<TColourTexture>> Textures;
  for (int32_t I = 0; I < TextureCount; ++I)
    Textures.push_back(New<TColourTexture>(Screen.Get(), 0xFF000000u | uint32_t(I * 12) << 16 | uint32_t(255 - I * 12)));
  RefPtr<TSysBitmap> Frame = CreateSysBitmap(FrameW, FrameH, PixelFormatA8r8g8b8);
  const bool Batched = State.range(0) != 0;
  DrawFrame(Screen, Textures, Batched);  // textures and states made before counting
  auto* R = static_cast<TDX11Renderer*>(Screen->Renderer.Get());
  const int64_t Draws0 = R->DrawCalls, States0 = R->States->StatesMade;
  for (auto _ : State) {
    DrawFrame(Screen, Textures, Batched);
    T3DSurface* Target = nullptr;
    if (!Screen->Renderer->GetBackBuffer(Target) || !Target->ReadToBitmap(Frame)) {
      State.SkipWithError("the frame could not be read back");
      break;
    }
  }
  const double Frames = double(std::max<int64_t>(State.iterations(), 1));
  State.counters["draws/frame"] = double(R->DrawCalls - Draws0) / Frames;
  State.counters["states/frame"] = double(R->States->StatesMade - States0) / Frames;
  Textures.clear();
  Screen.Reset();
}
BENCHMARK(QuadsOfTwentyTexturesOnTheDevice)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
