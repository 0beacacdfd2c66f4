// The native open, save and folder dialogs: the COM dialogs from Windows Vista on, the classic
// ones before. A dialog object is made for one request; running it raises NativeModalDepth for
// as long as the dialog's own message loop runs, and the current folder is the same afterwards.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/SysObj.h"
#include "foundation/kvStrings.h"
#include "foundation/win/WinApi.h"

namespace app {

// The dialogs' option set.
inline constexpr uint32_t do_ReadOnly = 1u << 0;
inline constexpr uint32_t do_OverwritePrompt = 1u << 1;
inline constexpr uint32_t do_HideReadOnly = 1u << 2;
inline constexpr uint32_t do_NoChangeDir = 1u << 3;
inline constexpr uint32_t do_ShowHelp = 1u << 4;
inline constexpr uint32_t do_NoValidate = 1u << 5;
inline constexpr uint32_t do_AllowMultiSelect = 1u << 6;
inline constexpr uint32_t do_ExtensionDifferent = 1u << 7;
inline constexpr uint32_t do_PathMustExist = 1u << 8;
inline constexpr uint32_t do_FileMustExist = 1u << 9;
inline constexpr uint32_t do_CreatePrompt = 1u << 10;
inline constexpr uint32_t do_ShareAware = 1u << 11;
inline constexpr uint32_t do_NoReadOnlyReturn = 1u << 12;
inline constexpr uint32_t do_NoTestFileCreate = 1u << 13;
inline constexpr uint32_t do_NoNetworkButton = 1u << 14;
inline constexpr uint32_t do_NoLongNames = 1u << 15;
inline constexpr uint32_t do_NoDereferenceLinks = 1u << 16;
inline constexpr uint32_t do_EnableIncludeNotify = 1u << 17;
inline constexpr uint32_t do_EnableSizing = 1u << 18;
inline constexpr uint32_t do_DontAddToRecent = 1u << 19;
inline constexpr uint32_t do_ForceShowHidden = 1u << 20;

class TCommonDialog : public TRefObject {
  using inherited = TRefObject;

public:
  HWND OwnerWindow = nullptr;

  // A null owner makes the application's utility window the owner.
  explicit TCommonDialog(HWND AOwnerWindow);

  // Whether the user confirmed.
  virtual bool Execute() = 0;
  // Execute with NativeModalDepth raised.
  bool Run();
};

class TSaveDialog : public TCommonDialog {
  using inherited = TCommonDialog;

public:
  uint32_t Options = do_HideReadOnly | do_EnableSizing;
  std::u16string InitialDir;
  std::u16string FileName;  // the first of Files after a confirmed run
  std::u16string DefaultExt;
  int32_t FilterIndex = 0;
  std::u16string Filter;
  RefPtr<TStringList> Files;

  explicit TSaveDialog(HWND AOwnerWindow);
  bool Execute() override;

protected:
  void Dispose() override;
};

class TOpenDialog : public TSaveDialog {
  using inherited = TSaveDialog;

public:
  bool Picture = false;  // a preview of the selected picture
  bool Folder = false;   // choose a folder instead of files

  using TSaveDialog::TSaveDialog;
  bool Execute() override;
};

}  // namespace app
