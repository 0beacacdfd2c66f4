// Preparing a 4000 x 3000 picture into tiles through the recording back end (the CPU's share:
// tile allocation, copies, edge replication, level uploads into memory), without and with the
// 1 ms pacing per tile; milliseconds per picture.
#include <benchmark/benchmark.h>

#include "foundation/Foundation.h"
#include "imaging/Imaging.h"
#include "render3d/Render3D.h"
#include "render3d/bench/TileBenchSupport.h"
#include "testsupport/RecordingBackEnd.h"

namespace {

using namespace app;

void PrepareTilesRecorded(benchmark::State& State) {
  Initialize_foundation();
  Initialize_imaging();
  Initialize_render3d();
  testsupport::TRecordingEngineScope Scope;
  RefPtr<TRendererDevice> Device = Scope.Engine()->CreateOffscreenDevice(640, 480);
  RefPtr<T3DScreen> Screen = New<T3DScreen>();
  Screen->FrameInterval = 0;
  Screen->SetDrawDevice(Device);
  tile_bench::PrepareTiles(State, Screen);
  Screen.Reset();
}
BENCHMARK(PrepareTilesRecorded)->Arg(0)->Arg(1)->ArgName("pause_ms")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
