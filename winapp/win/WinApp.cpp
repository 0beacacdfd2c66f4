// Start-up of the window and application framework on Windows.
#include "winapp/WinApp.h"

#include "winapp/kvAppPostman.h"
#include "winapp/kvTimer2.h"
#include "winapp/win/winApplication.h"
#include "winapp/win/winClipbrd.h"
#include "winapp/win/winCommonControls.h"
#include "winapp/win/winDrawForm.h"
#include "winapp/win/winExplorerMenu.h"
#include "winapp/win/winForms.h"
#include "winapp/win/winFrameDialogs.h"
#include "winapp/win/winInputDecoders.h"
#include "winapp/win/winMenu2.h"
#include "winapp/win/winMenuServices.h"
#include "winapp/win/winMouseCursor.h"
#include "winapp/win/winRegistry2.h"
#include "winapp/win/winScreenSaverUtils.h"
#include "winapp/win/winShellFolders.h"
#include "winapp/win/winHooks.h"
#include "winapp/win/winWndAPI.h"
#include "winapp/win/winWndUtils.h"

namespace app {

// Runs the start-up steps of the framework in dependency order, on top of guards such as the one
// in Initialize_winApplication, which makes a second call return at once. That step installs
// CreateApplicationProc but builds no application object itself.
void Initialize_winapp() {
  Initialize_winWndAPI();
  Initialize_winWndUtils();
  // Must precede Initialize_winApplication, which takes its message id from HookManager; that
  // function calls these first three initialisers again itself, so it also works when started
  // alone.
  Initialize_winHooks();
  Initialize_winApplication();  // allocates AppMessageId, the first private id
  Initialize_kvTimer2();
  Initialize_kvAppPostman();
  // Replaces the clipboard object with the Win32 one. Its notifier may exist before the utility
  // window does, as CreateUtilityWindow starts listening when it finds one.
  Initialize_winClipbrd();
  Initialize_winInputDecoders();
  Initialize_winMouseCursor();
  Initialize_winForms();
  Initialize_winCommonControls();
  Initialize_winFrameDialogs();
  Initialize_winShellFolders();
  Initialize_winMenu2();
  Initialize_winExplorerMenu();
  Initialize_winMenuServices();
  Initialize_winRegistry2();
  Initialize_winScreenSaverUtils();
  Initialize_winInstanceMutex();
  Initialize_winDrawForm();  // the draw-surface factories come last, GDI before Direct3D
}

}  // namespace app
