// The device made ahead on its own thread.
#include "render3d/dx11/DX11DevicePreparer.h"

#include <utility>

#include "foundation/kxExceptions.h"
#include "render3d/dx11/DX11Renderer.h"

namespace app {

namespace {
constexpr char16_t NoDeviceAheadText[] =
    u"No Direct3D 11 graphics device could be made on this computer, neither with the graphics driver nor with the "
    u"software rasteriser.";
}  // namespace

bool TDX11DevicePreparer::Begin() {
  Started = Start();
  if (!Started) FState = TPreparedState::NoneMade;
  return Started;
}

void TDX11DevicePreparer::Execute() {
  for (D3D_DRIVER_TYPE Try : DeviceDrivers) {
    if (SUCCEEDED(CreateDeviceAndSwapChain(Try, nullptr, nullptr, Made.Device.ReleaseAndGetAddressOf(), &Made.Level,
                                           Made.Context.ReleaseAndGetAddressOf()))) {
      Made.Driver = Try;
      FState = TPreparedState::Made;
      return;
    }
    Made.Device.Reset();
    Made.Context.Reset();
    Made.Refused.push_back(Try);
  }
  FState = TPreparedState::NoneMade;
  // The window that was told a device would come learns here that none will.
  try {
    throw Exception(NoDeviceAheadText);
  } catch (...) {
    ReportCurrentException();
  }
}

TPreparedDX11Device TDX11DevicePreparer::Take() {
  if (!Started) return {};
  WaitFor();
  Started = false;
  return std::exchange(Made, TPreparedDX11Device());
}

}  // namespace app
