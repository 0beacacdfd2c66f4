// The draw controller and the display choice.
#include "player/kvQorEngineUtils2.h"

#include "foundation/kxLog.h"
#include "player/kxCommandLine.h"
#include "show/kvQorLoader2.h"
#include "winapp/kxScreen.h"

namespace app {

void TDeviceKilledMessenger2::Dispose() {
  Controller = nullptr;
  inherited::Dispose();
}

TQorDrawController::TQorDrawController(RefPtr<T3DScreen> AScreen) : Screen(std::move(AScreen)) {
  Messenger = New<TDeviceKilledMessenger2>();
  // This back pointer is not counted, so Dispose has to clear it in case the messenger outlives
  // the controller.
  Messenger->Controller = this;
  RectLock = New<TCriticalSection>();
}

void TQorDrawController::InitDrawer() {
  // Without a scene there is nothing to draw on: the engine then plays the show (clock, sound,
  // events) without pictures.
  if (!Screen) return;
  if (!Drawer) {
    Drawer = New<T3DDrawer>(Screen.Get());
    Listener.Reset();
    Listener = New<TScreenEvent>(Drawer->Screen);
    Listener->OnNotify = BindMethod<&TQorDrawController::RndLost>(this);
  }
  // Runs on every call, also when the drawer already existed.
  Drawer->InitShaders();
}

void TQorDrawController::RndLost(T3DScreen*, int32_t Code, void*) {
  // Only the release of the renderer counts as a loss. The flag set below is turned into a state
  // bit by the next GetState.
  if (Code != ScreenEventRendererReleased) return;
  Lost = true;
  GetGlobalLog()->Add(u"TQorDrawController.RndLost");
}

void TQorDrawController::FollowMonitorProfile() {
  // Comparing change counts rather than names makes each change followed once. While both counts
  // are 0 nothing is followed.
  if (!Screen || Screen->MonitorProfileChanges == FollowedProfileChanges) return;
  FollowedProfileChanges = Screen->MonitorProfileChanges;
  FollowDisplayProfile(Screen->MonitorProfileName);
}

uint32_t TQorDrawController::GetState() {
  // Once a frame: the scene found the window on a monitor of another profile at its last frame.
  FollowMonitorProfile();
  uint32_t Bits = 0;
  if (Screen && Screen->IsDeviceReady()) Bits |= dcs_DeviceReady;
  if (ViewChanged || (Screen && !Drawer)) Bits |= dcs_ViewChanged;
  ViewChanged = false;
  // Tested before the ready check below clears the flag, so the query that finds the device back
  // still reports the loss. With no resize that query gives 8 + 2 + 1 = 11, and the next one 9.
  if (Lost) Bits |= dcs_WasLost;
  if (Drawer && Drawer->Screen && Drawer->Screen->IsDeviceReady()) {
    Bits |= dcs_DrawerReady;
    if (Lost.exchange(false)) GetGlobalLog()->Add(u"TQorDrawController.GetState: Inited, not Reinited");
  }
  return Bits;
}

TRect TQorDrawController::GetViewRect() {
  ScopedEnter Guard(*RectLock);
  // The copy is made while the lock is held, so a reader on another thread cannot get a
  // half-written rectangle.
  return ViewRect;
}

void TQorDrawController::SetViewRect(const TRect& R) {
  ScopedEnter Guard(*RectLock);
  ViewRect = R;
}

bool TQorDrawController::Draw(TDrawItem* Item, const TScreenCamera& Camera) {
  return Drawer && Drawer->DrawItem(Item, Camera);
}

void TQorDrawController::Dispose() {
  RectLock.Reset();
  // The handler is cleared before the reference goes, so a listener still held elsewhere cannot
  // call into a dying controller.
  if (Listener) Listener->OnNotify = {};
  Listener.Reset();
  Screen.Reset();
  if (Messenger) Messenger->Controller = nullptr;
  Messenger.Reset();
  Drawer.Reset();
  inherited::Dispose();
}

int32_t DisplayIndex() {
  int32_t N = -1;
  TCommand* C = Options ? Options->Find(u"display") : nullptr;
  if (C && C->GetCount() >= 1) N = C->Item(0)->AsInteger(0) - 1;
  const int32_t Count = Screen()->GetMonitorCount();
  // "-display 2" gives index 1, which is kept if there are at least two monitors. Otherwise the
  // search runs down from the last monitor to a primary one and stops at 0 at the latest. With no
  // monitors N is -1 here, which the return turns into 0.
  if (N < 0 || N >= Count) {
    N = Count - 1;
    while (N > 0 && !Screen()->GetMonitor(N)->IsPrimary()) --N;
  }
  return N < 0 ? 0 : N;
}

bool DesktopAlign() { return HasOption(u"desktopalign"); }

}  // namespace app
