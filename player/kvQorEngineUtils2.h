// What stands between the engine and the Direct3D scene of the show panel: TQorDrawController
// makes the scene drawer when the first show opens, keeps the view rectangle (written by the
// viewer, read by the engine and the slide-loader thread), notices a lost device and its return,
// and reports all of it as a few state bits once per frame. Also the command-line choice of the
// monitor for full-screen play.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "foundation/kxThreads2.h"
#include "render3d/Dev3DApp2.h"
#include "render3d/DrawManager3D3.h"

namespace app {

// State bits of TQorDrawController::GetState.
inline constexpr uint32_t dcs_DrawerReady = 1;  // the drawer exists and its screen's device is ready
inline constexpr uint32_t dcs_WasLost = 2;      // a loss was reported and no ready device seen since
inline constexpr uint32_t dcs_ViewChanged = 4;  // resized since the last query, or a screen without a drawer
inline constexpr uint32_t dcs_DeviceReady = 8;  // the screen's device is ready

class TQorDrawController;

// Created and released only by its controller.
class TDeviceKilledMessenger2 : public TRefObject {
  using inherited = TRefObject;

public:
  TQorDrawController* Controller = nullptr;  // not counted

protected:
  void Dispose() override;
};

class TQorDrawController : public TRefObject {
  using inherited = TRefObject;

public:
  RefPtr<T3DScreen> Screen;
  RefPtr<T3DDrawer> Drawer;  // null until InitDrawer
  RefPtr<TDeviceKilledMessenger2> Messenger;
  bool ViewChanged = false;         // user-interface thread only
  std::atomic<bool> Lost{false};    // set from the screen's notice, cleared by GetState
  TRect ViewRect;                   // under RectLock
  RefPtr<TCriticalSection> RectLock;
  RefPtr<TScreenEvent> Listener;
  uint32_t FollowedProfileChanges = 0;  // the screen's MonitorProfileChanges last followed

  explicit TQorDrawController(RefPtr<T3DScreen> AScreen);

  // Makes the drawer and its loss listener once; makes sure the drawer's shaders exist.
  void InitDrawer();
  void RndLost(T3DScreen* Sender, int32_t Code, void* Data);
  void MarkViewChanged() { ViewChanged = true; }
  // The state bits; a resize shows in exactly one query.
  uint32_t GetState();
  // The show's colour management follows the profile of the monitor the scene is on.
  void FollowMonitorProfile();
  TRect GetViewRect();
  void SetViewRect(const TRect& R);
  // False without a drawer.
  bool Draw(TDrawItem* Item, const TScreenCamera& Camera);

protected:
  void Dispose() override;
};

// The monitor for full-screen play: "-display n" counts from 1; an absent, unreadable or
// out-of-range value gives the primary monitor (index 0 when no other one is primary).
int32_t DisplayIndex();
// "-desktopalign": the show covers the whole desktop.
bool DesktopAlign();

}  // namespace app
