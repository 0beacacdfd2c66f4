// The screen that the device benchmarks draw on: an off-screen Direct3D 11 device (under Wine,
// Mesa's software rasteriser behind OpenGL) with a screen that draws as fast as it is asked;
// and how they time frames: the first one apart from the steady ones.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "foundation/Foundation.h"
#include "imaging/Imaging.h"
#include "render3d/Dev3DApp2.h"
#include "render3d/Render3D.h"
#include "winapp/WinApp.h"
#include "render3d/Dev3DCore.h"
#include "testsupport/BenchStats.h"

namespace app::device_bench {

// The screen does not own its device: the members go in reverse order, the screen first.
struct TOffscreenScreen {
  RefPtr<TRendererDevice> Device;
  RefPtr<T3DScreen> Screen;
};

// Starts the libraries the device benchmarks draw with (once).
inline void StartDeviceLibraries() {
  Initialize_foundation();
  Initialize_imaging();
  Initialize_winapp();
  Initialize_render3d();
}

// The libraries started; Screen is null, and the benchmark skipped with the reason, when no
// device could be had.
inline TOffscreenScreen OpenOffscreenScreen(benchmark::State& State, int32_t Width, int32_t Height) {
  StartDeviceLibraries();
  TOffscreenScreen R;
  R.Device = Global3DEngine()->CreateOffscreenDevice(Width, Height);
  R.Screen = New<T3DScreen>();
  R.Screen->FrameInterval = 0;
  R.Screen->SetDrawDevice(R.Device);
  if (!R.Screen->IsDeviceReady()) {
    State.SkipWithError("no Direct3D 11 device");
    R.Screen.Reset();
  }
  return R;
}

// A device's first frame compiles shaders and makes its first uploads and working targets,
// which can take longer than many steady frames: Frame (one whole frame, read back; false when
// it could not be made) is timed alone first ("first_ms"), WarmUp more frames go untimed, and
// then every iteration times one frame (register with UseManualTime and a number of
// iterations): "steady_ms" is their median, beside the machine's load.
template <class TFrame>
void TimeFrames(benchmark::State& State, TFrame&& Frame, int32_t WarmUp = 2) {
  auto Timed = [&](double& Seconds) {
    const auto T0 = std::chrono::steady_clock::now();
    const bool Made = Frame();
    Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count();
    return Made;
  };
  constexpr const char* Failed = "the frame could not be made";
  double First = 0, Ignored = 0;
  bool Made = Timed(First);
  for (int32_t I = 0; Made && I < WarmUp; ++I) Made = Timed(Ignored);
  if (!Made) {
    State.SkipWithError(Failed);
    return;
  }
  std::vector<double> Steady;
  for (auto _ : State) {
    double Seconds = 0;
    if (!Timed(Seconds)) {
      State.SkipWithError(Failed);
      return;
    }
    State.SetIterationTime(Seconds);
    Steady.push_back(Seconds);
  }
  State.counters["first_ms"] = First * 1e3;
  State.counters["steady_ms"] = bench::Median(Steady) * 1e3;
  State.counters["load"] = bench::LoadAverage();
}

}  // namespace app::device_bench
