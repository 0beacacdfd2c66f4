// Start-up of the portable part of the framework (the native build has no window system).
#include "winapp/WinApp.h"

#include "winapp/kvAppPostman.h"
#include "winapp/kvTimer2.h"

namespace app {

void Initialize_winapp() {
  Initialize_kvTimer2();
  Initialize_kvAppPostman();
}

}  // namespace app
