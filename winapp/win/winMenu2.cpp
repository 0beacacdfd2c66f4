// Menu objects, their native menus and the window bindings.
#include "winapp/win/winMenu2.h"

#include <algorithm>
#include <vector>

#include "foundation/SysInfo.h"
#include "foundation/kvBitUtils.h"
#include "foundation/kxExceptions.h"
#include "imaging/PictureSizing.h"
#include "imaging/SysBilinearUtils.h"
#include "imaging/SysPixelFormat.h"

namespace app {

namespace {

// Created on first use by Ids() and released by Finalize_winMenu2. A set bit is an id in use.
constinit TBitSet* MenuIds = nullptr;
constinit bool Initialized = false;
constinit bool HelperClassRegistered = false;
constexpr const char16_t* HelperClassName = u"PopupMenuCallbackHelper";

// Bit 0 is set before the set is handed out, so the search in AllocMenuId can't give 0 to an item.
TBitSet* Ids() {
  if (!MenuIds) {
    MenuIds = New<TBitSet>(256).Detach();
    MenuIds->SetBit(0, true);  // id 0 means "no command"
  }
  return MenuIds;
}

// Doubles the set until Index is a valid bit: for Index 1000 the count goes 256, 512, 1024. It
// also creates the set when there is none yet.
void GrowIdsTo(int32_t Index) {
  TBitSet* S = Ids();
  while (Index >= S->Count) S->SetCount(S->Count * 2);
}

// The position among the native items, where hidden items take none.
UINT NativePosition(TKvMenu* Menu, TKvMenuItem* Item) {
  // With the items A, B (hidden) and C, C gets position 1. An item that isn't in the menu gets the
  // number of shown items, which is the position after the last one.
  UINT Pos = 0;
  for (int32_t I = 0; I < Menu->Count(); ++I) {
    TKvMenuItem* Other = Menu->GetItem(I);
    if (Other == Item) break;
    if (!(Other->Flags & mif_Hidden)) ++Pos;
  }
  return Pos;
}

// MIIM_FTYPE alone changes the type and leaves the text, state and sub-menu as they are. The
// separator and radio bits come from ItemInfo, so PrepareItemInfo must have run for the item
// first.
void SetOwnerDrawn(TKvMenu* Menu, TKvMenuItem* Item) {
  MENUITEMINFOW T = {};
  T.cbSize = sizeof(T);
  T.fMask = MIIM_FTYPE;
  T.fType = Item->ItemInfo.fType | MFT_OWNERDRAW;
  SetMenuItemInfoW(Menu->Handle, Item->Id, FALSE, &T);
}

// The object of an owner-drawn message's item when it belongs to Menu.
TKvMenuItem* OwnItem(TKvMenu* Menu, ULONG_PTR Data) {
  // The pointer is looked up in Items before anything reads through it, since the message may
  // concern an item of another menu. Only direct items match; those of sub-menus are found when
  // HandleMessage passes the message down.
  auto* Item = reinterpret_cast<TKvMenuItem*>(Data);
  return Item && Menu->IndexOf(Item) >= 0 ? Item : nullptr;
}

// The class gets DefWindowProcW because each popup helper hooks its own window afterwards. When
// registration fails the flag stays false, so the next helper tries again.
void RegisterHelperClass() {
  if (HelperClassRegistered) return;
  WNDCLASSW C = {};
  C.style = CS_PARENTDC;
  C.lpfnWndProc = &DefWindowProcW;
  C.hInstance = GetModuleHandleW(nullptr);
  C.lpszClassName = AsWide(HelperClassName);
  HelperClassRegistered = WndAPI->RegisterClass(C) != 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Command ids

uint16_t AllocMenuId() {
  TBitSet* S = Ids();
  // A result at or past Count means that no bit is free; the set then grows until that index fits,
  // and the new bit is taken.
  int32_t I = S->FindNext(false, 0, S->Count);
  if (I >= S->Count) GrowIdsTo(I);
  // Native menus report a command in the low word of WM_COMMAND, so a larger id couldn't be told
  // apart from a smaller one.
  APP_ASSERT(I <= 0xFFFF, u"No menu command id left");
  S->SetBit(I, true);
  return uint16_t(I);
}

// Id 0 stays taken, and ids outside the set are ignored. Without a set, as after
// Finalize_winMenu2, an item that goes away late doesn't create a new one.
void FreeMenuId(int32_t Id) {
  if (MenuIds && Id > 0 && Id < MenuIds->Count) MenuIds->SetBit(Id, false);
}

void ReserveMenuIds(int32_t First, int32_t Last) {
  if (First < 1 || Last < First) return;
  // Must come before the loop: it creates the set if needed, and the loop uses MenuIds directly.
  GrowIdsTo(Last);
  for (int32_t I = First; I <= Last; ++I) MenuIds->SetBit(I, true);
}

// An empty range, with Last below First, frees nothing. Ids that weren't in use may be in the
// range.
void FreeMenuIds(int32_t First, int32_t Last) {
  for (int32_t I = std::max(First, 1); I <= Last; ++I) FreeMenuId(I);
}

int32_t HighestMenuId() {
  TBitSet* S = Ids();
  const int32_t I = S->FindLast(true);
  return I >= S->Count ? 0 : I;
}

// ---------------------------------------------------------------------------------------------
// TKvMenuItem

TKvMenuItem::TKvMenuItem() { Id = AllocMenuId(); }

// Id keeps its value after FreeMenuId, and the removal still needs it: the binder of a menu bar
// deletes the native item by that id. Owner is null here when the menu itself is going away, and
// then no removal is tried.
void TKvMenuItem::Dispose() {
  FreeMenuId(Id);
  if (Owner) Owner->RemoveItem(this);
  Owner = nullptr;
  SubMenu.Reset();
  Image.Reset();
  Bitmap.Reset();
  inherited::Dispose();
}

// The setters end here, so a change to an item of an attached menu bar reaches the native menu at
// once. For a popup the binder ignores it, and the change shows when the menu is next rebuilt.
void TKvMenuItem::Changed() {
  if (Owner) Owner->ItemChanged(this, mic_Changed);
}

void TKvMenuItem::Click() {
  if (OnClick) OnClick(this);
}

void TKvMenuItem::SetCaption(const std::u16string& Value) {
  Caption = Value;
  Changed();
}

void TKvMenuItem::SetFlags(uint8_t Value) {
  Flags = Value;
  Changed();
}

void TKvMenuItem::SetSubMenu(RefPtr<TKvMenu> Value) {
  SubMenu = std::move(Value);
  Changed();
}

void TKvMenuItem::SetShortcut(const TShortCut& Value) {
  Shortcut = Value;
  Changed();
}

void TKvMenuItem::SetImage(RefPtr<TImage> Value) {
  Image = std::move(Value);
  // The cached copy was made from the previous picture; GetItemBitmap makes a new one when it is
  // next asked.
  Bitmap.Reset();
  Changed();
}

// Sets only the item's side of the link: the item is taken out of the old menu's Items, but not
// put into those of the new one.
void TKvMenuItem::SetOwner(TKvMenu* Menu) {
  if (Owner && Owner != Menu) Owner->RemoveItem(this);
  Owner = Menu;
}

bool TKvMenuItem::PrepareItemInfo() {
  if (Flags & mif_Hidden) return false;
  // The text is built in a member because ItemInfo.dwTypeData points into it and must stay valid
  // until the caller has passed ItemInfo to Windows. Windows shows what follows the tab in the
  // shortcut column.
  DisplayText = Caption;
  if (Shortcut.Key != 0) DisplayText += u'\t' + ShortCutToText(Shortcut);
  // Holds for the 64-bit layout of the structure only, so a 32-bit build stops here.
  static_assert(sizeof(MENUITEMINFOW) == 80);
  ItemInfo = {};
  ItemInfo.cbSize = sizeof(ItemInfo);
  // MIIM_TYPE can't be combined with MIIM_BITMAP, which is why Rebuild sets the picture in a
  // second call. The check mark bitmaps stay null, so Windows draws its own check mark or radio
  // bullet.
  ItemInfo.fMask = MIIM_DATA | MIIM_TYPE | MIIM_CHECKMARKS | MIIM_SUBMENU | MIIM_ID | MIIM_STATE;
  const bool Separator = Caption == u"-";
  // MFT_STRING is 0, so MFT_RADIOCHECK alone still makes a text item.
  if (Flags & mif_Radio)
    ItemInfo.fType = Separator ? MFT_SEPARATOR | MFT_RADIOCHECK : MFT_RADIOCHECK;
  else
    ItemInfo.fType = Separator ? MFT_SEPARATOR : MFT_STRING;
  if (Flags & mif_Checked) ItemInfo.fState |= MFS_CHECKED;
  if (Flags & mif_Disabled) ItemInfo.fState |= MFS_GRAYED;
  if (Flags & mif_Default) ItemInfo.fState |= MFS_DEFAULT;
  ItemInfo.wID = Id;
  // Owner-draw messages carry this pointer back in itemData, where OwnItem picks it up.
  ItemInfo.dwItemData = reinterpret_cast<ULONG_PTR>(this);
  ItemInfo.dwTypeData = AsWide(DisplayText);
  ItemInfo.cch = UINT(DisplayText.size());
  // Copies the handle as it is now, so the native sub-menu must be created before this call, as
  // Rebuild and TKvMainMenuHelper::ItemChanged do.
  ItemInfo.hSubMenu = SubMenu ? SubMenu->Handle : nullptr;
  return true;
}

namespace {

// An item's picture as the menu shows it: at the size of a small icon, fitted into it when it is
// larger, at its own size when it is smaller.
RefPtr<TBitmap> MenuPicture(TImage* Image) {
  const int32_t IconW = GetSystemMetrics(SM_CXSMICON), IconH = GetSystemMetrics(SM_CYSMICON);
  const TShownSize Fitted = FittedSize({Image->Params.Width, Image->Params.Height}, IconW > 0 ? IconW : 16,
                                       IconH > 0 ? IconH : 16);
  // A flat picture may round to nothing on one side: a fitted height of 0.32 rounds to 0 and is
  // raised to 1.
  const TBitmapSize Size{std::max(1, Round32(Fitted.Width)), std::max(1, Round32(Fitted.Height))};
  const TShownPixels Shown = ShownPixels(Image, Fitted, PixelFormatA8R8G8B8, &TSysBitmap::Class);
  auto* Level = dynamic_cast<TSysBitmap*>(Shown.Bitmap.Get());
  // Stretching is needed only for a TSysBitmap whose size differs from the wanted one. Other
  // results go back as they are, and may be null, which GetItemBitmap checks.
  if (!Level || (Level->Width == Size.Width && Level->Height == Size.Height)) return Shown.Bitmap;
  RefPtr<TSysBitmap> Out = CreateSysBitmap(Size.Width, Size.Height, PixelFormatA8R8G8B8);
  BilinearStretch(Out.Get(), Level);
  return Out;
}

}  // namespace

// The converted picture is kept in Bitmap until SetImage replaces the image. Null means that there
// is nothing to show.
HBITMAP TKvMenuItem::GetItemBitmap() {
  if (!Image || !Image->Store) return nullptr;
  if (!Bitmap) {
    const RefPtr<TBitmap> Picture = MenuPicture(Image.Get());
    TBitmap* Src = Picture.Get();
    if (!Src || Src->Width < 1 || Src->Height < 1) return nullptr;
    RefPtr<TFastDIB> D = New<TFastDIB>();
    D->SetSize(Src->Width, Src->Height, 32);
    std::vector<uint32_t> Row(size_t(Src->Width));
    for (int32_t Y = 0; Y < Src->Height; ++Y) {
      Src->GetPixels32(Row, 0, 0, Y, Src->Width);
      uint8_t* P = D->PictureRow(Y);
      // The bytes are written as blue, green, red, alpha. For C = 0x80FF4000 alpha is 128, so blue
      // is 0, green 64 * 128 / 256 = 32 and red 255 * 128 / 256 = 127. A fully opaque 255 becomes
      // 254.
      for (uint32_t C : Row) {
        const uint32_t A = C >> 24;
        // Premultiplied: each colour channel times alpha, divided by 256.
        P[0] = A ? uint8_t((C & 0xFF) * A / 256) : 0;
        P[1] = A ? uint8_t(((C >> 8) & 0xFF) * A / 256) : 0;
        P[2] = A ? uint8_t(((C >> 16) & 0xFF) * A / 256) : 0;
        P[3] = uint8_t(A);
        P += 4;
      }
    }
    // The menu selects the bitmap itself; it must not stay selected in the DIB's own DC.
    if (D->OwnsDC && D->DC) {
      SelectObject(static_cast<HDC>(D->DC), static_cast<HGDIOBJ>(D->OldBitmap));
      DeleteDC(static_cast<HDC>(D->DC));
      D->DC = nullptr;
      D->OldBitmap = nullptr;
      D->OwnsDC = false;
    }
    Bitmap = D;
  }
  // Before Windows Vista menus draw no alpha: the picture is drawn at WM_DRAWITEM.
  if (OSMajorVersion < 6) return HBMMENU_CALLBACK;
  // The menu doesn't take over the handle. Bitmap keeps owning it, so it must live as long as a
  // native item shows it.
  return static_cast<HBITMAP>(Bitmap->Handle);
}

// ---------------------------------------------------------------------------------------------
// TKvMenu

TKvMenu::TKvMenu() { Items = New<TList>(); }

void TKvMenu::Dispose() {
  // A menu bar going away leaves its window first.
  if (Binder && Binder->Menu == this && dynamic_cast<TKvMainMenuHelper*>(Binder)) DetachMainMenu(this);
  // Each item leaves the list and loses its Owner before it is released; otherwise its Dispose
  // would call RemoveItem on this menu again. An item that is still referenced elsewhere lives on
  // without an owner.
  while (Items && Items->Count > 0) {
    auto* Item = static_cast<TKvMenuItem*>(Items->Last());
    Items->Delete(Items->Count - 1);
    Item->Owner = nullptr;
    Release(Item);
  }
  Items.Reset();
  inherited::Dispose();
}

TKvMenuItem* TKvMenu::InsertItem(int32_t Index) {
  // An index out of range is moved to the nearest end: -1 inserts at the front, 99 in a menu of 3
  // items appends.
  Index = std::clamp(Index, 0, Count());
  RefPtr<TKvMenuItem> Item = New<TKvMenuItem>();
  Item->Owner = this;
  Items->Insert(Index, Item.Get());
  TKvMenuItem* Raw = Item.Detach();  // the menu's reference
  // Told only after the item is in Items, because the binder of a menu bar works out the native
  // position by walking that list.
  ItemChanged(Raw, mic_Inserted);
  return Raw;
}

// The binder is told while the item is still in Items. Neither the reference nor Owner is touched
// here; TKvMenuItem::Dispose and SetOwner, which come here through RemoveItem, set Owner
// themselves.
void TKvMenu::DeleteItem(int32_t Index) {
  TKvMenuItem* Item = GetItem(Index);
  ItemChanged(Item, mic_Deleted);
  Items->Delete(Index);
}

void TKvMenu::RemoveItem(TKvMenuItem* Item) {
  const int32_t I = IndexOf(Item);
  if (I >= 0) DeleteItem(I);
}

TKvMenuItem* TKvMenu::GetItem(int32_t Index) {
  APP_ASSERT(Index >= 0 && Index < Count());
  return static_cast<TKvMenuItem*>(Items->Get(Index));
}

void TKvMenu::ItemChanged(TKvMenuItem* Item, int32_t Kind) {
  // Changes of single items reach the binder even while UpdateLock is set; the lock holds back
  // only MenuChanged.
  if (Binder) Binder->ItemChanged(this, Item, Kind);
  Pending = UpdateLock > 0;
}

void TKvMenu::MenuChanged() {
  if (UpdateLock > 0) {
    Pending = true;
    return;
  }
  if (Binder) Binder->MenuChanged(this);
}

void TKvMenu::SetMenuFlag(bool Value) {
  if (FMenuFlag == Value) return;
  FMenuFlag = Value;
  MenuChanged();
}

void TKvMenu::DoPopup() {
  if (OnPopup) OnPopup(this);
}

// Empties the native menu and fills it again from Items, one level only. Sub-menus get an empty
// native popup here and are filled by the same method when they open.
void TKvMenu::Rebuild() {
  if (!Handle) return;
  // Sub-menus of the old native items go with them.
  while (GetMenuItemCount(Handle) > 0)
    if (!DeleteMenu(Handle, 0, MF_BYPOSITION)) break;
  // DeleteMenu has destroyed the native sub-menus, so the objects below must forget their handles,
  // hidden items included, or they would keep dead ones.
  for (int32_t I = 0; I < Count(); ++I)
    if (TKvMenuItem* Item = GetItem(I); Item->SubMenu) ReleaseHandles(Item->SubMenu.Get());
  // Runs backwards and inserts each item at position 0: C, then B, then A gives A, B, C. Hidden
  // items can then be skipped without counting positions.
  for (int32_t I = Count() - 1; I >= 0; --I) {
    TKvMenuItem* Item = GetItem(I);
    if (Item->Flags & mif_Hidden) continue;
    // Has to come before PrepareItemInfo, which copies the sub-menu's handle into ItemInfo.
    if (Item->SubMenu) {
      // Filled when it opens.
      Item->SubMenu->Handle = CreatePopupMenu();
      // When the sub-menu opens, HandleMessage calls MenuOpening on this binder to fill it;
      // without a binder it would open empty.
      Item->SubMenu->Binder = Binder;
    }
    if (!Item->PrepareItemInfo()) continue;
    InsertMenuItemW(Handle, 0, TRUE, &Item->ItemInfo);
    if (Item->Image) {
      MENUITEMINFOW B = {};
      B.cbSize = sizeof(B);
      B.fMask = MIIM_BITMAP;
      B.hbmpItem = Item->GetItemBitmap();
      SetMenuItemInfoW(Handle, Item->Id, FALSE, &B);
    }
    if (OwnerDraw) SetOwnerDrawn(this, Item);
  }
}

// Depth first: an item is tested before its own sub-menu, and that before the next item. Item is
// null when nothing is found.
bool TKvMenu::FindItemById(int32_t Id, TKvMenuItem*& Item) {
  Item = nullptr;
  for (int32_t I = 0; I < Count(); ++I) {
    TKvMenuItem* C = GetItem(I);
    if (C->Id == Id) {
      Item = C;
      return true;
    }
    if (C->SubMenu && C->SubMenu->FindItemById(Id, Item)) return true;
  }
  return false;
}

// The menu tries the message itself, then offers it to its sub-menus until one sets Handled.
// Drawing and measuring match only direct items and WM_INITMENUPOPUP only the menu's own handle,
// so both depend on this descent; WM_COMMAND already searches the whole tree.
void TKvMenu::HandleMessage(HWND Window, TMessageRec& Message, bool& Handled) {
  switch (Message.Message) {
    case WM_DRAWITEM: {
      auto* D = reinterpret_cast<DRAWITEMSTRUCT*>(Message.LParam);
      TKvMenuItem* Item = D && D->CtlType == ODT_MENU ? OwnItem(this, D->itemData) : nullptr;
      if (!Item) break;
      if (OwnerDraw && OnDrawItem) {
        OnDrawItem(Item, D->hDC, D->rcItem, (D->itemState & (ODS_SELECTED | ODS_HOTLIGHT)) != 0);
        Message.Result = 1;
      }
      // Drawn after OnDrawItem, so the picture lies on top of what the event painted.
      // GetItemBitmap goes first because it creates Bitmap on first use.
      if (Item->Image && Item->GetItemBitmap() && Item->Bitmap) {
        Item->Bitmap->DrawAlpha(D->hDC, D->rcItem.left, D->rcItem.top, Item->Bitmap->Width, Item->Bitmap->AbsHeight, 0, 0);
        Message.Result = 1;
      }
      if (Message.Result == 1) {
        Handled = true;
        return;
      }
      break;
    }
    case WM_MEASUREITEM: {
      auto* M = reinterpret_cast<MEASUREITEMSTRUCT*>(Message.LParam);
      TKvMenuItem* Item = M && M->CtlType == ODT_MENU ? OwnItem(this, M->itemData) : nullptr;
      if (!Item) break;
      if (OwnerDraw && OnMeasureItem) {
        int32_t W = int32_t(M->itemWidth), H = int32_t(M->itemHeight);
        OnMeasureItem(Item, W, H);
        // The event works with signed sizes and the structure with unsigned ones; a negative size
        // would turn into a huge one.
        M->itemWidth = UINT(std::max(W, 0));
        M->itemHeight = UINT(std::max(H, 0));
        Message.Result = 1;
      }
      if (Item->Image && Item->GetItemBitmap() && Item->Bitmap) {
        // The width of a check mark is taken off because Windows adds it to the measured width: a
        // 16-pixel picture and a 15-pixel mark ask for 1. This replaces a width set by
        // OnMeasureItem, while the height can only grow.
        M->itemWidth = UINT(std::max(0, Item->Bitmap->Width - GetSystemMetrics(SM_CXMENUCHECK)));
        M->itemHeight = std::max<UINT>(M->itemHeight, UINT(Item->Bitmap->AbsHeight));
        Message.Result = 1;
      }
      if (Message.Result == 1) {
        Handled = true;
        return;
      }
      break;
    }
    case WM_COMMAND: {
      TKvMenuItem* Item = nullptr;
      // LParam is 0 for commands from menus and accelerators; a control puts its window handle
      // there.
      if (Message.LParam == 0 && FindItemById(LOWORD(Message.WParam), Item)) {
        if (Item) Item->Click();
        Message.Result = 0;
        Handled = true;
        return;
      }
      break;
    }
    case WM_INITMENUPOPUP:
      if (Handle && reinterpret_cast<HMENU>(Message.WParam) == Handle) {
        // The OnPopup handler may drop the last other reference to this menu, which is still used
        // afterwards.
        RefPtr<TKvMenu> Hold(this);
        // The handler runs before MenuOpening so that the items it adds or changes are in the
        // native menu rebuilt by that call.
        DoPopup();
        if (Binder) Binder->MenuOpening(this);
        Message.Result = 0;
        Handled = true;
        return;
      }
      break;
    default: break;
  }
  for (int32_t I = 0; I < Count() && !Handled; ++I)
    if (TKvMenuItem* Item = GetItem(I); Item->SubMenu) Item->SubMenu->HandleMessage(Window, Message, Handled);
}

// Only forgets the handles. Destroying is left to the caller: DestroyMenu on the top handle takes
// the native sub-menus with it.
void ReleaseHandles(TKvMenu* Menu) {
  if (!Menu) return;
  Menu->Handle = nullptr;
  for (int32_t I = 0; I < Menu->Count(); ++I) ReleaseHandles(Menu->GetItem(I)->SubMenu.Get());
}

void SetBinder(TKvMenu* Menu, TKvMenuHelper* Binder) {
  if (!Menu) return;
  if (!Menu->Binder) Menu->Binder = Binder;
  for (int32_t I = 0; I < Menu->Count(); ++I) SetBinder(Menu->GetItem(I)->SubMenu.Get(), Binder);
}

void ClearBinder(TKvMenu* Menu, TKvMenuHelper* Binder) {
  if (!Menu) return;
  if (Menu->Binder == Binder) Menu->Binder = nullptr;
  for (int32_t I = 0; I < Menu->Count(); ++I) ClearBinder(Menu->GetItem(I)->SubMenu.Get(), Binder);
}

// ---------------------------------------------------------------------------------------------
// Popups

TKvPopupMenuHelper::TKvPopupMenuHelper(bool AKeyboardOpened) : KeyboardOpened(AKeyboardOpened) {
  RegisterHelperClass();
  TWndCreateRec R;
  R.ClassName = HelperClassName;
  R.Style = WS_POPUP | WS_BORDER | WS_SYSMENU;
  R.Instance = GetModuleHandleW(nullptr);
  Window = WndAPI->CreateWindow(R, nullptr);
  // Menu messages go to the window that owns the popup; the hook brings them to WindowProc, which
  // hands them to the menu objects.
  if (Window) OldWndProc = WndAPI->HookWindow(Window, BindMethod<&TKvPopupMenuHelper::WindowProc>(this));
}

void TKvPopupMenuHelper::Dispose() {
  if (Window) {
    // Unhooked first, so that the messages sent while the window is destroyed no longer reach this
    // object.
    if (OldWndProc) WndAPI->UnhookWindow(Window, OldWndProc);
    WndAPI->DestroyWindow(Window);
    Window = nullptr;
  }
  inherited::Dispose();
}

// Menu is null until TrackPopup sets it, and until then everything goes to the previous window
// procedure, as do messages that no menu handles.
LRESULT TKvPopupMenuHelper::WindowProc(TWndMessage& Message) {
  if (Menu) {
    TMessageRec R{Message.Message, Message.WParam, Message.LParam, 0};
    bool Handled = false;
    Menu->HandleMessage(Message.Window, R, Handled);
    if (Handled) return R.Result;
  }
  return CallWindowProcW(OldWndProc, Message.Window, Message.Message, Message.WParam, Message.LParam);
}

void TKvPopupMenuHelper::MenuOpening(TKvMenu* AMenu) {
  inherited::MenuOpening(AMenu);
  // A popup opened from the keyboard starts on its first item: the menu's own loop reads the
  // key from the queue (a sent key would reach only the window). Sub-menus opened from the
  // keyboard start there by themselves.
  if (KeyboardOpened && AMenu == Menu && Window) {
    PostMessageW(Window, WM_KEYDOWN, VK_DOWN, 0xF100);
    PostMessageW(Window, WM_KEYUP, VK_DOWN, 0xF100);
  }
}

// The native menu starts empty. Binder->Menu and Menu->Handle must be set before tracking starts,
// because WM_INITMENUPOPUP arrives during it and is matched against both to fill the menu.
TKvMenuItem* TrackPopup(TKvPopupMenuHelper* Binder, int32_t X, int32_t Y, TKvMenu* Menu) {
  Binder->Menu = Menu;
  HMENU Handle = Binder->CreateHandle();
  if (!Handle) return nullptr;
  Menu->Handle = Handle;
  ++NativeModalDepth;
  ScopeExit Done([&] {
    --NativeModalDepth;
    DestroyMenu(Handle);
    ReleaseHandles(Menu);
  });
  // TPM_RETURNCMD makes the call answer the chosen id instead of sending WM_COMMAND, so Click runs
  // once, in ShowPopupMenu. 0 means that nothing was chosen, which is clear because no item has id
  // 0.
  const UINT Command = UINT(TrackPopupMenuEx(Handle, TPM_RETURNCMD | TPM_RIGHTBUTTON, X, Y, Binder->Window, nullptr));
  TKvMenuItem* Item = nullptr;
  if (Command != 0) Menu->FindItemById(int32_t(Command), Item);
  return Item;
}

TKvMenuItem* ShowPopupMenu(TKvMenu* Menu, int32_t X, int32_t Y, bool KeyboardOpened) {
  if (!Menu) return nullptr;
  RefPtr<TKvMenu> Hold(Menu);
  RefPtr<TKvPopupMenuHelper> Binder = New<TKvPopupMenuHelper>(KeyboardOpened);
  SetBinder(Menu, Binder.Get());
  // Declared after Binder and so run before it is released: the menus drop their plain pointers
  // while the helper still exists.
  ScopeExit Unbind([&] {
    ClearBinder(Menu, Binder.Get());
    Menu->Binder = nullptr;
  });
  TKvMenuItem* Chosen = TrackPopup(Binder.Get(), X, Y, Menu);
  if (Chosen) {
    // The click handler may rebuild the menu and release the item while its own method is running.
    // By now TrackPopup has destroyed the native menu.
    RefPtr<TKvMenuItem> KeepChosen(Chosen);
    Chosen->Click();
  }
  return Chosen;
}

// ---------------------------------------------------------------------------------------------
// Menu bars

void TKvMainMenuHelper::Dispose() {
  // The hook is removed with the same method and object that AttachMainMenu added; left in place
  // it would call a disposed object.
  if (Controller && HookManager) HookManager->RemoveWindowHook(Controller, BindMethod<&TKvMainMenuHelper::WindowHook>(this));
  Controller = nullptr;
  inherited::Dispose();
}

void TKvMainMenuHelper::WindowHook(HWND WindowHandle, TMessageRec* Msg, bool* Handled) {
  if (Menu && !*Handled) Menu->HandleMessage(WindowHandle, *Msg, *Handled);
}

void TKvMainMenuHelper::ItemChanged(TKvMenu* AMenu, TKvMenuItem* Item, int32_t Kind) {
  APP_ASSERT(Kind == mic_Deleted || Kind == mic_Changed || Kind == mic_Inserted);
  // A menu without a native handle needs no update; Rebuild reads the items when it is opened.
  if (!AMenu->Handle) return;
  const bool Hidden = (Item->Flags & mif_Hidden) != 0;
  if (Kind == mic_Deleted || (Kind == mic_Changed && Hidden)) {
    // An item hidden since it was inserted leaves the bar as a deleted one does.
    DeleteMenu(AMenu->Handle, Item->Id, MF_BYCOMMAND);
  } else if (!Hidden) {
    // A sub-menu set while the bar is attached gets an empty native popup here, and the binder
    // that fills it on opening.
    if (Item->SubMenu && !Item->SubMenu->Handle) {
      Item->SubMenu->Handle = CreatePopupMenu();
      Item->SubMenu->Binder = this;
    }
    // A changed item is first updated by its id. That fails when it has no native entry because it
    // was hidden until now, and then it is inserted. With A, B and C where B is shown again, B
    // goes to position 1.
    Item->PrepareItemInfo();
    // An item shown again, or inserted, takes its place among the items that are shown.
    if (Kind == mic_Inserted || !SetMenuItemInfoW(AMenu->Handle, Item->Id, FALSE, &Item->ItemInfo))
      InsertMenuItemW(AMenu->Handle, NativePosition(AMenu, Item), TRUE, &Item->ItemInfo);
    if (AMenu->OwnerDraw) SetOwnerDrawn(AMenu, Item);
  }
  if (AMenu == Menu) MenuChanged(AMenu);
}

// Windows doesn't repaint a bar when its menu changes, so it has to be told. Changes in sub-menus
// need no repaint of the bar.
void TKvMainMenuHelper::MenuChanged(TKvMenu* AMenu) {
  if (AMenu == Menu && Window) DrawMenuBar(Window);
}

void AttachMainMenu(TFormController* Controller, TKvMenu* Menu) {
  if (!Controller || !Menu) return;
  HWND Window = static_cast<HWND>(Controller->GetHandle());
  if (!Window || !IsWindow(Window)) return;
  // SetBinder keeps binders already present, so the old one has to go first. A former menu bar is
  // detached in full, which also removes its hook; for other binders only the pointers are
  // cleared.
  if (Menu->Binder) {
    if (dynamic_cast<TKvMainMenuHelper*>(Menu->Binder))
      DetachMainMenu(Menu);
    else
      ClearBinder(Menu, Menu->Binder);
  }
  RefPtr<TKvMainMenuHelper> Binder = New<TKvMainMenuHelper>();
  SetBinder(Menu, Binder.Get());
  Binder->Controller = Controller;
  Binder->Window = Window;
  HookManager->AddWindowHook(Controller, BindMethod<&TKvMainMenuHelper::WindowHook>(Binder.Get()));
  Binder->Menu = Menu;
  // The previous native menu is kept until the window has the new one, and destroyed only after
  // SetMenu.
  HMENU Old = Menu->Handle;
  ReleaseHandles(Menu);
  Menu->Handle = Binder->CreateHandle();
  // Fills the bar before it is shown. HandleMessage rebuilds on WM_INITMENUPOPUP, which comes for
  // the sub-menus but not for the bar itself.
  Binder->MenuOpening(Menu);
  SetMenu(Window, Menu->Handle);
  if (Old) DestroyMenu(Old);
  Menu->Binder = Binder.Detach();  // the bar's reference of its binder
}

// Binder and Handle are copied first because ClearBinder and ReleaseHandles wipe them from the
// menu. The window gives up the menu only if it still shows this one, and does so before the menu
// is destroyed. The final Release gives back the reference left by AttachMainMenu.
void DetachMainMenu(TKvMenu* Menu) {
  if (!Menu || !Menu->Binder) return;
  TKvMenuHelper* Binder = Menu->Binder;
  ClearBinder(Menu, Binder);
  HMENU Handle = Menu->Handle;
  ReleaseHandles(Menu);
  if (auto* Main = dynamic_cast<TKvMainMenuHelper*>(Binder))
    if (Main->Window && IsWindow(Main->Window) && GetMenu(Main->Window) == Handle) SetMenu(Main->Window, nullptr);
  if (Handle) DestroyMenu(Handle);
  Release(Binder);
}

void Initialize_winMenu2() {
  if (Initialized) return;
  Initialized = true;
  // WndAPI is used to register the helper class and to create and hook its windows.
  Initialize_winWndAPI();
  RegisterModuleFinalizer(&Finalize_winMenu2);
}

void Finalize_winMenu2() {
  if (!Initialized) return;
  Initialized = false;
  // The flag is reset along with the class, so a later start registers it anew.
  if (std::exchange(HelperClassRegistered, false)) WndAPI->UnregisterClass(HelperClassName, GetModuleHandleW(nullptr));
  if (MenuIds) Release(std::exchange(MenuIds, nullptr));
}

}  // namespace app
