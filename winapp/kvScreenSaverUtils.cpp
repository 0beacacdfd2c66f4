/*
 * Keeps the one screen-saver service in an owning pointer: a plain object is made on first
 * request, a replacement is stored before the old one is freed, and the finalizer, registered
 * once, installs null.
 */
#include "winapp/kvScreenSaverUtils.h"

#include "foundation/Lang.h"

namespace app {

namespace {
constinit TScreenSaverUtils* Service = nullptr;
}

TScreenSaverUtils* ScreenSaverUtils() {
  if (!Service) Service = New<TScreenSaverUtils>().Detach();
  return Service;
}

void SetScreenSaverUtils(RefPtr<TScreenSaverUtils> Utils) {
  TScreenSaverUtils* Old = std::exchange(Service, Utils.Detach());
  Free(Old);
}

void Finalize_kvScreenSaverUtils() { SetScreenSaverUtils(nullptr); }

void Initialize_kvScreenSaverUtils() {
  static constinit bool Done = false;
  if (Done) return;
  Done = true;
  RegisterModuleFinalizer(&Finalize_kvScreenSaverUtils);
}

}  // namespace app
