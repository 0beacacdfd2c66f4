// The engine of the Direct3D 11 back end: adapter and monitor questions, the capability level,
// and the making of renderers, hidden off-screen devices and device shaders; the check of the
// wrapper's Direct3D calls; and the back end's start-up, which installs it as the process's
// engine.
#pragma once

#include "foundation/win/WinApi.h"
#include "foundation/win/ComPtr.h"

#include <dxgi.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "render3d/Dev3DCore.h"
#include "render3d/dx11/DX11DevicePreparer.h"
#include "winapp/win/winDumbWindow.h"

namespace app {

class TDX11Engine : public T3DEngine {
  using inherited = T3DEngine;

public:
  ComPtr<IDXGIFactory> Factory;  // made on first use
  RefPtr<TDX11DevicePreparer> Preparer;  // the device made ahead, until a window's renderer takes it
  std::atomic<bool> MadeAheadTaken{false};  // a window's renderer took a device made ahead

  // Starts making a device ahead for the first window (once; nothing while one is pending).
  void PrepareDevice();
  // Where the device made ahead stands, without waiting (NoneMade when none was asked for).
  TPreparedState PreparedState();
  // Whether a form can draw through Direct3D by the device made ahead, without waiting
  // (TDX11DevicePreparer::Answer): yes too once a device made ahead was taken; nothing when none
  // was asked for, or one that was not made was taken.
  std::optional<bool> AnswerAhead();
  // The device made ahead, once (waits for its thread); nothing when none was asked for.
  TMadeDX11Device TakePreparedDevice();

  RefPtr<TRendererDevice> CreateOffscreenDevice(int32_t Width, int32_t Height) override;
  // The first monitor sharing the largest area with Rect; 0 when none does.
  int32_t GetAdapterIndex(const TRect& Rect) override;
  // "vendor": the DXGI adapter's vendor id; anything else 0.
  int32_t GetAdapterInt(const std::u16string& Name, int32_t AdapterIndex) override;
  // "vendor": all 128 characters of the adapter's description field.
  void GetAdapterString(std::u16string& Text, const std::u16string& Name, int32_t AdapterIndex) override;
  // The monitor's bounds, and the display's refresh rate and colour depth.
  bool GetAdapterInfo(TAdapterInfo& Info, int32_t AdapterIndex) override;
  RefPtr<T3DRenderer> CreateRenderer(TDrawDevice* Device, const TAdapterInfo& Info) override;
  RefPtr<TDevShader> CreateDevShader(uint8_t Option, int32_t ParamCount) override;
  uint8_t GetDeviceLevel(int32_t) override { return 2; }
  bool SupportsYUVPlanes(int32_t) override { return true; }

protected:
  void Dispose() override;

private:
  bool GetAdapterDesc(const std::u16string& Name, int32_t AdapterIndex, DXGI_ADAPTER_DESC& Desc);
};

// A device over a hidden window, for drawing that is read back rather than shown.
class TWinOffscreenDevice : public TRendererDevice {
  using inherited = TRendererDevice;

public:
  RefPtr<TDumbWindow> Window;

  using TRendererDevice::TRendererDevice;
  // Places the hidden window at (0, 0, Width, Height) and tells the renderers; nothing for the
  // same size, or for an empty size while the device has none.
  void SetSize(int32_t Width, int32_t Height) override;

protected:
  void Dispose() override;
};

// The monitor for a rectangle: the first sharing the largest area with it, 0 when none does.
int32_t AdapterIndexForRect(std::span<const TRect> MonitorRects, const TRect& Rect);

// False for S_OK; otherwise answers true, and logs the code (program log and debugger output) the
// first time it fails with it.
bool CheckWrapperResult(int32_t HR);

// The process's engine's TakePreparedDevice (nothing without a Direct3D 11 engine).
TMadeDX11Device TakePreparedDX11Device();
// The process's engine's AnswerAhead (nothing without a Direct3D 11 engine).
std::optional<bool> PreparedDX11DeviceAnswer();

void Initialize_DX11Engine();

}  // namespace app
