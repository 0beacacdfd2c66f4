// The Direct3D device of the program's first window, made ahead on a thread of its own while the
// program starts and opens its show: a process's first device pays for loading and starting the
// driver (hundreds of milliseconds on a software rasteriser), which then no longer stands between
// the window's showing and its first frame. The first renderer that draws into a window takes the
// device and adds only its swap chain. Also the one loop over the drivers that every device is
// made with.
#pragma once

#include "foundation/win/WinApi.h"
#include "foundation/win/ComPtr.h"

#include <d3d11.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "foundation/kxThreads2.h"

namespace app {

// A driver that gave no device, and its answer.
struct TRefusedDriver {
  D3D_DRIVER_TYPE Driver = D3D_DRIVER_TYPE_UNKNOWN;
  HRESULT Result = E_FAIL;
};

// A device made with the first driver that gave one (and its swap chain when one was asked
// for), and the drivers that refused one before it (none made: Device null).
struct TMadeDX11Device {
  ComPtr<ID3D11Device> Device;
  ComPtr<ID3D11DeviceContext> Context;
  ComPtr<IDXGISwapChain> SwapChain;
  D3D_FEATURE_LEVEL Level = D3D_FEATURE_LEVEL_10_0;
  D3D_DRIVER_TYPE Driver = D3D_DRIVER_TYPE_UNKNOWN;
  std::vector<TRefusedDriver> Refused;
};

// Tries the drivers of DeviceDrivers in turn through CreateDeviceAndSwapChain until one gives a
// device: with a swap chain for Desc, or (Desc null) the device alone. Logs nothing. Any thread.
TMadeDX11Device MakeDX11Device(const DXGI_SWAP_CHAIN_DESC* Desc);

// Where the device made ahead stands.
enum class TPreparedState : uint8_t { Pending, Made, NoneMade };

// Makes the device alone with MakeDX11Device. When no driver gives one and a form was told
// meanwhile that Direct3D could draw, the thread queues Direct3DWithdrawnHook's call to the
// user-interface thread (which never waits for it) and ends.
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
  // Whether a form can draw through Direct3D, without waiting: yes while the device is being
  // made (the form is told on its own thread should none come) and once it is made; no once no
  // driver gave one. Any thread.
  bool Answer();
  // Waits for the end and hands over what was made, once (later calls, or a thread that never
  // started: nothing made, nothing refused).
  TMadeDX11Device Take();

private:
  // On the user-interface thread: the forms told yes learn that no device came.
  void NoDeviceNotice(TRefObject* Sender, int32_t Value, TRefObject* Data);

  TMadeDX11Device Made;  // the thread's alone until it has ended
  bool Started = false;
  std::atomic<TPreparedState> FState{TPreparedState::Pending};
  std::atomic<bool> Answered{false};  // a form was told yes
};

}  // namespace app
