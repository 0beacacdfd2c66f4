// The toolkit's answers to the window layer's hooks.
#include "controls/kvFormServiceHooks.h"

#include "controls/kvColorParamUtils.h"
#include "controls/kvControlStyles.h"
#include "controls/kvDrawFormServices.h"
#include "controls/kvFormServices.h"
#include "controls/kvFrameControlStyles.h"
#include "foundation/SysObj.h"
#include "winapp/kvToolkitHooks.h"

namespace app {

namespace {

constinit bool Initialized = false;

TFrameControl* RootOf(TFormServices* Services) { return Services ? Services->Root : nullptr; }

TFormController* ControllerOf(TFormServices* Services) {
  auto* Drawn = dynamic_cast<TDrawFormServices*>(Services);
  return Drawn && Drawn->Form ? Drawn->Form->Controller.Get() : nullptr;
}

// A dark scheme asks for a menu bar in the controls' colours, since the system draws it light;
// disabled items take the shade halfway between the scheme's extremes.
void MenuStyleOf(TFrameControl* Control, TControlMenuStyle& Style) {
  TControlStyles* S = Control ? Control->GetControlStyles() : nullptr;
  if (!S || !S->Store || !S->IsDark()) return;
  Style.Themed = true;
  Control->GetFontParams(Style.Font);
  ColorToRGBBytes(Style.DisabledTextColor, S->Store->GetShade(0.5f));
}

}  // namespace

void Initialize_kvFormServiceHooks() {
  if (Initialized) return;
  Initialized = true;
  FormServicesOfControlHook = &GetFormServices;
  FormServicesRootHook = &RootOf;
  FormServicesControllerHook = &ControllerOf;
  ControlMenuStyleHook = &MenuStyleOf;
  RegisterModuleFinalizer(&Finalize_kvFormServiceHooks);
}

void Finalize_kvFormServiceHooks() {
  if (!Initialized) return;
  Initialized = false;
  FormServicesOfControlHook = nullptr;
  FormServicesRootHook = nullptr;
  FormServicesControllerHook = nullptr;
  ControlMenuStyleHook = nullptr;
}

}  // namespace app
