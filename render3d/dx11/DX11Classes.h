// The lowest layer of the Direct3D 11 back end: the device with its immediate context, the
// common base of every Direct3D object of the back end, the result check of Direct3D calls, and
// the floating-point exception masks of the drawing thread.
#pragma once

#include "foundation/win/WinApi.h"
#include "foundation/win/ComPtr.h"

#include <d3d11.h>

#include <cstdint>

#include "foundation/SysObj.h"

namespace app {

class TDXDevice : public TRefObject {
  using inherited = TRefObject;

public:
  ComPtr<ID3D11Device> Device;
  ComPtr<ID3D11DeviceContext> Context;  // the immediate context
  int32_t FeatureLevel = 0;

protected:
  void Dispose() override;
};

// A Direct3D object of the back end; Valid stays 0 when its creation failed, and it then does
// nothing.
class TDXResource : public TRefObject {
  using inherited = TRefObject;

public:
  // Counted, as Direct3D's own objects hold their device: a shader or buffer kept by a draw
  // operator may outlive the renderer that made it.
  RefPtr<TDXDevice> Device;
  uint8_t Valid = 0;

  explicit TDXResource(TDXDevice* ADevice) : Device(ADevice) {}
  // Binds the resource to the pipeline where that applies.
  virtual bool Bind() = 0;

  // The device and its immediate context both exist.
  bool HasContext() const { return Device && Device->Device && Device->Context; }

protected:
  void Dispose() override {
    Device.Reset();
    inherited::Dispose();
  }
};

// True when HR is not S_OK; the first failure of each code goes to the program log.
bool CheckDXResult(int32_t HR);

// Masks every floating-point exception (x87 and SSE) of the thread that starts the back end,
// which does all drawing; the module end restores the x87 control word.
void Initialize_DX11Classes();
void Finalize_DX11Classes();

}  // namespace app
