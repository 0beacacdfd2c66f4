// Repaint after a desktop switch (the secure desktop of a lock screen or an elevation prompt,
// and back): every TDesktopChangeHook hears the switch on the application thread, newest first.
// The system's notification is installed by the first hook and stays until the module ends.
#pragma once

#include <cstdint>

#include "foundation/SysObj.h"

namespace app {

class TDesktopChangeHook;
using TDesktopSwitchEvent = Method<void(TDesktopChangeHook* Sender)>;

class TDesktopChangeHook : public TRefObject {
  using inherited = TRefObject;

public:
  TDesktopChangeHook* Next = nullptr;  // the next hook of the chain; not owned
  TDesktopSwitchEvent OnDesktopSwitch;  // set by the owner after creation

  // Installs the system's notification when needed and joins the chain at its head.
  TDesktopChangeHook();

protected:
  void Dispose() override;
};

// Once: the system's notification and the application event that carries it to the
// application thread. Nothing when the system refuses (the hooks then are never called) or when
// there is no application yet (the next hook tries again).
void InstallDesktopHook();
// What the system's notification does, on whatever thread: posts the switch to the application.
void DesktopSwitchCallback();
// On the application thread: OnDesktopSwitch of every hook from the head to the tail.
void DesktopSwitchHandler();
// The first hook of the chain.
TDesktopChangeHook* FirstDesktopHook();

void Finalize_winDesktops();

// The platform's half.
namespace winDesktopsPlatform {
// Asks the system to call DesktopSwitchCallback after every desktop switch; false when it refuses.
bool InstallSystemHook();
void RemoveSystemHook();
}  // namespace winDesktopsPlatform

}  // namespace app
