// Run-time lookup of DirectSound.
#include "media/win/DirectSoundLoader.h"

#include "foundation/Lang.h"
#include "foundation/kvLibUtils.h"

namespace app {

// Loads the library, fills the two function pointers that sound output calls to open a device, and
// registers its own undoing with the module finalizers.
constinit TDirectSoundCreate8 DirectSoundCreate8Func = nullptr;
constinit TDirectSoundCreate DirectSoundCreateFunc = nullptr;

namespace {
constinit void* DirectSoundModule = nullptr;
constinit bool LoaderInitialized = false;
}  // namespace

void Initialize_DirectSoundLoader() {
  if (LoaderInitialized) return;
  // Set whatever the load gives, so a missing library is not looked for again until a finalize
  // clears the flag.
  LoaderInitialized = true;
  // A bare name is looked for in the system folder only.
  DirectSoundModule = LoadLib(u"dsound.dll");
  DirectSoundCreate8Func = reinterpret_cast<TDirectSoundCreate8>(GetLibProc(DirectSoundModule, "DirectSoundCreate8"));
  DirectSoundCreateFunc = reinterpret_cast<TDirectSoundCreate>(GetLibProc(DirectSoundModule, "DirectSoundCreate"));
  RegisterModuleFinalizer(&Finalize_DirectSoundLoader);
}

void Finalize_DirectSoundLoader() {
  if (!LoaderInitialized) return;
  LoaderInitialized = false;
  // Cleared before the unload, after which they would point into unmapped code.
  DirectSoundCreate8Func = nullptr;
  DirectSoundCreateFunc = nullptr;
  UnloadLib(std::exchange(DirectSoundModule, nullptr));
}

}  // namespace app
