// Without a window system there are no desktop switches: the hooks are never called.
#include "winapp/winDesktops.h"

namespace app::winDesktopsPlatform {

bool InstallSystemHook() { return false; }
void RemoveSystemHook() {}

}  // namespace app::winDesktopsPlatform
