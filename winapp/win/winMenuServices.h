// The menu services of a Win32 form window: popups are native popup menus, the menu bar is the
// window's native menu, drawn in the colours and font of the window's drawn controls when their
// style asks for it. A ":shell" description shows the Explorer context menu.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "imaging/kvFColor.h"
#include "winapp/kvMenuServices.h"
#include "winapp/win/winExplorerMenu.h"
#include "winapp/win/winMenu2.h"

namespace app {

class TMenuTheme : public TRefObject {
  using inherited = TRefObject;

public:
  TFontParams Font;
  TFColor BackColor;
  TFColor HighlightTextColor;
  TFColor HighlightColor;
  TFColor DisabledTextColor;
};

class TWinMenuServices : public TMenuServices {
  using inherited = TMenuServices;

public:
  TFormController* Controller = nullptr;  // the window's controller
  RefPtr<TMenuTheme> Theme;               // null: the system draws the bar
  RefPtr<TKvMenu> MenuBar;
  RefPtr<TKvMenu> PopupMenu;              // the last popup

  TWinMenuServices(TFormController* AController, RefPtr<TMenuTheme> ATheme);
  void AfterConstruction() override;

  TMainMenuItem* CreateMainMenuItem(const std::u16string& Caption, TMenuDesc* SubDesc) override;
  void ShowPopup(int32_t X, int32_t Y, TMenuDesc* Desc) override;
  void RecreateMenuBar() override;

  // Calls Select on the description the clicked item's menu was filled from.
  void ItemClicked(TRefObject* Sender);
  void MeasureBarItem(TKvMenuItem* Item, int32_t& Width, int32_t& Height);
  void DrawBarItem(TKvMenuItem* Item, HDC DC, RECT& Rect, bool Selected);

protected:
  void Dispose() override;

private:
  bool BarShown() const;
};

class TWinMainMenuItem : public TMainMenuItem {
  using inherited = TMainMenuItem;

public:
  TKvMenuItem* NativeItem = nullptr;  // its item of the bar; released with this item
  bool PendingFill = false;

  void Update() override;
  void UpdateSubMenu() override;

  void NativeClick(TRefObject* Sender);
  void SubMenuPopup(TRefObject* Sender);

protected:
  void Dispose() override;
};

// Fills Menu from Desc, reusing the items it has.
void FillMenu(TWinMenuServices* Services, TKvMenu* Menu, TMenuDesc* Desc);

// The Win32 factories behind CreateMenuServices and CreateShellMenuDesc.
RefPtr<TMenuServices> CreateWinMenuServices(void* Window, TFrameControl* Control);
RefPtr<TMenuDesc> CreateWinShellMenuDesc(const std::u16string& Folder, std::span<const std::u16string> Names,
                                         int32_t MaxCount);

void Initialize_winMenuServices();
void Finalize_winMenuServices();

}  // namespace app
