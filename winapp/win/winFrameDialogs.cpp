// The dialog parameter objects on the native dialogs.
#include "winapp/win/winFrameDialogs.h"

#include "winapp/kvForms.h"
#include "winapp/win/winDialogs.h"

namespace app {

namespace {

constinit bool Initialized = false;

// The factories have the signatures that CreateOpenDialog and its two siblings expect; each hands
// over its new object as a RefPtr, so the caller owns it.
RefPtr<TFrameFormOpenDialog> NewOpenDialog(TFormServices* Services) {
  return New<TWinOpenDialog>(Services, FormServicesRoot(Services));
}
RefPtr<TFrameFormSaveDialog> NewSaveDialog(TFormServices* Services) {
  return New<TWinSaveDialog>(Services, FormServicesRoot(Services));
}
RefPtr<TFrameFormFolderDialog> NewFolderDialog(TFormServices* Services) {
  return New<TWinFolderDialog>(Services, FormServicesRoot(Services));
}

}  // namespace

// Owner wins whenever it is set, and Control is looked at only without it. A form without a
// controller gives null.
HWND GetDialogOwnerWindow(TFormServices* Owner, TFrameControl* Control) {
  TFormServices* Services = Owner ? Owner : FormServicesOfControl(Control);
  TFormController* Controller = FormServicesController(Services);
  return Controller ? static_cast<HWND>(Controller->GetHandle()) : nullptr;
}

// Only bit 0 is read: FrameOptions 3 gives the same set as 1, the two fixed flags plus
// do_AllowMultiSelect.
uint32_t NativeOpenOptions(uint32_t FrameOptions) {
  return do_EnableSizing | do_NoChangeDir | ((FrameOptions & 1) ? do_AllowMultiSelect : 0);
}

uint32_t NativeSaveOptions(uint32_t FrameOptions) { return (FrameOptions & 1) ? do_OverwritePrompt : 0; }

bool TWinOpenDialog::Execute(TFrameControl* AControl) {
  RefPtr<TOpenDialog> D = New<TOpenDialog>(GetDialogOwnerWindow(Owner, AControl));
  D->Options = NativeOpenOptions(Options);
  D->FileName = FileName;
  D->InitialDir = InitialDir;
  D->Filter = Filter;
  D->FilterIndex = FilterIndex;
  // On false the method leaves before Files is touched, so the parameter object keeps its earlier
  // contents.
  if (!D->Run()) return false;
  // The chosen names go back through Files alone, even for a single file; FileName keeps the value
  // it had as input.
  Files->AddStrings(D->Files.Get());
  return true;
}

bool TWinSaveDialog::Execute(TFrameControl* AControl) {
  RefPtr<TSaveDialog> D = New<TSaveDialog>(GetDialogOwnerWindow(Owner, AControl));
  D->Options = NativeSaveOptions(Options);
  D->FileName = FileName;
  D->InitialDir = InitialDir;
  D->Filter = Filter;
  D->FilterIndex = FilterIndex;
  D->DefaultExt = DefaultExt;
  if (!D->Run()) return false;
  FileName = D->FileName;
  return true;
}

// Uses the open dialog in folder mode, which returns the chosen folder in FileName. Folder is both
// the start and the result, so running the same object again starts from the last choice.
bool TWinFolderDialog::Execute(TFrameControl* AControl) {
  RefPtr<TOpenDialog> D = New<TOpenDialog>(GetDialogOwnerWindow(Owner, AControl));
  D->Options = 0;
  D->Folder = true;
  D->InitialDir = Folder;
  if (!D->Run()) return false;
  Folder = D->FileName;
  return true;
}

void Initialize_winFrameDialogs() {
  if (Initialized) return;
  Initialized = true;
  // Callers reach the native dialogs through these three pointers, which are null again after
  // finalisation.
  CreateOpenDialog = &NewOpenDialog;
  CreateSaveDialog = &NewSaveDialog;
  CreateFolderDialog = &NewFolderDialog;
  RegisterModuleFinalizer(&Finalize_winFrameDialogs);
}

void Finalize_winFrameDialogs() {
  if (!Initialized) return;
  Initialized = false;
  CreateOpenDialog = nullptr;
  CreateSaveDialog = nullptr;
  CreateFolderDialog = nullptr;
}

}  // namespace app
