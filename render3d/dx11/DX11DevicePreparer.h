// The Direct3D device of the program's first window, made ahead on a thread of its own while the
// program starts and opens its show: a process's first device pays for loading and starting the
// driver (hundreds of milliseconds on a software rasteriser), which then no longer stands between
// the window's showing and its first frame. The first renderer that draws into a window takes the
// device and adds only its swap chain.
#pragma once

#include "foundation/win/WinApi.h"
#include "foundation/win/ComPtr.h"

#include <d3d11.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "foundation/kxThreads2.h"

namespace app {

// A device made ahead, and the drivers that refused one before it (none made: Device null).
struct TPreparedDX11Device {
  ComPtr<ID3D11Device> Device;
  ComPtr<ID3D11DeviceContext> Context;
  D3D_FEATURE_LEVEL Level = D3D_FEATURE_LEVEL_10_0;
  D3D_DRIVER_TYPE Driver = D3D_DRIVER_TYPE_UNKNOWN;
  std::vector<D3D_DRIVER_TYPE> Refused;
};

// Where the device made ahead stands.
enum class TPreparedState : uint8_t { Pending, Made, NoneMade };

// Tries the drivers of DeviceDrivers in turn, as the renderer does, through
// CreateDeviceAndSwapChain (device alone). When no driver gives one, the thread reports the
// failure (ReportCurrentException: the program shows it on its window's thread) and ends.
// Made and taken on the window's thread, its owner's, which waits for its end (Take, or the
// disposal).
class TDX11DevicePreparer : public TThread {
  using inherited = TThread;

public:
  TDX11DevicePreparer() : TThread(u"Direct3D device") {}

  // Starts the thread; false when it could not be started (nothing is made ahead then).
  bool Begin();
  void Execute() override;
  // Without waiting: Pending while the thread runs. Any thread may ask.
  TPreparedState State() const { return FState.load(); }
  // Waits for the end and hands over what was made, once (later calls, or a thread that never
  // started: nothing made, nothing refused).
  TPreparedDX11Device Take();

private:
  TPreparedDX11Device Made;  // the thread's alone until it has ended
  bool Started = false;
  std::atomic<TPreparedState> FState{TPreparedState::Pending};
};

}  // namespace app
