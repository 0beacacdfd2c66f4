// Show actions through the Windows shell, owned by the main window's native window.
#include "controls/kvDrawFormServices.h"
#include "player/MainUnit.h"
#include "player/win/winShellRun.h"

namespace app {

namespace {
TKvForm* NativeFormOf(TFormServices* Services) {
  auto* Drawn = dynamic_cast<TDrawFormServices*>(Services);
  return Drawn ? Drawn->Form.Get() : nullptr;
}
}  // namespace

void RunFormCommands(TFormServices* Services, const std::u16string& Text, const std::u16string& Folder) {
  RunCommandsForForm(NativeFormOf(Services), Text, Folder);
}

void RunFormLink(TFormServices* Services, const std::u16string& URL) { RunLinkForForm(NativeFormOf(Services), URL); }

void PrintSlideImage(TImage* Image) { PrintImage(Image); }

}  // namespace app
