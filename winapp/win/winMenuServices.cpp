// Menu services on Win32 menus.
#include "winapp/win/winMenuServices.h"

#include "text/win/winFontUtils.h"

namespace app {

namespace {

// Makes a repeated start or finish do nothing.
constinit bool Initialized = false;

// The bar items are drawn with ExtTextOutW, which would show the mnemonic mark as a character:
// "&File" becomes "File". Measuring uses the same text, so width and drawing agree.
std::u16string WithoutAmpersands(const std::u16string& S) {
  std::u16string R;
  for (char16_t C : S)
    if (C != u'&') R.push_back(C);
  return R;
}

TFColor SysColor(int32_t Index) {
  const COLORREF C = GetSysColor(Index);
  // The fields are filled in the order blue, green, red, while a COLORREF holds red in its lowest
  // byte.
  return {GetBValue(C), GetGValue(C), GetRValue(C)};
}

COLORREF RefOf(const TFColor& C) { return RGB(C.R, C.G, C.B); }

void FillRectWith(HDC DC, const RECT& R, const TFColor& Color) {
  // Empty areas are normal here: DrawBarItem passes one for a selected item that isn't the last of
  // the bar.
  if (R.right <= R.left || R.bottom <= R.top) return;
  HBRUSH B = CreateSolidBrush(RefOf(Color));
  FillRect(DC, &R, B);
  DeleteObject(B);
}

int32_t ClientHeight(TFormController* Controller) {
  const TRect R = Controller ? Controller->GetClientRect() : TRect();
  return R.Bottom - R.Top;
}

bool SameShortcut(const TShortCut& A, const TShortCut& B) {
  return A.Key == B.Key && A.Modifiers == B.Modifiers && A.Mask == B.Mask;
}

// The last item of the bar that is shown.
bool IsLastShown(TKvMenu* Menu, TKvMenuItem* Item) {
  // Searches from the end and stops at the first item that isn't hidden: with A, B and C where C
  // is hidden, the answer is true for B only.
  for (int32_t I = Menu->Count() - 1; I >= 0; --I) {
    TKvMenuItem* C = Menu->GetItem(I);
    if (!(C->Flags & mif_Hidden)) return C == Item;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Filling menus from descriptions

void FillMenu(TWinMenuServices* Services, TKvMenu* Menu, TMenuDesc* Desc) {
  Menu->Desc = Desc;
  for (int32_t I = 0; I < Desc->Count; ++I) {
    TKvMenuItem* Item = nullptr;
    if (I < Menu->Count()) {
      Item = Menu->GetItem(I);
    } else {
      Item = Menu->AddItem();
      // Reused items keep the handler they got when they were added.
      Item->OnClick = BindMethod<&TWinMenuServices::ItemClicked>(Services);
    }
    const TMenuItemDesc& R = Desc->Items[size_t(I)];
    uint8_t Flags = 0;
    // A reused item may have been a command or a sub-menu before, so what doesn't belong to a
    // separator is cleared.
    if (R.Caption == u"-") {
      if (Item->SubMenu) Item->SetSubMenu(nullptr);
      if (Item->Caption != u"-") Item->SetCaption(u"-");
      if (!SameShortcut(Item->Shortcut, TShortCut())) Item->SetShortcut(TShortCut());
    } else {
      if (R.Disabled) Flags |= mif_Disabled;
      if (Item->Caption != R.Caption) Item->SetCaption(R.Caption);
      TMenuDesc* Sub = R.SubMenu.Get();
      const bool Shell = Sub && Sub->Name == ShellMenuDescName;
      // A shell description counts whatever its Count is, since its content comes from the
      // ShellMenu object. Another description without entries leaves a plain command.
      if (Sub && (Shell || Sub->Count > 0)) {
        if (!SameShortcut(Item->Shortcut, TShortCut())) Item->SetShortcut(TShortCut());
        if (Shell) {
          auto* Explorer = dynamic_cast<TKvMenu*>(Sub->ShellMenu.Get());
          if (Item->SubMenu.Get() != Explorer) Item->SetSubMenu(RefPtr<TKvMenu>(Explorer));
        } else {
          // A sub-menu made by an earlier fill is reused and brought up to date; one of type
          // TKvExplorerMenu isn't filled from a description and is replaced.
          if (!Item->SubMenu || dynamic_cast<TKvExplorerMenu*>(Item->SubMenu.Get())) Item->SetSubMenu(New<TKvMenu>());
          FillMenu(Services, Item->SubMenu.Get(), Sub);
        }
      } else {
        if (Item->SubMenu) Item->SetSubMenu(nullptr);
        // Only plain commands get the radio and check marks and a shortcut; an item with a
        // sub-menu has none of them.
        if (R.ItemFlags & mdf_Radio) Flags |= mif_Radio;
        if (R.ItemFlags & mdf_Checked) Flags |= mif_Checked;
        if (!SameShortcut(Item->Shortcut, R.Shortcut)) Item->SetShortcut(R.Shortcut);
      }
    }
    if (I == Desc->DefaultIndex) Flags |= mif_Default;
    // The flags are collected first and set together, so the item reports at most one change for
    // them.
    if (Item->Flags != Flags) Item->SetFlags(Flags);
  }
  while (Menu->Count() > Desc->Count) Release(Menu->GetItem(Menu->Count() - 1));
}

// ---------------------------------------------------------------------------------------------
// TWinMenuServices

TWinMenuServices::TWinMenuServices(TFormController* AController, RefPtr<TMenuTheme> ATheme)
    : Controller(AController), Theme(std::move(ATheme)) {
  MenuBar = New<TKvMenu>();
  // MeasureBarItem and DrawBarItem read Theme without a test, so they are bound only when there is
  // one. Otherwise Windows draws the bar. The sub-menus don't get OwnerDraw and keep the system
  // look either way.
  if (Theme) {
    MenuBar->OnMeasureItem = BindMethod<&TWinMenuServices::MeasureBarItem>(this);
    MenuBar->OnDrawItem = BindMethod<&TWinMenuServices::DrawBarItem>(this);
    MenuBar->OwnerDraw = true;
  }
}

void TWinMenuServices::AfterConstruction() {
  inherited::AfterConstruction();
  if (BarShown()) AttachMainMenu(Controller, MenuBar.Get());
}

void TWinMenuServices::Dispose() {
  // The main items hold items of the bar: they go first.
  ReleaseMainItems();
  if (MenuBar) {
    // The window lets go of the bar first. The events are cleared because they are bound to this
    // object, and the bar may outlive it through another reference.
    DetachMainMenu(MenuBar.Get());
    MenuBar->OnMeasureItem = {};
    MenuBar->OnDrawItem = {};
  }
  MenuBar.Reset();
  PopupMenu.Reset();
  Theme.Reset();
  inherited::Dispose();
}

// An empty bar would still take a line of the window: the bar is there once it has items.
bool TWinMenuServices::BarShown() const { return !MenuBarHidden && !MainItems.empty(); }

TMainMenuItem* TWinMenuServices::CreateMainMenuItem(const std::u16string& Caption, TMenuDesc* SubDesc) {
  RefPtr<TWinMainMenuItem> M = New<TWinMainMenuItem>();
  // AddItem's reference belongs to the bar and no second one is taken here;
  // TWinMainMenuItem::Dispose gives it up.
  M->NativeItem = MenuBar->AddItem();
  M->NativeItem->OnClick = BindMethod<&TWinMainMenuItem::NativeClick>(M.Get());
  M->Caption = Caption;
  if (M->NativeItem->Caption != Caption) M->NativeItem->SetCaption(Caption);
  M->SubDesc = RefPtr<TMenuDesc>(SubDesc);
  // M is empty after the move into AppendMainItem, so the plain pointer is taken before it.
  TWinMainMenuItem* Raw = M.Get();
  AppendMainItem(std::move(M));
  Raw->UpdateSubMenu();
  MainItemsChanged();
  return Raw;
}

void TWinMenuServices::ShowPopup(int32_t X, int32_t Y, TMenuDesc* Desc) {
  if (!Desc) return;
  // A shell description has its own menu object, which is shown directly and not filled from the
  // entries.
  if (Desc->Name == ShellMenuDescName) {
    if (auto* Explorer = dynamic_cast<TKvMenu*>(Desc->ShellMenu.Get())) ShowPopupMenu(Explorer, X, Y, false);
    return;
  }
  PopupMenu = New<TKvMenu>();
  FillMenu(this, PopupMenu.Get(), Desc);
  // A click handler may call ShowPopup again and replace PopupMenu, so this call holds the menu it
  // shows.
  RefPtr<TKvMenu> Shown = PopupMenu;
  ShowPopupMenu(Shown.Get(), X, Y, false);
}

// The client area shrinks or grows by the height of the bar: if it goes from 600 to 580 pixels
// when a bar of 20 appears, OnMenuBarResize is called. The height is measured only when there is a
// handler to tell.
void TWinMenuServices::RecreateMenuBar() {
  const int32_t Before = OnMenuBarResize ? ClientHeight(Controller) : 0;
  DetachMainMenu(MenuBar.Get());
  if (BarShown()) AttachMainMenu(Controller, MenuBar.Get());
  if (OnMenuBarResize && ClientHeight(Controller) != Before) OnMenuBarResize(this);
}

// The position of the item in its menu is the index of its entry in Desc, as FillMenu arranged.
// Items with a sub-menu are ignored. The description is held during Select, whose handler may
// replace it.
void TWinMenuServices::ItemClicked(TRefObject* Sender) {
  auto* Item = dynamic_cast<TKvMenuItem*>(Sender);
  if (!Item || Item->SubMenu || !Item->Owner || !Item->Owner->Desc) return;
  RefPtr<TMenuDesc> Desc(Item->Owner->Desc);
  Desc->Select(Item->Owner->IndexOf(Item));
}

// No device context comes with the measuring, so that of the screen is used. The old font is
// selected back before the new one is deleted, because a font must not be deleted while selected.
// The height is that of a standard menu bar.
void TWinMenuServices::MeasureBarItem(TKvMenuItem* Item, int32_t& Width, int32_t& Height) {
  const std::u16string Text = WithoutAmpersands(Item->Caption);
  HDC Screen = GetDC(nullptr);
  HFONT Font = CreateFontFromParams(Theme->Font);
  HGDIOBJ Old = SelectObject(Screen, Font);
  int32_t Left = 0, Right = 0;
  Width = GetTextExtentEx(Screen, Text, 1, Length(Text), Left, Right);
  SelectObject(Screen, Old);
  DeleteObject(Font);
  ReleaseDC(nullptr, Screen);
  Height = GetSystemMetrics(SM_CYMENU);
}

void TWinMenuServices::DrawBarItem(TKvMenuItem* Item, HDC DC, RECT& Rect, bool Selected) {
  // A copy, so that the colour chosen below doesn't change the theme.
  TFontParams Font = Theme->Font;
  Font.Transparent = true;
  // The part that gets BackColor. For a selected item it starts at the right edge of Rect, so it
  // is empty unless the last item has stretched it to the end of the bar.
  RECT Rest = Rect;
  // The last item paints the bar's background to its right end.
  if (IsLastShown(MenuBar.Get(), Item)) Rest.right = (1 << 30) - 1;
  // Tested before Selected, so a disabled item is never highlighted.
  if (Item->Flags & mif_Disabled) {
    Font.Color = Theme->DisabledTextColor;
  } else if (Selected) {
    Font.Color = Theme->HighlightTextColor;
    FillRectWith(DC, Rect, Theme->HighlightColor);
    Rest.left = Rect.right;
  }
  FillRectWith(DC, Rest, Theme->BackColor);
  const std::u16string Text = WithoutAmpersands(Item->Caption);
  HFONT F = CreateFontFromParams(Font);
  HGDIOBJ Old = SelectObject(DC, F);
  TRunMeasure M;
  MeasureTextRun(M, DC, Text, 1, Length(Text));
  ApplyFontColors(DC, Font);
  // Centred: from 10 to 70 with a text 40 wide, X is 10 + (60 - 40) / 2 = 20. A text wider than
  // the item starts left of it and is cut by ETO_CLIPPED.
  const int32_t X = Rect.left + (Rect.right - Rect.left - M.Width) / 2;
  const int32_t Y = Rect.top + (Rect.bottom - Rect.top - M.Height) / 2;
  ExtTextOutW(DC, X, Y, ETO_CLIPPED, &Rect, AsWide(Text), UINT(Text.size()), nullptr);
  SelectObject(DC, Old);
  DeleteObject(F);
}

// ---------------------------------------------------------------------------------------------
// TWinMainMenuItem

void TWinMainMenuItem::Dispose() {
  if (NativeItem) {
    // Both events are bound to this object, and the native item or its sub-menu may be held
    // elsewhere, so they are cleared before the release. Releasing the last reference also takes
    // the item out of the bar.
    NativeItem->OnClick = {};
    if (NativeItem->SubMenu) NativeItem->SubMenu->OnPopup = {};
    Release(std::exchange(NativeItem, nullptr));
  }
  inherited::Dispose();
}

void TWinMainMenuItem::NativeClick(TRefObject*) {
  if (OnClick) OnClick(this);
}

void TWinMainMenuItem::Update() {
  if (!NativeItem) return;
  if (NativeItem->Caption != Caption) NativeItem->SetCaption(Caption);
  // Replaces only these two flags and keeps the others: a checked, hidden item (4 + 8 = 12) that
  // is now shown but disabled becomes 4 + 16 = 20.
  uint8_t Flags = uint8_t(NativeItem->Flags & ~(mif_Disabled | mif_Hidden));
  if (Disabled) Flags |= mif_Disabled;
  if (Hidden) Flags |= mif_Hidden;
  if (Flags != NativeItem->Flags) NativeItem->SetFlags(Flags);
}

// Without entries the item loses its sub-menu and acts as a plain command. A new sub-menu is
// filled at once; an existing one is only marked in PendingFill, and SubMenuPopup fills it when it
// next opens.
void TWinMainMenuItem::UpdateSubMenu() {
  if (!NativeItem) return;
  if (!SubDesc || SubDesc->Count == 0) {
    if (NativeItem->SubMenu) NativeItem->SetSubMenu(nullptr);
    return;
  }
  PendingFill = NativeItem->SubMenu != nullptr;
  if (PendingFill) return;
  RefPtr<TKvMenu> Sub = New<TKvMenu>();
  Sub->OnPopup = BindMethod<&TWinMainMenuItem::SubMenuPopup>(this);
  if (auto* S = dynamic_cast<TWinMenuServices*>(Services)) FillMenu(S, Sub.Get(), SubDesc.Get());
  // Set after the fill, so the bar hears of one change and not of every entry.
  NativeItem->SetSubMenu(std::move(Sub));
}

void TWinMainMenuItem::SubMenuPopup(TRefObject*) {
  RefPtr<TWinMainMenuItem> Hold(this);
  // OnPopup goes first, so a handler that changes the description and calls UpdateSubMenu gets its
  // entries into this opening. HandleMessage rebuilds the native menu right after this method
  // returns.
  if (OnPopup) OnPopup(this);
  if (!std::exchange(PendingFill, false) || !NativeItem || !NativeItem->SubMenu || !SubDesc) return;
  if (auto* S = dynamic_cast<TWinMenuServices*>(Services)) FillMenu(S, NativeItem->SubMenu.Get(), SubDesc.Get());
}

// ---------------------------------------------------------------------------------------------
// The factories

RefPtr<TMenuServices> CreateWinMenuServices(void* Window, TFrameControl* Control) {
  TKvForm* Form = FindFormByHandle(Window);
  if (!Form || !Form->Controller) return nullptr;
  RefPtr<TMenuTheme> Theme;
  // An unthemed control leaves Theme null, and the bar is then drawn by Windows.
  const TControlMenuStyle Style = ControlMenuStyle(Control);
  if (Style.Themed) {
    Theme = New<TMenuTheme>();
    Theme->Font = Style.Font;
    Theme->BackColor = Style.Font.BkColor;
    Theme->HighlightTextColor = SysColor(COLOR_HIGHLIGHTTEXT);
    Theme->HighlightColor = SysColor(COLOR_MENUHILIGHT);
    Theme->DisabledTextColor = Style.DisabledTextColor;
  }
  return New<TWinMenuServices>(Form->Controller.Get(), std::move(Theme));
}

RefPtr<TMenuDesc> CreateWinShellMenuDesc(const std::u16string& Folder, std::span<const std::u16string> Names,
                                         int32_t MaxCount) {
  std::u16string Joined;
  // A negative MaxCount counts as 0. The limit is applied before empty names are skipped: for "",
  // "a" and "b" with MaxCount 2 the result is "a".
  const size_t N = std::min<size_t>(Names.size(), size_t(std::max(MaxCount, 0)));
  for (size_t I = 0; I < N; ++I) {
    if (Names[I].empty()) continue;
    if (!Joined.empty()) Joined += u';';
    Joined += Names[I];
  }
  if (Joined.empty()) return nullptr;
  RefPtr<TKvExplorerMenu> Menu = New<TKvExplorerMenu>(nullptr, Folder, Joined);
  if (!Menu->ShellMenu) return nullptr;
  RefPtr<TMenuDesc> D = New<TMenuDesc>(ShellMenuDescName);
  D->ShellMenu = std::move(Menu);
  D->AddSeparator();  // so that it is not empty
  return D;
}

void Initialize_winMenuServices() {
  if (Initialized) return;
  Initialized = true;
  // The modules used here start first; winMenu2 registers a finalizer of its own, so the one below
  // only clears the two factories.
  Initialize_winMenu2();
  Initialize_winExplorerMenu();
  CreateMenuServices = &CreateWinMenuServices;
  CreateShellMenuDesc = &CreateWinShellMenuDesc;
  RegisterModuleFinalizer(&Finalize_winMenuServices);
}

void Finalize_winMenuServices() {
  if (!Initialized) return;
  Initialized = false;
  CreateMenuServices = nullptr;
  CreateShellMenuDesc = nullptr;
}

}  // namespace app
