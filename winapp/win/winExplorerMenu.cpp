// The Explorer context menu as a menu object.
#include "winapp/win/winExplorerMenu.h"

#include <vector>

#include "winapp/win/winShellFolders.h"

namespace app {

namespace {

// Set before the modules below are started and cleared by the finalizer, so a second call of
// either function does nothing.
constinit bool Initialized = false;
// True while a successful OleInitialize still has to be balanced by OleUninitialize.
constinit bool OleStarted = false;

// Depth-first search of the sub-menus. Menu itself is not compared with Wanted, so the caller
// tests for its own handle separately. The depth limit ends the recursion, and a failed
// GetMenuItemCount gives -1, which the loop treats as no items.
bool MenuContains(HMENU Menu, HMENU Wanted, int32_t Depth) {
  if (!Menu || Depth > 16) return false;
  const int32_t N = GetMenuItemCount(Menu);
  for (int32_t I = 0; I < N; ++I) {
    HMENU Sub = GetSubMenu(Menu, I);
    if (Sub && (Sub == Wanted || MenuContains(Sub, Wanted, Depth + 1))) return true;
  }
  return false;
}

}  // namespace

void TShellMenu::Dispose() {
  Menu3.Reset();
  Menu2.Reset();
  Menu.Reset();
  inherited::Dispose();
}

// The two QueryInterface calls may fail without failing the function: Menu2 or Menu3 then stays
// null, and HandleMessage picks the newest one present.
RefPtr<TShellMenu> GetShellContextMenu(HWND Window, IShellFolder* Folder, LPCITEMIDLIST* Items, UINT Count) {
  if (!Folder || Count == 0) return nullptr;
  RefPtr<TShellMenu> M = New<TShellMenu>();
  M->Window = Window;
  if (FAILED(Folder->GetUIObjectOf(Window, Count, reinterpret_cast<PCUITEMID_CHILD_ARRAY>(Items), IID_IContextMenu,
                                   nullptr, reinterpret_cast<void**>(M->Menu.ReleaseAndGetAddressOf()))) ||
      !M->Menu)
    return nullptr;
  M->Menu->QueryInterface(IID_IContextMenu2, reinterpret_cast<void**>(M->Menu2.ReleaseAndGetAddressOf()));
  M->Menu->QueryInterface(IID_IContextMenu3, reinterpret_cast<void**>(M->Menu3.ReleaseAndGetAddressOf()));
  return M;
}

// Every early return leaves ShellMenu null, which Rebuild, InvokeShellCommand and HandleMessage
// test before they use it.
TKvExplorerMenu::TKvExplorerMenu(HWND Owner, const std::u16string& Folder, const std::u16string& Names) {
  LPITEMIDLIST FolderItem = nullptr;
  ULONG Attributes = 0;
  if (!DesktopFolder || !ParsePath(nullptr, Folder, FolderItem, Attributes)) return;
  const HRESULT Bound = DesktopFolder->BindToObject(FolderItem, nullptr, IID_IShellFolder,
                                                   reinterpret_cast<void**>(FolderObject.ReleaseAndGetAddressOf()));
  // Freed before the result is looked at, so a failed bind does not leak the id list.
  ShellFreeList(FolderItem);
  if (FAILED(Bound) || !FolderObject) return;
  std::vector<LPITEMIDLIST> Items;
  size_t Pos = 0;
  // The step past the separator ends the loop. For "a;b" Pos goes 0, 2, 4, and 4 is above the size
  // of 3. Empty names, as in "a;;b", are skipped.
  while (Pos <= Names.size()) {
    size_t End = Names.find(u';', Pos);
    if (End == std::u16string::npos) End = Names.size();
    std::u16string Name = Names.substr(Pos, End - Pos);
    LPITEMIDLIST Item = nullptr;
    ULONG A = 0;
    if (!Name.empty() &&
        SUCCEEDED(FolderObject->ParseDisplayName(nullptr, nullptr, AsWide(Name), nullptr, &Item, &A)) && Item)
      Items.push_back(Item);
    Pos = End + 1;
  }
  if (!Items.empty())
    ShellMenu = GetShellContextMenu(Owner, FolderObject.Get(), const_cast<LPCITEMIDLIST*>(Items.data()), UINT(Items.size()));
  // The parsed id lists belong to this constructor and are freed whether or not a menu came back.
  for (LPITEMIDLIST& Item : Items) ShellFreeList(Item);
}

void TKvExplorerMenu::Dispose() {
  if (LastId > 0) FreeMenuIds(FirstId, LastId);
  FirstId = LastId = 0;
  ShellMenu.Reset();
  FolderObject.Reset();
  inherited::Dispose();
}

void TKvExplorerMenu::Rebuild() {
  // A menu that already has items is left as it is, so the shell fills it only when it is empty.
  if (!Handle || !ShellMenu || GetMenuItemCount(Handle) != 0) return;
  if (LastId > 0) FreeMenuIds(FirstId, LastId);
  // The old range is given back before a new one is chosen, starting one above the highest id in
  // use.
  FirstId = HighestMenuId() + 1;
  LastId = 0;
  if (FirstId > ShellMenuLastId) return;
  UINT Flags = CMF_EXPLORE;
  if (GetKeyState(VK_SHIFT) < 0) Flags |= CMF_EXTENDEDVERBS;
  // Keeps critical-error boxes, such as one for a drive without a disk, from appearing while the
  // shell fills the menu. The old mode is restored before the result is tested.
  const UINT OldMode = SetErrorMode(SEM_FAILCRITICALERRORS);
  const HRESULT R = ShellMenu->Menu->QueryContextMenu(Handle, 0, UINT(FirstId), UINT(ShellMenuLastId), Flags);
  SetErrorMode(OldMode);
  if (FAILED(R)) return;
  LastId = FirstId + HRESULT_CODE(R);
  ReserveMenuIds(FirstId, LastId);
}

// An id in the shell's range has no menu item object, so the command runs during the lookup and
// Item becomes null. With FirstId 500, id 503 runs offset 3.
bool TKvExplorerMenu::FindItemById(int32_t Id, TKvMenuItem*& Item) {
  if (LastId > 0 && Id >= FirstId && Id <= LastId) {
    Item = nullptr;
    return InvokeShellCommand(Id - FirstId);
  }
  return inherited::FindItemById(Id, Item);
}

bool TKvExplorerMenu::InvokeShellCommand(int32_t Offset) {
  if (Offset < 0 || !ShellMenu) return false;
  CMINVOKECOMMANDINFO Info = {};
  // Holds for the 64-bit layout of the structure; a build with another layout stops here.
  static_assert(sizeof(Info) == 56);
  Info.cbSize = sizeof(Info);
  Info.hwnd = ShellMenu->Window;
  // The shell takes a small integer in place of a verb string as the offset of the command.
  Info.lpVerb = MAKEINTRESOURCEA(Offset);
  Info.nShow = SW_SHOWNORMAL;
  return SUCCEEDED(ShellMenu->Menu->InvokeCommand(&Info));
}

bool TKvExplorerMenu::IsShellSubMenu(HMENU Menu) const { return MenuContains(Handle, Menu, 0); }

void TKvExplorerMenu::HandleMessage(HWND, TMessageRec& Message, bool& Handled) {
  const uint32_t M = Message.Message;
  bool Own = false;     // the explorer menu's own popup opens
  bool ForShell = false;  // a message the shell's items need
  if (M == WM_INITMENUPOPUP) {
    const auto Opened = reinterpret_cast<HMENU>(Message.WParam);
    Own = Handle && Opened == Handle;
    // The shell's own sub-menus ("Send to", "Open with") are filled by the shell.
    ForShell = Own || (Handle && IsShellSubMenu(Opened));
  } else if (M == WM_DRAWITEM || M == WM_MEASUREITEM) {
    // Owner-drawn items of the shell carry their command id, not this menu's handle.
    const auto* D = reinterpret_cast<const DRAWITEMSTRUCT*>(Message.LParam);
    const auto* Me = reinterpret_cast<const MEASUREITEMSTRUCT*>(Message.LParam);
    // A null LParam gives type 0, which is not ODT_MENU, so such a message is not sent to the
    // shell.
    const UINT Type = M == WM_DRAWITEM ? (D ? D->CtlType : 0) : (Me ? Me->CtlType : 0);
    const UINT Id = M == WM_DRAWITEM ? (D ? D->itemID : 0) : (Me ? Me->itemID : 0);
    ForShell = Type == ODT_MENU && LastId > 0 && int32_t(Id) >= FirstId && int32_t(Id) <= LastId;
  }
  if (Own) {
    // The calls below run outside code that may let go of the menu; this reference keeps it alive
    // until they return.
    RefPtr<TKvMenu> Hold(this);
    DoPopup();
    if (Binder) Binder->MenuOpening(this);
    Message.Result = 0;
    Handled = true;
  }
  if (ForShell && ShellMenu) {
    LRESULT R = 0;
    if (ShellMenu->Menu3)
      ShellMenu->Menu3->HandleMenuMsg2(M, Message.WParam, Message.LParam, &R);
    else if (ShellMenu->Menu2)
      ShellMenu->Menu2->HandleMenuMsg(M, Message.WParam, Message.LParam);
    Message.Result = M == WM_INITMENUPOPUP ? 0 : 1;
    Handled = true;
  }
  if (!Handled && M == WM_COMMAND) inherited::HandleMessage(nullptr, Message, Handled);
}

void Initialize_winExplorerMenu() {
  if (Initialized) return;
  Initialized = true;
  Initialize_winMenu2();
  Initialize_winShellFolders();
  OleStarted = SUCCEEDED(OleInitialize(nullptr));
  RegisterModuleFinalizer(&Finalize_winExplorerMenu);
}

void Finalize_winExplorerMenu() {
  if (!Initialized) return;
  Initialized = false;
  // OleInitialize also succeeds when OLE was already started on the thread, and that call needs
  // its balance too.
  if (std::exchange(OleStarted, false)) OleUninitialize();
}

}  // namespace app
