// The post filters' own cost and their pass counts: one frame's blur of a 1920 x 1080 view
// through the recording back end (draws counted, nothing rasterised); reports the draws a frame
// takes: the filter's passes plus the copies that place the item (and its edge bands) in the
// first working target.
#include <benchmark/benchmark.h>

#include "foundation/Foundation.h"
#include "imaging/Imaging.h"
#include "render3d/Render3D.h"
#include "render3d/bench/FilterBenchSupport.h"
#include "testsupport/RecordingBackEnd.h"

namespace {

using namespace app;
using namespace app::filter_bench;

void FilterFrameRecorded(benchmark::State& State) {
  Initialize_foundation();
  Initialize_imaging();
  Initialize_render3d();
  testsupport::TRecordingEngineScope Scope;
  Scope.Log()->KeepDraws = false;
  testsupport::TRecordedScreen Recorded = testsupport::OpenRecordedScreen(Scope.Engine(), ViewW, ViewH);
  RefPtr<T3DScreen>& Screen = Recorded.Screen;
  RefPtr<TRenderTargetManager> Pool = New<TRenderTargetManager>(true, false, true);
  Pool->SetSize(ViewW, ViewH);
  RefPtr<TRenderTargetTexture> Item = PaintItem(Screen, Pool);
  const int32_t Kind = int32_t(State.range(0)), Radius = int32_t(State.range(1));
  RefPtr<TPostFilter> Filter = MakeFilter(Screen, Kind, Radius);
  Filter->Prepare();
  BlurFrame(Screen, Filter, Item);  // the first frame makes the working targets and shader operators
  const int64_t Before = Scope.Log()->DrawCount;
  for (auto _ : State) BlurFrame(Screen, Filter, Item);
  State.counters["draws"] = double(Scope.Log()->DrawCount - Before) / double(State.iterations());
  State.SetLabel(Label(Kind, Radius));
  Filter.Reset();
  Item.Reset();
  Pool.Reset();
  Screen.Reset();
}
BENCHMARK(FilterFrameRecorded)->Apply(Radii)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
