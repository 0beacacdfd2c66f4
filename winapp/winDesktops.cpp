// The chain of desktop-change hooks and the application event that reaches them.
#include "winapp/winDesktops.h"

#include "winapp/kvApplication.h"

namespace app {

namespace {

// Holds no references; a hook takes itself out in Dispose.
constinit TDesktopChangeHook* Chain = nullptr;
constinit bool SystemHooked = false;
constinit int32_t SwitchEventId = 0;
// An event id means something only to the application that issued it, so both are checked together
// before use.
constinit TApplication* SwitchEventOwner = nullptr;
constinit bool FinalizerRegistered = false;

void HandleSwitch(void*, TRefObject*, int32_t, TRefObject*) { DesktopSwitchHandler(); }

}  // namespace

TDesktopChangeHook::TDesktopChangeHook() {
  InstallDesktopHook();
  Next = Chain;
  Chain = this;
}

void TDesktopChangeHook::Dispose() {
  // P walks the links themselves, so the head and a middle hook are removed the same way.
  for (TDesktopChangeHook** P = &Chain; *P; P = &(*P)->Next)
    if (*P == this) {
      *P = Next;
      break;
    }
  Next = nullptr;
  OnDesktopSwitch = {};
  inherited::Dispose();
}

void InstallDesktopHook() {
  if (SystemHooked || !Application) return;
  // Has its own flag because a refused installation is tried again by the next hook, and the
  // finalizer must not be registered twice.
  if (!FinalizerRegistered) {
    FinalizerRegistered = true;
    RegisterModuleFinalizer(&Finalize_winDesktops);
  }
  if (!winDesktopsPlatform::InstallSystemHook()) return;
  SystemHooked = true;
  SwitchEventId = Application->AllocEventId();
  SwitchEventOwner = Application;
  Application->AddHandler(SwitchEventId, TEventListMethod(&HandleSwitch, nullptr));
}

void DesktopSwitchCallback() {
  // Until the id is allocated it is 0, and a switch arriving that early is dropped.
  if (SwitchEventId != 0 && Application && Application == SwitchEventOwner) Application->Post(SwitchEventId, nullptr);
}

void DesktopSwitchHandler() {
  for (TDesktopChangeHook* H = Chain; H;) {
    // A hook may let itself or others go in its call.
    RefPtr<TDesktopChangeHook> Hold(H);
    // Hold keeps H alive until Next has been read, even when the handler drops the last other
    // reference.
    if (H->OnDesktopSwitch) H->OnDesktopSwitch(H);
    H = H->Next;
  }
}

TDesktopChangeHook* FirstDesktopHook() { return Chain; }

void Finalize_winDesktops() {
  // The system's notification goes first, so that no new switch is posted while the handler is
  // removed.
  if (SystemHooked) winDesktopsPlatform::RemoveSystemHook();
  SystemHooked = false;
  if (SwitchEventId != 0 && Application && Application == SwitchEventOwner)
    Application->RemoveHandler(SwitchEventId, TEventListMethod(&HandleSwitch, nullptr));
  SwitchEventId = 0;
  SwitchEventOwner = nullptr;
  FinalizerRegistered = false;
}

}  // namespace app
