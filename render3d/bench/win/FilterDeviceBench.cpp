// One frame's blur of a 1920 x 1080 view on an off-screen Direct3D 11 device, by each filter
// kind at radii 7, 30 and 120, the frame read back so that the GPU's work is counted; the
// first benchmark is that read-back alone. Milliseconds per frame: the first frame (shaders
// compiled, targets made) apart, then the steady frames (DeviceBenchSupport's TimeFrames);
// under Wine the device is Mesa's software rasteriser behind OpenGL.
#include <benchmark/benchmark.h>

#include "foundation/Foundation.h"
#include "imaging/Imaging.h"
#include "imaging/SysBitmap.h"
#include "render3d/Render3D.h"
#include "render3d/bench/FilterBenchSupport.h"
#include "render3d/bench/win/DeviceBenchSupport.h"
#include "winapp/WinApp.h"

namespace {

using namespace app;
using namespace app::filter_bench;

struct TDeviceFrame {
  RefPtr<TRendererDevice> Device;
  RefPtr<T3DScreen> Screen;
  RefPtr<TSysBitmap> Frame;

  bool Open() {
    Initialize_foundation();
    Initialize_imaging();
    Initialize_winapp();
    Initialize_render3d();
    Device = Global3DEngine()->CreateOffscreenDevice(ViewW, ViewH);
    Screen = New<T3DScreen>();
    Screen->FrameInterval = 0;
    Screen->SetDrawDevice(Device);
    Frame = CreateSysBitmap(ViewW, ViewH, PixelFormatA8r8g8b8);
    return Screen->IsDeviceReady();
  }
  bool ReadBack() {
    T3DSurface* Target = nullptr;
    return Screen->Renderer->GetBackBuffer(Target) && Target->ReadToBitmap(Frame);
  }
  void Close() {
    Screen.Reset();
    Device.Reset();
  }
};

void FrameReadBackOnly(benchmark::State& State) {
  TDeviceFrame D;
  if (!D.Open()) {
    State.SkipWithError("no Direct3D 11 device");
    return;
  }
  device_bench::TimeFrames(State, [&] {
    D.Screen->BeginDraw();
    D.Screen->Clear(0xFF000000, false);
    D.Screen->EndDraw(false);
    return D.ReadBack();
  });
  D.Close();
}
BENCHMARK(FrameReadBackOnly)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

void FilterFrameOnTheDevice(benchmark::State& State) {
  TDeviceFrame D;
  if (!D.Open()) {
    State.SkipWithError("no Direct3D 11 device");
    return;
  }
  RefPtr<TRenderTargetManager> Pool = New<TRenderTargetManager>(true, false, true);
  Pool->SetSize(ViewW, ViewH);
  RefPtr<TRenderTargetTexture> Item = PaintItem(D.Screen, Pool);
  const int32_t Kind = int32_t(State.range(0)), Radius = int32_t(State.range(1));
  RefPtr<TPostFilter> Filter = MakeFilter(D.Screen, Kind, Radius);
  Filter->Prepare();
  // The first frame makes the working targets and shader operators.
  device_bench::TimeFrames(State, [&] {
    BlurFrame(D.Screen, Filter, Item);
    return D.ReadBack();
  });
  State.SetLabel(Label(Kind, Radius));
  Filter.Reset();
  Item.Reset();
  Pool.Reset();
  D.Close();
}
BENCHMARK(FilterFrameOnTheDevice)->Apply(Radii)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
