// What the window layer's dialogs and menus need of the drawn-control toolkit, which is built on
// this library: the toolkit's start-up installs these hooks. Until then, and in programs without
// drawn controls, they are empty and a control counts as hosted by no form.
#pragma once

#include "imaging/kvFColor.h"

namespace app {

// Classes of the drawn-control toolkit, only passed through here.
class TFormServices;
class TFrameControl;
class TFormController;

// The form services of the drawn form hosting Control; null when it is not hosted.
using TFormServicesOfControlHook = TFormServices* (*)(TFrameControl* Control);
// The services' first field, the form's root control (handed to dialogs as their control).
using TFormServicesRootHook = TFrameControl* (*)(TFormServices* Services);
// The controller of the native window behind drawn form services; null for other services
// and for a form without a window controller.
using TFormServicesControllerHook = TFormController* (*)(TFormServices* Services);

// How a control's style wants the menu bar of its window drawn.
struct TControlMenuStyle {
  bool Themed = false;       // drawn in the controls' colours and font
  TFontParams Font;          // the control's font
  TFColor DisabledTextColor; // the style's shade halfway between its extreme colours
};
using TControlMenuStyleHook = void (*)(TFrameControl* Control, TControlMenuStyle& Style);

extern constinit TFormServicesOfControlHook FormServicesOfControlHook;
extern constinit TFormServicesRootHook FormServicesRootHook;
extern constinit TFormServicesControllerHook FormServicesControllerHook;
extern constinit TControlMenuStyleHook ControlMenuStyleHook;

// The hooks' answers, or the answers for an unhosted control when a hook is empty.
TFormServices* FormServicesOfControl(TFrameControl* Control);
TFrameControl* FormServicesRoot(TFormServices* Services);
TFormController* FormServicesController(TFormServices* Services);
TControlMenuStyle ControlMenuStyle(TFrameControl* Control);

}  // namespace app
