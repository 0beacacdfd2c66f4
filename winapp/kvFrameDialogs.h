// How the drawn user interface asks for files and folders: three small parameter objects made
// through factory hooks, which the platform fills with native dialogs. Each is made for one
// request, run, read and released by its caller.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/SysObj.h"
#include "foundation/kvStrings.h"
#include "winapp/kvToolkitHooks.h"

namespace app {

class TFrameFormOpenDialog : public TRefObject {
  using inherited = TRefObject;

public:
  TFormServices* Owner = nullptr;    // the form services that asked; may be null
  TFrameControl* Control = nullptr;  // the drawn control the dialog belongs to
  RefPtr<TStringList> Files;         // the chosen files
  uint32_t Options = 0;              // bit 0: several files may be chosen
  std::u16string FileName;
  std::u16string InitialDir;
  std::u16string Filter;  // "Images|*.png;*.jpg|All Files|*.*"
  int32_t FilterIndex = 0;  // 1-based

  TFrameFormOpenDialog(TFormServices* AOwner, TFrameControl* AControl);

  virtual bool Execute(TFrameControl* AControl) = 0;
  // True when the user chose at least one file; FileName is the first one (empty otherwise).
  bool Run();

protected:
  void Dispose() override;
};

class TFrameFormSaveDialog : public TRefObject {
  using inherited = TRefObject;

public:
  TFormServices* Owner = nullptr;
  TFrameControl* Control = nullptr;
  std::u16string FileName;
  uint32_t Options = 0;  // bit 0: ask before overwriting a file
  std::u16string Filter;
  int32_t FilterIndex = 0;
  std::u16string InitialDir;
  std::u16string DefaultExt;

  TFrameFormSaveDialog(TFormServices* AOwner, TFrameControl* AControl) : Owner(AOwner), Control(AControl) {}

  virtual bool Execute(TFrameControl* AControl) = 0;
};

class TFrameFormFolderDialog : public TRefObject {
  using inherited = TRefObject;

public:
  TFormServices* Owner = nullptr;
  TFrameControl* Control = nullptr;
  std::u16string Folder;

  TFrameFormFolderDialog(TFormServices* AOwner, TFrameControl* AControl) : Owner(AOwner), Control(AControl) {}

  virtual bool Execute(TFrameControl* AControl) = 0;
};

// Each makes a dialog for the form services (its Owner; its Control is the services' root);
// null until the platform installs them.
using TCreateOpenDialogProc = RefPtr<TFrameFormOpenDialog> (*)(TFormServices* Services);
using TCreateSaveDialogProc = RefPtr<TFrameFormSaveDialog> (*)(TFormServices* Services);
using TCreateFolderDialogProc = RefPtr<TFrameFormFolderDialog> (*)(TFormServices* Services);
extern constinit TCreateOpenDialogProc CreateOpenDialog;
extern constinit TCreateSaveDialogProc CreateSaveDialog;
extern constinit TCreateFolderDialogProc CreateFolderDialog;

}  // namespace app
