// The native warning box of the start-up, before any drawn form exists; the maker's site.
#include "foundation/win/WinApi.h"
#include "player/PlayerStart.h"
#include "player/win/winShellRun.h"

namespace app {

void ShowWarningBox(const std::u16string& Text) {
  const std::u16string Caption = ErrorCaption();
  MessageBoxW(nullptr, reinterpret_cast<LPCWSTR>(Text.c_str()), reinterpret_cast<LPCWSTR>(Caption.c_str()),
              MB_OK | MB_ICONWARNING);
}

void OpenProductSite() { OpenDocument(ProductSite); }

}  // namespace app
