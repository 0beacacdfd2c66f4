// The COM file dialogs.
#include "winapp/win/winVistaFileDialogs.h"

#include <vector>

#include "foundation/kxFileUtils.h"
#include "foundation/win/ComPtr.h"
#include "winapp/kvShellText.h"
#include "winapp/win/winDialogs.h"

namespace app {

namespace {

// FOS_ flags of the option bits 0 .. 20; 0 where the COM dialogs have none.
constexpr uint32_t ComFlags[21] = {
    0, FOS_OVERWRITEPROMPT, 0, FOS_NOCHANGEDIR, 0, FOS_NOVALIDATE, FOS_ALLOWMULTISELECT, FOS_STRICTFILETYPES,
    FOS_PATHMUSTEXIST, FOS_FILEMUSTEXIST, FOS_CREATEPROMPT, FOS_SHAREAWARE, FOS_NOREADONLYRETURN,
    FOS_NOTESTFILECREATE, 0, 0, FOS_NODEREFERENCELINKS, 0, 0, FOS_DONTADDTORECENT, FOS_FORCESHOWHIDDEN};

using TCreateItemFromName = HRESULT(WINAPI*)(PCWSTR, IBindCtx*, REFIID, void**);
// Filled by the first CreateItemFromParsingName call; stays null when the shell has no such entry
// point.
constinit TCreateItemFromName CreateItemFromNameFn = nullptr;
constinit bool CreateItemLooked = false;

// SHCreateItemFromParsingName, looked up once: E_NOTIMPL on systems without it.
HRESULT CreateItemFromParsingName(const std::u16string& Name, IShellItem** Item) {
  // The flag goes up before the lookup, so a failed attempt is remembered too and later calls go
  // straight to the E_NOTIMPL answer.
  if (!CreateItemLooked) {
    CreateItemLooked = true;
    if (HMODULE Shell = LoadLibraryW(L"shell32.dll"))
      CreateItemFromNameFn =
          reinterpret_cast<TCreateItemFromName>(reinterpret_cast<void*>(GetProcAddress(Shell, "SHCreateItemFromParsingName")));
  }
  if (!CreateItemFromNameFn) return E_NOTIMPL;
  return CreateItemFromNameFn(AsWide(Name), nullptr, IID_IShellItem, reinterpret_cast<void**>(Item));
}

// Asks for the file-system path first and falls back to the display name, since a shell item such
// as a virtual folder has no path. The shell allocates the text, so it is copied and then freed
// with CoTaskMemFree. An item with neither name gives an empty string.
std::u16string ItemName(IShellItem* Item) {
  PWSTR Name = nullptr;
  if (FAILED(Item->GetDisplayName(SIGDN_FILESYSPATH, &Name)) && FAILED(Item->GetDisplayName(SIGDN_NORMALDISPLAY, &Name)))
    return {};
  std::u16string R = Name ? FromWide(Name) : std::u16string();
  CoTaskMemFree(Name);
  return R;
}

// An empty Filter leaves the dialog's types alone and counts as success. FilterIndex is passed on
// unchanged, and the COM dialogs count types from 1, so 1 selects the first filter.
bool SetFileTypes(IFileDialog* Dialog, const std::u16string& Filter, int32_t FilterIndex) {
  if (Filter.empty()) return true;
  const std::vector<TFileTypeFilter> Types = SplitFilter(Filter);
  // The specs only point into the strings of Types, so Types must stay alive and unchanged until
  // SetFileTypes has returned.
  std::vector<COMDLG_FILTERSPEC> Specs;
  for (const TFileTypeFilter& T : Types)
    Specs.push_back({AsWide(T.Name), T.HasPattern ? AsWide(T.Pattern) : nullptr});
  if (FAILED(Dialog->SetFileTypes(UINT(Specs.size()), Specs.data()))) return false;
  return SUCCEEDED(Dialog->SetFileTypeIndex(UINT(FilterIndex)));
}

// Several results can only be read through IFileOpenDialog; a dialog without that interface adds
// nothing. An item that cannot be fetched is skipped, and the rest are still added.
void CollectResults(IFileDialog* Dialog, bool Several, TStringList* Into) {
  if (Several) {
    ComPtr<IFileOpenDialog> Open;
    ComPtr<IShellItemArray> Items;
    if (FAILED(Dialog->QueryInterface(IID_IFileOpenDialog, reinterpret_cast<void**>(Open.ReleaseAndGetAddressOf()))) ||
        FAILED(Open->GetResults(Items.ReleaseAndGetAddressOf())))
      return;
    DWORD Count = 0;
    Items->GetCount(&Count);
    for (DWORD I = 0; I < Count; ++I) {
      ComPtr<IShellItem> Item;
      if (SUCCEEDED(Items->GetItemAt(I, Item.ReleaseAndGetAddressOf()))) Into->Add(ItemName(Item.Get()));
    }
    return;
  }
  ComPtr<IShellItem> Item;
  if (SUCCEEDED(Dialog->GetResult(Item.ReleaseAndGetAddressOf()))) Into->Add(ItemName(Item.Get()));
}

}  // namespace

uint32_t MapComOptions(uint32_t Options) {
  uint32_t R = 0;
  // Each set bit picks the entry at its own index: Options 0x202 has bits 1 and 9, which gives
  // FOS_OVERWRITEPROMPT | FOS_FILEMUSTEXIST. Bits from 21 up are ignored.
  for (int32_t Bit = 0; Bit < 21; ++Bit)
    if (Options & (1u << Bit)) R |= ComFlags[Bit];
  return R;
}

bool RunComFileDialog(HWND OwnerWindow, IFileDialog* Dialog, uint32_t Options, uint32_t ExtraOptions,
                      const std::u16string& Filter, int32_t FilterIndex, bool Preview, const std::u16string& Title,
                      const std::u16string& DefaultExt, const std::u16string& ClientGuid,
                      const std::u16string& InitialFolder, TStringList* Results, std::u16string& FileName) {
  // Cleared before anything can fail, so every false answer leaves Results empty and FileName as
  // it was.
  Results->Clear();
  // Runs on every way out, early failures included, so the owner becomes the active window again.
  ScopeExit Reactivate([OwnerWindow] {
    if (OwnerWindow) SetActiveWindow(OwnerWindow);
  });
  if (!SetFileTypes(Dialog, Filter, FilterIndex)) return false;
  const uint32_t Flags = MapComOptions(Options) | ExtraOptions | (Preview ? uint32_t(FOS_FORCEPREVIEWPANEON) : 0u);
  // SetOptions replaces the dialog's default flags instead of adding to them, so Flags must hold
  // everything wanted.
  if (FAILED(Dialog->SetOptions(Flags))) return false;

  const std::u16string Folder = InitialFolder.empty() ? GetCurrentFolder(false) : InitialFolder;
  if (!Folder.empty()) {
    ComPtr<IShellItem> Item;
    // A folder the shell cannot name only leaves the dialog where it opens by itself.
    if (SUCCEEDED(CreateItemFromParsingName(Folder, Item.ReleaseAndGetAddressOf())) && Item)
      if (FAILED(Dialog->SetFolder(Item.Get()))) return false;
  }
  if (!ClientGuid.empty()) {
    GUID G;
    std::u16string Text = ClientGuid;
    // Text that is no GUID is passed over; only a dialog that refuses a valid one ends the run.
    if (SUCCEEDED(CLSIDFromString(AsWide(Text), &G)) && FAILED(Dialog->SetClientGuid(G))) return false;
  }
  if (!DefaultExt.empty() && FAILED(Dialog->SetDefaultExtension(AsWide(DefaultExt)))) return false;
  // Only the name part is handed over, as the folder has been set separately above.
  if (!FileName.empty() && FAILED(Dialog->SetFileName(AsWide(ExtractFileName(FileName))))) return false;
  if (!Title.empty() && FAILED(Dialog->SetTitle(AsWide(Title)))) return false;

  // Cancelling also arrives here as a failed HRESULT, so callers cannot tell it from an error.
  if (FAILED(Dialog->Show(OwnerWindow))) return false;
  RefPtr<TStringList> Chosen = New<TStringList>();
  CollectResults(Dialog, (Options & do_AllowMultiSelect) != 0, Chosen.Get());
  Results->AddStrings(Chosen.Get());
  // With nothing collected FileName keeps its old value, though the answer is still true.
  if (Chosen->Count() > 0) FileName = Chosen->Get(0);
  return true;
}

}  // namespace app
