// A menu whose content is the shell's context menu for a set of files in one folder (what
// Explorer shows on a right click). Its command ids come from a range reserved above the
// program's own ids while the menu is filled.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/win/ComPtr.h"
#include "foundation/win/WinApi.h"
#include "winapp/win/winMenu2.h"

#include <shlobj.h>

namespace app {

// The last command id the shell may give: the top of the 16-bit command range.
inline constexpr int32_t ShellMenuLastId = 0xFFFF;

class TShellMenu : public TRefObject {
  using inherited = TRefObject;

public:
  HWND Window = nullptr;  // the owner window of commands the shell runs
  ComPtr<IContextMenu> Menu;
  ComPtr<IContextMenu2> Menu2;
  ComPtr<IContextMenu3> Menu3;

protected:
  void Dispose() override;
};

// The shell's context menu of Count items of Folder, upgraded to the highest version offered;
// null when the folder gives none.
RefPtr<TShellMenu> GetShellContextMenu(HWND Window, IShellFolder* Folder, LPCITEMIDLIST* Items, UINT Count);

class TKvExplorerMenu : public TKvMenu {
  using inherited = TKvMenu;

public:
  ComPtr<IShellFolder> FolderObject;  // the folder of the files, held while the menu lives
  RefPtr<TShellMenu> ShellMenu;       // null when the files gave no menu
  int32_t FirstId = 0;                // the command ids of the shell's items; 0 when none
  int32_t LastId = 0;

  // Names: file names in Folder separated by ";"; names that do not parse are skipped.
  TKvExplorerMenu(HWND Owner, const std::u16string& Folder, const std::u16string& Names);

  void Rebuild() override;
  bool FindItemById(int32_t Id, TKvMenuItem*& Item) override;
  void HandleMessage(HWND Window, TMessageRec& Message, bool& Handled) override;

  // Runs the shell's command at Offset from FirstId; whether it ran.
  bool InvokeShellCommand(int32_t Offset);

protected:
  void Dispose() override;

private:
  bool IsShellSubMenu(HMENU Menu) const;
};

void Initialize_winExplorerMenu();
void Finalize_winExplorerMenu();

}  // namespace app
