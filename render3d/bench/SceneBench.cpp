// The scene's own cost per quad: 10,000 feathered, textured quads a frame through the recording
// back end (every draw's vertices copied, nothing rasterised); reports quads per second.
#include <benchmark/benchmark.h>

#include "foundation/Foundation.h"
#include "imaging/Imaging.h"
#include "render3d/Render3D.h"
#include "render3d/bench/SceneBenchSupport.h"
#include "testsupport/RecordingBackEnd.h"

namespace {

using namespace app;
using namespace app::scene_bench;

void AntialiasedQuadsRecorded(benchmark::State& State) {
  Initialize_foundation();
  Initialize_imaging();
  Initialize_render3d();
  testsupport::TRecordingEngineScope Scope;
  Scope.Log()->KeepDraws = false;
  testsupport::TRecordedScreen Recorded = testsupport::OpenRecordedScreen(Scope.Engine(), FrameW, FrameH);
  RefPtr<T3DScreen>& Screen = Recorded.Screen;
  RefPtr<TBenchTexture> Texture = New<TBenchTexture>(Screen.Get());
  for (auto _ : State) DrawQuadFrame(Screen, Texture);
  State.counters["quads/s"] =
      benchmark::Counter(double(State.iterations()) * QuadsPerFrame, benchmark::Counter::kIsRate);
  Texture.Reset();
  Screen.Reset();
}
BENCHMARK(AntialiasedQuadsRecorded)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
