// The screen that the device benchmarks draw on: an off-screen Direct3D 11 device (under Wine,
// Mesa's software rasteriser behind OpenGL) with a screen that draws as fast as it is asked.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include "foundation/Foundation.h"
#include "imaging/Imaging.h"
#include "render3d/Dev3DApp2.h"
#include "render3d/Render3D.h"
#include "winapp/WinApp.h"
#include "render3d/Dev3DCore.h"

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

}  // namespace app::device_bench
