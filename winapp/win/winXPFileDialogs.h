// The classic file dialogs (GetOpenFileNameW, GetSaveFileNameW) and folder browser
// (SHBrowseForFolderW) for systems before Windows Vista, with an open dialog that previews the
// selected picture and tells its size.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/SysObj.h"
#include "foundation/kvStrings.h"
#include "foundation/win/WinApi.h"

#include <commdlg.h>
#include "winapp/win/winCommonControls.h"
#include "winapp/win/winWndAPI.h"

namespace app {

// The dialogs' option set turned into OFN_ flags; bits without a counterpart are dropped.
uint32_t MapClassicOptions(uint32_t Options);

using TClassicDialogApi = BOOL(WINAPI*)(LPOPENFILENAMEW);

// Runs Api (GetOpenFileNameW or GetSaveFileNameW). On confirmation Results holds the chosen
// names and FileName the first. FileTitle, when given, receives the chosen file's title.
bool RunClassicFileDialog(HWND OwnerWindow, uint32_t Options, const std::u16string& Filter, int32_t FilterIndex,
                          std::u16string* FileTitle, const std::u16string& InitialDir,
                          const std::u16string& DefaultExt, TClassicDialogApi Api, bool Picture,
                          TStringList* Results, std::u16string& FileName);

// The folder browser starting at InitialFolder (its first 259 characters); Folder is the chosen
// folder, empty when none was chosen.
bool BrowseForFolder(HWND OwnerWindow, const std::u16string& InitialFolder, std::u16string& Folder);

// The object behind a classic dialog's hook: it subclasses the dialog's child window and turns
// its notifications into virtual calls.
class TXPFileDialog : public TRefObject {
  using inherited = TRefObject;

public:
  HWND OwnerWindow = nullptr;
  HWND Window = nullptr;  // the child dialog
  WNDPROC OldWndProc = nullptr;

  explicit TXPFileDialog(HWND AOwnerWindow) : OwnerWindow(AOwnerWindow) {}

  virtual void SelectionChanged() {}
  virtual void FolderChanged() {}
  virtual void InitDone() {}
  virtual void Destroying() {}
  virtual void WindowProc(TWndMessage& Message);

  // Subclasses the child dialog Child.
  void Bind(HWND Child);
  // The file selected in the dialog (at most 260 characters); empty without a window.
  std::u16string GetCurrentFile();

protected:
  void Dispose() override;

private:
  LRESULT HookedProc(TWndMessage& Message);
};

class TXPOpenPictureDialog : public TXPFileDialog {
  using inherited = TXPFileDialog;

public:
  RefPtr<TWinPanel> Panel;
  RefPtr<TWinLabel> SizeLabel;
  RefPtr<TImagePanel> Preview;
  std::u16string LastFile;

  using TXPFileDialog::TXPFileDialog;
  void InitDone() override;
  void SelectionChanged() override;
  void Destroying() override;
  void WindowProc(TWndMessage& Message) override;

protected:
  void Dispose() override;
};

// The text the preview shows for a picture of Width x Height: "(640x480)".
std::u16string PictureSizeText(int32_t Width, int32_t Height);

// The classic dialogs' hook procedure: binds the waiting hook object at WM_INITDIALOG.
UINT_PTR CALLBACK ClassicDialogHook(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);

}  // namespace app
