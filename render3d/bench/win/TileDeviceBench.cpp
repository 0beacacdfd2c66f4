// Preparing a 4000 x 3000 picture into tiles on an off-screen Direct3D 11 device (copies, edge
// replication and real uploads), without and with the 1 ms pacing per tile; milliseconds per
// picture. Under Wine the device is Mesa's software rasteriser behind OpenGL.
#include <benchmark/benchmark.h>

#include "foundation/Foundation.h"
#include "imaging/Imaging.h"
#include "render3d/Render3D.h"
#include "render3d/bench/TileBenchSupport.h"
#include "render3d/bench/win/DeviceBenchSupport.h"
#include "winapp/WinApp.h"

namespace {

using namespace app;

void PrepareTilesOnTheDevice(benchmark::State& State) {
  Initialize_foundation();
  Initialize_imaging();
  Initialize_winapp();
  Initialize_render3d();
  device_bench::TOffscreenScreen Offscreen = device_bench::OpenOffscreenScreen(State, 640, 480);
  if (!Offscreen.Screen) return;
  RefPtr<T3DScreen>& Screen = Offscreen.Screen;
  tile_bench::PrepareTiles(State, Screen);
  Screen.Reset();
}
BENCHMARK(PrepareTilesOnTheDevice)->Arg(0)->Arg(1)->ArgName("pause_ms")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
