// The dialog parameter objects.
#include "winapp/kvFrameDialogs.h"

namespace app {

constinit TCreateOpenDialogProc CreateOpenDialog = nullptr;
constinit TCreateSaveDialogProc CreateSaveDialog = nullptr;
constinit TCreateFolderDialogProc CreateFolderDialog = nullptr;

TFrameFormOpenDialog::TFrameFormOpenDialog(TFormServices* AOwner, TFrameControl* AControl)
    : Owner(AOwner), Control(AControl) {
  Files = New<TStringList>();
}

void TFrameFormOpenDialog::Dispose() {
  Files.Reset();
  inherited::Dispose();
}

bool TFrameFormOpenDialog::Run() {
  // Emptied first so that a second run cannot report files left over from an earlier one.
  Files->Clear();
  // Accepting the dialog is not enough: an empty list counts as nothing chosen, so Get(0) is
  // reached only when an entry exists.
  const bool Chosen = Execute(Control) && Files->Count() > 0;
  FileName = Chosen ? Files->Get(0) : std::u16string();
  return Chosen;
}

}  // namespace app
