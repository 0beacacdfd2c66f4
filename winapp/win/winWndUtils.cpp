// Window hand-off store and the on-demand clipboard-listener entry points.
#include "winapp/win/winWndUtils.h"

#include "foundation/kvLibUtils.h"

namespace app {

// Head of the chain of registered windows, newest first; the chain owns its items.
constinit THookStore* HookStoreItems = nullptr;

namespace {
using TClipboardListenerProc = BOOL(WINAPI*)(HWND);
constinit void* User32Module = nullptr;
constinit bool User32Tried = false;
constinit TClipboardListenerProc AddListenerProc = nullptr;
constinit TClipboardListenerProc RemoveListenerProc = nullptr;
constinit bool WndUtilsInitialized = false;

void LoadUser32() {
  if (User32Tried) return;
  // Set first, so the lookup is made once even if an entry point is missing, until
  // Finalize_winWndUtils clears it.
  User32Tried = true;
  User32Module = LoadLib(u"user32.dll");
  AddListenerProc = reinterpret_cast<TClipboardListenerProc>(GetLibProc(User32Module, "AddClipboardFormatListener"));
  RemoveListenerProc =
      reinterpret_cast<TClipboardListenerProc>(GetLibProc(User32Module, "RemoveClipboardFormatListener"));
}
}  // namespace

// Only records the method; the window itself is not touched. The caller installs the returned
// procedure, and should register first, because StoreWndProc answers 0 for an unknown window.
WNDPROC THookStore::Register(HWND Window, TWndMethod AMethod) {
  RefPtr<THookStore> Item = New<THookStore>();
  Item->Window = Window;
  Item->Method = AMethod;
  Item->Next = HookStoreItems;
  HookStoreItems = Item.Detach();
  return &StoreWndProc;
}

// Removes the newest item of Window only; false when there is none.
bool THookStore::Unregister(HWND Window) {
  for (THookStore** P = &HookStoreItems; *P; P = &(*P)->Next)
    if ((*P)->Window == Window) {
      THookStore* Item = *P;
      *P = Item->Next;
      Free(Item);
      return true;
    }
  return false;
}

LRESULT CALLBACK StoreWndProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
  for (THookStore* Item = HookStoreItems; Item; Item = Item->Next)
    if (Item->Window == Window) {
      // The method may remove its own item (a form freeing itself), so it is called from a copy.
      const TWndMethod Method = Item->Method;
      if (!Method) return 0;
      try {
        TWndMessage M{Window, Message, WParam, LParam, 0};
        // No default handling follows, so the method must call DefWindowProc itself for messages
        // it does not treat.
        return Method(M);
      } catch (...) {
        // Goes into the same per-thread slot as the hooks' exceptions, so the TWndAPI calls raise
        // it again.
        StoreWndException(std::current_exception());
        return 0;
      }
    }
  return 0;
}

bool AddClipboardListener(HWND Window) {
  LoadUser32();
  // False both when the system lacks the function and when it refuses the window.
  return AddListenerProc && AddListenerProc(Window) != 0;
}

bool RemoveClipboardListener(HWND Window) {
  LoadUser32();
  return RemoveListenerProc && RemoveListenerProc(Window) != 0;
}

void Finalize_winWndUtils() {
  // The pointers are cleared before the library is released, so none is left pointing into it.
  // Resetting the flags lets a later start-up load everything again.
  AddListenerProc = nullptr;
  RemoveListenerProc = nullptr;
  UnloadLib(User32Module);
  User32Module = nullptr;
  User32Tried = false;
  WndUtilsInitialized = false;
}

void Initialize_winWndUtils() {
  if (WndUtilsInitialized) return;
  // Keeps repeated calls from registering the finalizer twice.
  WndUtilsInitialized = true;
  Initialize_winWndAPI();
  RegisterModuleFinalizer(&Finalize_winWndUtils);
}

}  // namespace app
