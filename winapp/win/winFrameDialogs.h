// The native dialogs behind the drawn interface's dialog parameter objects: each Execute copies
// the parameters into a native dialog owned by the window of the asking form and copies the
// result back.
#pragma once

#include <cstdint>

#include "foundation/win/WinApi.h"
#include "winapp/kvFrameDialogs.h"

namespace app {

// The window of the drawn form behind Owner (or, without Owner, behind Control's form); null
// when there is none.
HWND GetDialogOwnerWindow(TFormServices* Owner, TFrameControl* Control);

// The native option set for the parameter objects' options: an open dialog is sizable, keeps
// the current folder and takes several files with bit 0; a save dialog asks before overwriting
// with bit 0 and has no other option.
uint32_t NativeOpenOptions(uint32_t FrameOptions);
uint32_t NativeSaveOptions(uint32_t FrameOptions);

class TWinOpenDialog : public TFrameFormOpenDialog {
  using inherited = TFrameFormOpenDialog;

public:
  using TFrameFormOpenDialog::TFrameFormOpenDialog;
  bool Execute(TFrameControl* AControl) override;
};

class TWinSaveDialog : public TFrameFormSaveDialog {
  using inherited = TFrameFormSaveDialog;

public:
  using TFrameFormSaveDialog::TFrameFormSaveDialog;
  bool Execute(TFrameControl* AControl) override;
};

class TWinFolderDialog : public TFrameFormFolderDialog {
  using inherited = TFrameFormFolderDialog;

public:
  using TFrameFormFolderDialog::TFrameFormFolderDialog;
  bool Execute(TFrameControl* AControl) override;
};

void Initialize_winFrameDialogs();
void Finalize_winFrameDialogs();

}  // namespace app
