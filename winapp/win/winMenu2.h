// Win32 menus as objects: TKvMenu holds TKvMenuItem objects (caption, shortcut text, flags,
// sub-menu, picture, command id), and window-binding objects connect a menu tree to a window:
// TKvMainMenuHelper for the menu bar of a form window, TKvPopupMenuHelper for a popup shown with
// TrackPopupMenuEx through a hidden window. Native menus are rebuilt from the objects whenever
// a menu opens, so the objects may change freely while closed.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/SysObj.h"
#include "foundation/kvLists.h"
#include "imaging/FastDIB.h"
#include "imaging/kvImage.h"
#include "winapp/kvApplication.h"
#include "winapp/kvForms.h"
#include "winapp/kvInputTypes.h"
#include "foundation/win/WinApi.h"
#include "winapp/win/winHooks.h"
#include "winapp/win/winWndAPI.h"

namespace app {

class TKvMenu;
class TKvMenuItem;
class TKvMenuHelper;
class TMenuDesc;

// Item flags.
inline constexpr uint8_t mif_Default = 1;
inline constexpr uint8_t mif_Radio = 2;
inline constexpr uint8_t mif_Checked = 4;
inline constexpr uint8_t mif_Hidden = 8;  // kept in Items, left out of the native menu
inline constexpr uint8_t mif_Disabled = 16;

// Kinds of TKvMenu::ItemChanged.
inline constexpr int32_t mic_Deleted = 0;
inline constexpr int32_t mic_Changed = 1;
inline constexpr int32_t mic_Inserted = 2;

// Command ids: one process-wide set, id 0 never given. A 16-bit id is the first free one.
uint16_t AllocMenuId();
void FreeMenuId(int32_t Id);
void ReserveMenuIds(int32_t First, int32_t Last);
void FreeMenuIds(int32_t First, int32_t Last);
// The highest id in use (0 when only id 0 is).
int32_t HighestMenuId();

using TMenuDrawItemEvent = Method<void(TKvMenuItem* Item, HDC DC, RECT& Rect, bool Selected)>;
using TMenuMeasureItemEvent = Method<void(TKvMenuItem* Item, int32_t& Width, int32_t& Height)>;

class TKvMenuItem : public TRefObject {
  using inherited = TRefObject;

public:
  uint8_t Flags = 0;
  TKvMenu* Owner = nullptr;  // the menu holding the item
  RefPtr<TKvMenu> SubMenu;
  std::u16string Caption;  // "-" makes a separator
  std::u16string DisplayText;
  RefPtr<TImage> Image;
  RefPtr<TFastDIB> Bitmap;  // 32-bit premultiplied copy of Image, made on first use
  uint16_t Id = 0;
  TNotifyEvent OnClick;
  TShortCut Shortcut;
  MENUITEMINFOW ItemInfo = {};

  TKvMenuItem();

  virtual void Changed();
  virtual void Click();

  void SetCaption(const std::u16string& Value);
  void SetFlags(uint8_t Value);
  void SetSubMenu(RefPtr<TKvMenu> Value);
  void SetShortcut(const TShortCut& Value);
  void SetImage(RefPtr<TImage> Value);
  // Leaves the previous owner first.
  void SetOwner(TKvMenu* Menu);

  // Fills ItemInfo for the native menu; false for a hidden item.
  bool PrepareItemInfo();
  // The picture for the native menu (HBMMENU_CALLBACK before Windows Vista).
  HBITMAP GetItemBitmap();

protected:
  void Dispose() override;
};

class TKvMenu : public TRefObject {
  using inherited = TRefObject;

public:
  HMENU Handle = nullptr;      // null while the menu is not shown
  RefPtr<TList> Items;         // each item's one reference belongs to the menu
  TKvMenuHelper* Binder = nullptr;  // of the tree while attached; the top menu's holds a reference
  TMenuDesc* Desc = nullptr;   // the description the menu was filled from; not owned
  TNotifyEvent OnPopup;
  bool OwnerDraw = false;
  TMenuDrawItemEvent OnDrawItem;
  TMenuMeasureItemEvent OnMeasureItem;
  int32_t UpdateLock = 0;
  bool Pending = false;
  bool FMenuFlag = false;

