// A scene drawer on a recording device of a given size, for tests, benchmarks and fuzz targets
// that draw without a GPU. The pieces are let go drawer first, device last, as the scene needs.
#pragma once

#include <cstdint>

#include "foundation/SysObj.h"
#include "render3d/Dev3DApp2.h"
#include "render3d/DrawManager3D3.h"
#include "testsupport/RecordingBackEnd.h"

namespace app::testsupport {

class TRecordedDrawer {
public:
  RefPtr<TRecordingDevice> Device;
  RefPtr<T3DScreen> Screen;
  RefPtr<T3DDrawer> Drawer;

  TRecordedDrawer(int32_t Width, int32_t Height) {
    Device = New<TRecordingDevice>(reinterpret_cast<void*>(uintptr_t(1)), Width, Height);
    Screen = New<T3DScreen>();
    Screen->FrameInterval = 0;
    Screen->SetDrawDevice(Device);
    Drawer = New<T3DDrawer>(Screen.Get());
    Drawer->InitShaders();
  }
  ~TRecordedDrawer() {
    Drawer.Reset();
    Screen.Reset();
    Device.Reset();
  }
  TRecordedDrawer(const TRecordedDrawer&) = delete;
  TRecordedDrawer& operator=(const TRecordedDrawer&) = delete;
};

}  // namespace app::testsupport
