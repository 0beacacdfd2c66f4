// What the window layer's dialogs and menus ask of the toolkit's forms (the hooks of
// winapp/kvToolkitHooks.h): the services hosting a control, their root control, the controller
// of a drawn form's window, and the menu-bar look of a control's style.
#pragma once

namespace app {

void Initialize_kvFormServiceHooks();
void Finalize_kvFormServiceHooks();

}  // namespace app
