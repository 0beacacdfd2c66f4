// The native dialog objects: the choice between the COM and the classic dialogs, and the
// current folder kept across them.
#include "winapp/win/winDialogs.h"

#include "foundation/SysInfo.h"
#include "foundation/kxFileUtils.h"
#include "foundation/win/ComPtr.h"
#include "winapp/kvApplication.h"
#include "winapp/win/winApplication.h"
#include "winapp/win/winVistaFileDialogs.h"
#include "winapp/win/winXPFileDialogs.h"

namespace app {

namespace {

// Dialogs may change the current folder (the classic ones do when they close); the program's
// relative paths must not notice.
class TKeepCurrentFolder {
public:
  // The destructor puts the folder back on every way out of Execute, an exception included.
  TKeepCurrentFolder() : Saved(GetCurrentFolder(false)) {}
  ~TKeepCurrentFolder() { SetCurrentFolder(Saved); }
  TKeepCurrentFolder(const TKeepCurrentFolder&) = delete;
  TKeepCurrentFolder& operator=(const TKeepCurrentFolder&) = delete;

private:
  std::u16string Saved;
};

// Windows Vista reports major version 6 and Windows XP 5, so XP gets the classic dialogs.
bool UseComDialogs() { return OSMajorVersion >= 6; }

// Needs COM initialized on the calling thread. On failure the result is null, which the callers
// turn into "not confirmed" without trying the classic dialog.
ComPtr<IFileDialog> CreateComDialog(const CLSID& Class) {
  ComPtr<IFileDialog> D;
  if (FAILED(CoCreateInstance(Class, nullptr, CLSCTX_INPROC_SERVER, IID_IFileDialog,
                              reinterpret_cast<void**>(D.ReleaseAndGetAddressOf()))))
    return nullptr;
  return D;
}

}  // namespace

// The owner stays null when there is no application object either.
TCommonDialog::TCommonDialog(HWND AOwnerWindow) : OwnerWindow(AOwnerWindow) {
  if (!OwnerWindow && CustomWinApplication) OwnerWindow = CustomWinApplication->GetHandle();
}

bool TCommonDialog::Run() {
  ++NativeModalDepth;
  // The depth is lowered even when Execute throws, so the count stays balanced.
  ScopeExit Done([] { --NativeModalDepth; });
  return Execute();
}

TSaveDialog::TSaveDialog(HWND AOwnerWindow) : TCommonDialog(AOwnerWindow) { Files = New<TStringList>(); }

void TSaveDialog::Dispose() {
  Files.Reset();
  inherited::Dispose();
}

bool TSaveDialog::Execute() {
  // Declared first and so destroyed last: the folder is restored after the COM dialog object has
  // been released.
  TKeepCurrentFolder Keep;
  if (UseComDialogs()) {
    ComPtr<IFileDialog> D = CreateComDialog(CLSID_FileSaveDialog);
    return D && RunComFileDialog(OwnerWindow, D.Get(), Options, 0, Filter, FilterIndex, false, u"", DefaultExt, u"",
                                 InitialDir, Files.Get(), FileName);
  }
  return RunClassicFileDialog(OwnerWindow, Options, Filter, FilterIndex, nullptr, InitialDir, DefaultExt,
                              &GetSaveFileNameW, false, Files.Get(), FileName);
}

bool TOpenDialog::Execute() {
  TKeepCurrentFolder Keep;
  if (UseComDialogs()) {
    ComPtr<IFileDialog> D = CreateComDialog(CLSID_FileOpenDialog);
    // The same open dialog chooses folders once this flag is added, so Folder needs no separate
    // branch here, unlike the classic path below.
    const uint32_t Extra = Folder ? uint32_t(FOS_PICKFOLDERS) : 0u;
    return D && RunComFileDialog(OwnerWindow, D.Get(), Options, Extra, Filter, FilterIndex, Picture, u"", DefaultExt,
                                 u"", InitialDir, Files.Get(), FileName);
  }
  if (Folder) {
    // The earlier name is cleared before browsing. Files then holds just the chosen folder, or
    // nothing after a cancel, which keeps FileName and Files in step for a confirmed choice.
    FileName.clear();
    const bool Chosen = BrowseForFolder(OwnerWindow, InitialDir, FileName);
    Files->Clear();
    if (Chosen) Files->Add(FileName);
    return Chosen;
  }
  // Save and open share this routine; the system function passed in decides which dialog appears.
  return RunClassicFileDialog(OwnerWindow, Options, Filter, FilterIndex, nullptr, InitialDir, DefaultExt,
                              &GetOpenFileNameW, Picture, Files.Get(), FileName);
}

}  // namespace app
