// The hooks through which the window layer reaches the drawn-control toolkit.
#include "winapp/kvToolkitHooks.h"

namespace app {

// Constant initialization puts the nulls in place before dynamic initializers run, so a hook
// installed by one of those is not overwritten.
constinit TFormServicesOfControlHook FormServicesOfControlHook = nullptr;
constinit TFormServicesRootHook FormServicesRootHook = nullptr;
constinit TFormServicesControllerHook FormServicesControllerHook = nullptr;
constinit TControlMenuStyleHook ControlMenuStyleHook = nullptr;

// Null in gives null out here and in the two functions below, so their calls can be nested without
// checks in between.
TFormServices* FormServicesOfControl(TFrameControl* Control) {
  return Control && FormServicesOfControlHook ? FormServicesOfControlHook(Control) : nullptr;
}

TFrameControl* FormServicesRoot(TFormServices* Services) {
  return Services && FormServicesRootHook ? FormServicesRootHook(Services) : nullptr;
}

TFormController* FormServicesController(TFormServices* Services) {
  return Services && FormServicesControllerHook ? FormServicesControllerHook(Services) : nullptr;
}

TControlMenuStyle ControlMenuStyle(TFrameControl* Control) {
  // The hook fills in a default style, so whatever it leaves alone keeps its default.
  TControlMenuStyle S;
  if (Control && ControlMenuStyleHook) ControlMenuStyleHook(Control, S);
  return S;
}

}  // namespace app
