// Menus described without knowing how they will be shown: TMenuDesc lists item records with
// optional sub-menus and announces a choice as event 13; TMenuServices, one per window, turns
// descriptions into the window's menu bar and into popup menus, shown after the current event
// through the application queue.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "foundation/SysObj.h"
#include "foundation/kvByteString.h"
#include "winapp/kvApplication.h"
#include "winapp/kvEvents.h"
#include "winapp/kvInputTypes.h"
#include "winapp/kvToolkitHooks.h"

namespace app {

class TMenuDesc;
class TMenuServices;

// Events of a description.
inline constexpr int32_t md_Disposing = 0;
inline constexpr int32_t md_Chosen = 13;  // data: the description; GetSelectedId tells the command

// ItemFlags of a record.
inline constexpr uint8_t mdf_Radio = 1;
inline constexpr uint8_t mdf_Checked = 2;

// The name of descriptions that carry the shell's context menu instead of items.
inline constexpr const char16_t* ShellMenuDescName = u":shell";

struct TMenuItemDesc {
  std::u16string Caption;  // "-" is a separator
  TByteString Text;        // UTF-8 text given to AddItem
  int32_t CommandId = 0;
  bool Disabled = false;
  TShortCut Shortcut;
  uint8_t ItemFlags = 0;
  RefPtr<TMenuDesc> SubMenu;
};

class TMenuDesc : public TEvents {
  using inherited = TEvents;

public:
  std::vector<TMenuItemDesc> Items;  // its size is the capacity: 16, then doubled
  int32_t Count = 0;
  int32_t SelectedIndex = -1;  // the item being announced; -1 outside a selection
  std::u16string Name;
  int32_t DefaultIndex = -1;   // the item shown as default; -1 none
  RefPtr<TRefObject> ShellMenu;  // the Explorer menu of a ":shell" description

  explicit TMenuDesc(const std::u16string& AName);

  void AddItem(const std::u16string& Caption, const TByteString& Text, bool Enabled);
  void AddCommand(const std::u16string& Caption, int32_t CommandId, bool Enabled);
  void AddSeparator() { AddItem(u"-", TByteString(), true); }
  // Releases every sub-menu and empties the list.
  void Clear();
  // A copy of Other's records, sub-menus copied deeply.
  void Assign(TMenuDesc* Other);
  // The chosen command during event 13, else -1.
  int32_t GetSelectedId();
  // Announces item Index (event 13) and restores the selection afterwards.
  void Select(int32_t Index);
  // Handler hears event 13 as Tag, from the sub-menus too when Recursive.
  void SubscribeCommands(TEventHandler* Handler, bool Recursive, int32_t Tag);

protected:
  void Dispose() override;

private:
  TMenuItemDesc& Append();
};

class TMainMenuItem : public TRefObject {
  using inherited = TRefObject;

public:
  TMenuServices* Services = nullptr;  // cleared when the services let the item go
  int32_t Index = 0;                  // its place in Services->MainItems
  std::u16string Caption;
  RefPtr<TMenuDesc> SubDesc;          // its drop-down
  bool Disabled = false;
  bool Hidden = false;
  TNotifyEvent OnPopup;
  TNotifyEvent OnClick;

  void SetCaption(const std::u16string& Value);
  virtual void Update() = 0;
  virtual void UpdateSubMenu() = 0;

protected:
  void Dispose() override;
};

// A popup waiting in the application queue.
class TPopupData : public TRefObject {
  using inherited = TRefObject;

public:
  TMenuServices* Services = nullptr;
  int32_t X = 0;
  int32_t Y = 0;
  RefPtr<TMenuDesc> Desc;

protected:
  void Dispose() override;
};

class TMenuServices : public TEventHandler {
  using inherited = TEventHandler;

public:
  // Each holds one reference that belongs to the services; release an item to remove it.
  std::vector<TMainMenuItem*> MainItems;
  int32_t PopupEventId = 0;  // 0 until the first popup
  TPopupData* PendingPopup = nullptr;
  int32_t UpdateLock = 0;
  bool Pending = false;
  bool MenuBarHidden = false;
  uint8_t Option = 0;  // kept for the caller; the services do not read it
  TNotifyEvent OnMenuBarResize;  // attaching the bar changed the window's client height

  int32_t MainItemCount() const { return int32_t(MainItems.size()); }

  // A new item at the end of the menu bar with SubDesc as its drop-down (may be null).
  virtual TMainMenuItem* CreateMainMenuItem(const std::u16string& Caption, TMenuDesc* SubDesc) = 0;
  virtual void ShowPopup(int32_t X, int32_t Y, TMenuDesc* Desc) = 0;
  virtual void SetOption(uint8_t Value) { Option = Value; }
  virtual void RecreateMenuBar() {}
  virtual bool IsPopupPending() { return PendingPopup != nullptr; }

  // Shows Desc at the screen point after the current event; the services hold the reference
  // they are given until the popup has been shown. Nothing for a null or empty description.
  void Popup(int32_t X, int32_t Y, RefPtr<TMenuDesc> Desc);
  void RemoveMainItem(int32_t Index);
  void MainItemsChanged();
  void BeginUpdate() { ++UpdateLock; }
  void EndUpdate();

protected:
  void Dispose() override;
  // Appends Item (taking over its reference) and numbers it.
  void AppendMainItem(RefPtr<TMainMenuItem> Item);
  // Lets every main item go, last first, without rebuilding the bar.
  void ReleaseMainItems();

private:
  void PopupHandler(TRefObject* Sender, int32_t Id, TRefObject* Param);
};

// The services of the form whose native window is Window (its menu-bar look asked of Control's
// style); null without such a form or before the platform installs it.
using TCreateMenuServicesProc = RefPtr<TMenuServices> (*)(void* Window, TFrameControl* Control);
// A ":shell" description for files of Folder (the first MaxCount of Names); null when the shell
// gives no menu or before the platform installs it.
using TCreateShellMenuDescProc = RefPtr<TMenuDesc> (*)(const std::u16string& Folder,
                                                      std::span<const std::u16string> Names, int32_t MaxCount);
extern constinit TCreateMenuServicesProc CreateMenuServices;
extern constinit TCreateShellMenuDescProc CreateShellMenuDesc;

}  // namespace app
