// Hand-off of form windows to their controllers (THookStore) and the clipboard-listener entry
// points of user32, resolved on first use.
#pragma once

#include "winapp/win/winWndAPI.h"

namespace app {

// One registered window. All items form one chain, newest first.
class THookStore : public TRefObject {
  using inherited = TRefObject;

public:
  THookStore* Next = nullptr;
  HWND Window = nullptr;
  TWndMethod Method;

  // Adds an item and returns the window procedure for the caller to install.
  static WNDPROC Register(HWND Window, TWndMethod AMethod);
  // Removes and frees the item of Window; true when there was one.
  static bool Unregister(HWND Window);
};

extern THookStore* HookStoreItems;

LRESULT CALLBACK StoreWndProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);

// False when user32 or the entry point is missing.
bool AddClipboardListener(HWND Window);
bool RemoveClipboardListener(HWND Window);

void Initialize_winWndUtils();
void Finalize_winWndUtils();

}  // namespace app
