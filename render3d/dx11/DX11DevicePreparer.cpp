// The device made ahead on its own thread, and the loop over the drivers.
#include "render3d/dx11/DX11DevicePreparer.h"

#include <utility>

#include "foundation/kxLog.h"
#include "render3d/Render3D.h"
#include "render3d/dx11/DX11Renderer.h"
#include "winapp/kvApplication.h"

namespace app {

TMadeDX11Device MakeDX11Device(const DXGI_SWAP_CHAIN_DESC* Desc) {
  TMadeDX11Device Made;
  for (D3D_DRIVER_TYPE Try : DeviceDrivers) {
    const HRESULT HR = CreateDeviceAndSwapChain(Try, Desc, Desc ? Made.SwapChain.ReleaseAndGetAddressOf() : nullptr,
                                                Made.Device.ReleaseAndGetAddressOf(), &Made.Level,
                                                Made.Context.ReleaseAndGetAddressOf());
    if (SUCCEEDED(HR)) {
      Made.Driver = Try;
      return Made;
    }
    Made.SwapChain.Reset();
    Made.Device.Reset();
    Made.Context.Reset();
    Made.Refused.push_back({Try, HR});
  }
  return Made;
}

bool TDX11DevicePreparer::Begin() {
  Started = Start();
  if (!Started) FState = TPreparedState::NoneMade;
  return Started;
}

void TDX11DevicePreparer::Execute() {
  Made = MakeDX11Device(nullptr);
  if (Made.Device) {
    FState = TPreparedState::Made;
    return;
  }
  FState = TPreparedState::NoneMade;
  GetGlobalLog()->Add(u"Direct3D 11: no driver made the first window's device ahead; windows draw through GDI");
  // Read after the state is set: a form asking meanwhile is answered no, one asking before is
  // told here (both may happen; the notice then finds the form drawing through GDI already).
  if (Answered.load() && Application)
    TApplication::QueueCall(BindMethod<&TDX11DevicePreparer::NoDeviceNotice>(this), this, 0,
                            RefPtr<TRefObject>(this));
}

bool TDX11DevicePreparer::Answer() {
  Answered = true;
  return FState.load() != TPreparedState::NoneMade;
}

void TDX11DevicePreparer::NoDeviceNotice(TRefObject*, int32_t, TRefObject*) {
  if (Direct3DWithdrawnHook) Direct3DWithdrawnHook();
}

TMadeDX11Device TDX11DevicePreparer::Take() {
  if (!Started) return {};
  WaitFor();
  Started = false;
  return std::exchange(Made, TMadeDX11Device());
}

}  // namespace app