  TKvMenu();

  virtual void Rebuild();
  virtual bool FindItemById(int32_t Id, TKvMenuItem*& Item);
  virtual void HandleMessage(HWND Window, TMessageRec& Message, bool& Handled);
  virtual void DoPopup();
  virtual void ItemChanged(TKvMenuItem* Item, int32_t Kind);
  virtual bool GetMenuFlag() { return FMenuFlag; }
  virtual void SetMenuFlag(bool Value);

  TKvMenuItem* InsertItem(int32_t Index);
  TKvMenuItem* AddItem() { return InsertItem(Count()); }
  // Takes the item out of Items without releasing it.
  void DeleteItem(int32_t Index);
  void RemoveItem(TKvMenuItem* Item);
  TKvMenuItem* GetItem(int32_t Index);
  int32_t Count() const { return Items->Count; }
  int32_t IndexOf(const TKvMenuItem* Item) const { return Items->IndexOf(Item); }
  void MenuChanged();

protected:
  void Dispose() override;
};

// Clears Handle of Menu and of every menu below it.
void ReleaseHandles(TKvMenu* Menu);
// Sets Binder on Menu and on every menu below it that has none.
void SetBinder(TKvMenu* Menu, TKvMenuHelper* Binder);
// Clears Binder wherever it is that binder.
void ClearBinder(TKvMenu* Menu, TKvMenuHelper* Binder);

class TKvMenuHelper : public TRefObject {
  using inherited = TRefObject;

public:
  TKvMenu* Menu = nullptr;  // the top menu bound

  virtual HMENU CreateHandle() = 0;
  virtual void MenuOpening(TKvMenu* AMenu) { AMenu->Rebuild(); }
  virtual void ItemChanged(TKvMenu*, TKvMenuItem*, int32_t) {}
  virtual void MenuChanged(TKvMenu*) {}
};

class TKvPopupMenuHelper : public TKvMenuHelper {
  using inherited = TKvMenuHelper;

public:
  HWND Window = nullptr;  // hidden, of class "PopupMenuCallbackHelper"
  WNDPROC OldWndProc = nullptr;
  bool KeyboardOpened = false;

  explicit TKvPopupMenuHelper(bool AKeyboardOpened);
  HMENU CreateHandle() override { return CreatePopupMenu(); }
  void MenuOpening(TKvMenu* AMenu) override;

protected:
  void Dispose() override;

private:
  LRESULT WindowProc(TWndMessage& Message);
};

class TKvMainMenuHelper : public TKvMenuHelper {
  using inherited = TKvMenuHelper;

public:
  HWND Window = nullptr;  // the form window
  TFormController* Controller = nullptr;

  HMENU CreateHandle() override { return CreateMenu(); }
  void ItemChanged(TKvMenu* AMenu, TKvMenuItem* Item, int32_t Kind) override;
  void MenuChanged(TKvMenu* AMenu) override;

  void WindowHook(HWND WindowHandle, TMessageRec* Msg, bool* Handled);

protected:
  void Dispose() override;
};

// Shows Menu at the screen point and answers the chosen item (after its Click), or null.
TKvMenuItem* ShowPopupMenu(TKvMenu* Menu, int32_t X, int32_t Y, bool KeyboardOpened);
// Runs the popup of Binder's hidden window; the chosen item or null.
TKvMenuItem* TrackPopup(TKvPopupMenuHelper* Binder, int32_t X, int32_t Y, TKvMenu* Menu);
// Makes Menu the menu bar of the controller's window.
void AttachMainMenu(TFormController* Controller, TKvMenu* Menu);
void DetachMainMenu(TKvMenu* Menu);

void Initialize_winMenu2();
void Finalize_winMenu2();

}  // namespace app
