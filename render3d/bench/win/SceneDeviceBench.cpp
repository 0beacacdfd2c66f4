// 10,000 feathered, textured quads a frame on an off-screen Direct3D 11 device of 640 x 480,
// the frame read back so that the GPU's work is counted; reports quads per second. Under Wine
// the device is Mesa's software rasteriser behind OpenGL.
#include <benchmark/benchmark.h>

#include "foundation/Foundation.h"
#include "imaging/Imaging.h"
#include "imaging/SysBitmap.h"
#include "render3d/Render3D.h"
#include "render3d/bench/SceneBenchSupport.h"
#include "render3d/bench/win/DeviceBenchSupport.h"
#include "winapp/WinApp.h"

namespace {

using namespace app;
using namespace app::scene_bench;

void AntialiasedQuadsOnTheDevice(benchmark::State& State) {
  device_bench::TOffscreenScreen Offscreen = device_bench::OpenOffscreenScreen(State, FrameW, FrameH);
  if (!Offscreen.Screen) return;
  RefPtr<T3DScreen>& Screen = Offscreen.Screen;
  RefPtr<TBenchTexture> Texture = New<TBenchTexture>(Screen.Get());
  RefPtr<TSysBitmap> Frame = CreateSysBitmap(FrameW, FrameH, PixelFormatA8r8g8b8);
  for (auto _ : State) {
    DrawQuadFrame(Screen, Texture);
    T3DSurface* Target = nullptr;
    if (!Screen->Renderer->GetBackBuffer(Target) || !Target->ReadToBitmap(Frame)) {
      State.SkipWithError("the frame could not be read back");
      break;
    }
  }
  State.counters["quads/s"] =
      benchmark::Counter(double(State.iterations()) * QuadsPerFrame, benchmark::Counter::kIsRate);
  Texture.Reset();
  Screen.Reset();
}
BENCHMARK(AntialiasedQuadsOnTheDevice)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
