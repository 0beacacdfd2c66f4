// The classic file dialogs, the picture preview and the folder browser.
#include "winapp/win/winXPFileDialogs.h"

#include <shlobj.h>

#include <algorithm>
#include <vector>

#include "foundation/BaseUtils.h"
#include "foundation/kxFileUtils.h"
#include "foundation/win/ComPtr.h"
#include "winapp/kvShellText.h"
#include "winapp/win/winDialogs.h"

namespace app {

namespace {

// OFN_ flags of the option bits 0 .. 20.
constexpr uint32_t ClassicFlags[21] = {
    OFN_READONLY,      OFN_OVERWRITEPROMPT,    OFN_HIDEREADONLY,   OFN_NOCHANGEDIR,       OFN_SHOWHELP,
    OFN_NOVALIDATE,    OFN_ALLOWMULTISELECT,   OFN_EXTENSIONDIFFERENT, OFN_PATHMUSTEXIST, OFN_FILEMUSTEXIST,
    OFN_CREATEPROMPT,  OFN_SHAREAWARE,         OFN_NOREADONLYRETURN, OFN_NOTESTFILECREATE, OFN_NONETWORKBUTTON,
    OFN_NOLONGNAMES,   OFN_NODEREFERENCELINKS, OFN_ENABLEINCLUDENOTIFY, OFN_ENABLESIZING, OFN_DONTADDTORECENT,
    OFN_FORCESHOWHIDDEN};

constexpr int32_t SingleFileChars = 260;
// A multiple selection comes back in one buffer as the folder followed by each name, so it needs
// far more room than a single path.
constexpr int32_t MultiFileChars = 65519;
constexpr int32_t PreviewPlaceId = 1119;  // the template control the standard controls replace

// The hook object of the dialog being opened; the hook takes it at WM_INITDIALOG.
constinit TXPFileDialog* PendingHook = nullptr;

// The child dialog of the picture preview: 316 x 76 dialog units in 8-point "MS Sans Serif",
// one hidden static control 1119 of 204 x 76 where the standard controls go; the panel takes
// the rest. Built in memory (DWORD-aligned), so that the program needs no resource for it.
class TPreviewTemplate {
public:
  // The words are appended in the order the dialog manager reads them: header, font, then the one
  // control, so no call may move. The header takes 12 words, the point size 1 and the font name
  // with its zero 14.
  TPreviewTemplate() {
    Put32(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | DS_3DLOOK | DS_CONTROL | DS_SETFONT);
    Put32(0);  // extended style
    Put16(1);  // one control
    Put16(0), Put16(0), Put16(316), Put16(76);
    Put16(0), Put16(0), Put16(0);  // no menu, the dialog class, no title
    Put16(8);
    PutText(u"MS Sans Serif");
    // 27 words stand here, an odd count, so one zero word is added and the control starts at byte
    // 56, a DWORD boundary.
    Align();
    Put32(WS_CHILD | SS_LEFT);  // hidden
    Put32(0);
    Put16(0), Put16(0), Put16(204), Put16(76);
    Put16(PreviewPlaceId);
    Put16(0xFFFF), Put16(0x0082);  // the static class
    Put16(0);                      // no text
    Put16(0);                      // no creation data
  }
  // Points into the vector's own storage, so the template must outlive the dialog call and get no
  // more words after this.
  HINSTANCE Handle() { return reinterpret_cast<HINSTANCE>(Words.data()); }

private:
  std::vector<uint16_t> Words;
  void Put16(uint32_t V) { Words.push_back(uint16_t(V)); }
  // Low word first, as a little-endian DWORD lies in memory.
  void Put32(uint32_t V) { Put16(V & 0xFFFF), Put16(V >> 16); }
  void PutText(const std::u16string& S) {
    for (char16_t C : S) Put16(C);
    Put16(0);
  }
  void Align() {
    if (Words.size() % 2) Put16(0);
  }
};

// The folder browser's start: select the initial folder once the dialog stands.
int CALLBACK BrowseCallback(HWND Window, UINT Message, LPARAM, LPARAM Data) {
  if (Message != BFFM_INITIALIZED) return 0;
  // Keeps the system from showing its own error box when the path check meets a drive without a
  // medium; the previous mode is put back below.
  const UINT Old = SetErrorMode(SEM_FAILCRITICALERRORS);
  const auto* Path = reinterpret_cast<const wchar_t*>(Data);
  // TRUE tells the dialog that Data is a path and not an item list. The message is posted, so it
  // is handled after this callback returns; Data points to the buffer in BrowseForFolder, which
  // outlives the dialog.
  if (DirectoryExists(FromWide(Path))) PostMessageW(Window, BFFM_SETSELECTIONW, TRUE, Data);
  SetErrorMode(Old);
  return 0;
}

}  // namespace

uint32_t MapClassicOptions(uint32_t Options) {
  uint32_t R = 0;
  // Bit n picks entry n of the table: options 0x6 have bits 1 and 2 and give OFN_OVERWRITEPROMPT |
  // OFN_HIDEREADONLY. Bits from 21 up are ignored.
  for (int32_t Bit = 0; Bit < 21; ++Bit)
    if (Options & (1u << Bit)) R |= ClassicFlags[Bit];
  return R;
}

std::u16string PictureSizeText(int32_t Width, int32_t Height) {
  return u"(" + IntToStr(Width) + u"x" + IntToStr(Height) + u")";
}

bool RunClassicFileDialog(HWND OwnerWindow, uint32_t Options, const std::u16string& Filter, int32_t FilterIndex,
                          std::u16string* FileTitle, const std::u16string& InitialDir,
                          const std::u16string& DefaultExt, TClassicDialogApi Api, bool Picture,
                          TStringList* Results, std::u16string& FileName) {
  // Cleared before anything else, so a cancelled dialog leaves Results empty while FileName keeps
  // its value.
  Results->Clear();
  const bool Several = (Options & do_AllowMultiSelect) != 0;
  OPENFILENAMEW Ofn = {};
  static_assert(sizeof(OPENFILENAMEW) == 152);
  Ofn.lStructSize = sizeof(Ofn);
  Ofn.hwndOwner = OwnerWindow;
  // Ofn stores bare pointers, so this string, the buffers and Ext are locals that live until Api
  // has returned.
  const std::u16string Filters = FilterToZeroList(Filter);
  if (!Filter.empty()) Ofn.lpstrFilter = AsWide(Filters);
  Ofn.nFilterIndex = DWORD(FilterIndex);

  const int32_t MaxChars = Several ? MultiFileChars : SingleFileChars;
  // The two characters beyond nMaxFile stay zero, so the name list ends inside the buffer even
  // when the dialog fills its whole share.
  std::u16string Buffer(size_t(MaxChars) + 2, u'\0');
  std::copy_n(FileName.begin(), std::min<size_t>(FileName.size(), size_t(MaxChars) - 1), Buffer.begin());
  Ofn.lpstrFile = AsWide(Buffer);
  Ofn.nMaxFile = DWORD(MaxChars);
  std::u16string TitleBuffer(SingleFileChars + 1, u'\0');
  if (FileTitle && !FileTitle->empty()) {
    Ofn.lpstrFileTitle = AsWide(TitleBuffer);
    Ofn.nMaxFileTitle = SingleFileChars;
  }
  if (!InitialDir.empty()) Ofn.lpstrInitialDir = AsWide(InitialDir);
  // OFN_EXPLORER brings the CDN_ notifications that WindowProc handles; without OFN_ENABLEHOOK the
  // dialog would ignore lpfnHook.
  Ofn.Flags = MapClassicOptions(Options) | OFN_EXPLORER | OFN_NOREADONLYRETURN | OFN_ENABLEHOOK;
  Ofn.FlagsEx = 0;
  // The default extension goes without its dot: the dialog puts one in front of it.
  std::u16string Ext = DefaultExt.empty() ? ExtractFileExt(FileName) : DefaultExt;
  if (!Ext.empty() && Ext[0] == u'.') Ext.erase(0, 1);
  if (!Ext.empty()) Ofn.lpstrDefExt = AsWide(Ext);

  TPreviewTemplate Template;
  if (Picture) {
    // With OFN_ENABLETEMPLATEHANDLE hInstance is read as the template's memory, not as a module.
    Ofn.hInstance = Template.Handle();
    Ofn.Flags |= OFN_ENABLETEMPLATEHANDLE;
  }
  Ofn.lpfnHook = &ClassicDialogHook;
  RefPtr<TXPFileDialog> Hook =
      Picture ? RefPtr<TXPFileDialog>(New<TXPOpenPictureDialog>(OwnerWindow)) : New<TXPFileDialog>(OwnerWindow);
  PendingHook = Hook.Get();
  BOOL Confirmed = FALSE;
  {
    // Runs also when Api throws or fails before WM_INITDIALOG, so that no later dialog finds a
    // pointer to a freed hook.
    ScopeExit Done([] { PendingHook = nullptr; });
    Confirmed = Api(&Ofn);
  }
  Hook.Reset();
  if (!Confirmed) return false;
  if (Ofn.lpstrFileTitle) *FileTitle = FromWide(Ofn.lpstrFileTitle);
  for (const std::u16string& Name : ParseFileBuffer(Buffer, Several)) Results->Add(Name);
  FileName = Results->Count() > 0 ? Results->Get(0) : std::u16string();
  return true;
}

UINT_PTR CALLBACK ClassicDialogHook(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
  if (Message != WM_INITDIALOG) return 0;
  try {
    // Taking and clearing the pointer in one step binds the object to one window only; a further
    // WM_INITDIALOG finds null and does nothing.
    TXPFileDialog* Hook = std::exchange(PendingHook, nullptr);
    if (!Hook) return 0;
    Hook->Bind(Window);
    // The subclass is installed during this message and so misses it; it is passed on by hand.
    TWndMessage M{Window, Message, WParam, LParam, 0};
    Hook->WindowProc(M);
    return UINT_PTR(M.Result);
  } catch (...) {
    // An exception must not unwind through the system's dialog code, so it is stored instead.
    StoreWndException(std::current_exception());
    return 0;
  }
}

// ---------------------------------------------------------------------------------------------
// TXPFileDialog

void TXPFileDialog::Bind(HWND Child) {
  Window = Child;
  OldWndProc = WndAPI->HookWindow(Child, BindMethod<&TXPFileDialog::HookedProc>(this));
}

void TXPFileDialog::Dispose() {
  // The window store lets the dialog go at its WM_DESTROY; one still standing is unhooked here.
  if (Window && OldWndProc && IsWindow(Window)) WndAPI->UnhookWindow(Window, OldWndProc);
  Window = nullptr;
  inherited::Dispose();
}

LRESULT TXPFileDialog::HookedProc(TWndMessage& Message) {
  WindowProc(Message);
  return Message.Result;
}

void TXPFileDialog::WindowProc(TWndMessage& Message) {
  switch (Message.Message) {
    // Comes before the message is forwarded, while the child windows still exist.
    case WM_DESTROY: Destroying(); break;
    case WM_INITDIALOG: Message.Result = 0; return;
    case WM_NOTIFY: {
      const auto* Header = reinterpret_cast<const NMHDR*>(Message.LParam);
      if (!Header) break;
      if (Header->code == CDN_SELCHANGE)
        SelectionChanged();
      else if (Header->code == CDN_FOLDERCHANGE)
        FolderChanged();
      else if (Header->code == CDN_INITDONE)
        InitDone();
      break;
    }
    default: break;
  }
  Message.Result = CallWindowProcW(OldWndProc, Message.Window, Message.Message, Message.WParam, Message.LParam);
}

std::u16string TXPFileDialog::GetCurrentFile() {
  if (!Window) return {};
  wchar_t Buffer[SingleFileChars + 1] = {};
  // Window is only the child; the dialog that knows the path is its parent. A negative result
  // means failure.
  const LRESULT N =
      SendMessageW(GetParent(Window), CDM_GETFILEPATH, SingleFileChars + 1, reinterpret_cast<LPARAM>(Buffer));
  if (N <= 0) return {};
  Buffer[SingleFileChars] = 0;
  return FromWide(Buffer);
}

// ---------------------------------------------------------------------------------------------
// TXPOpenPictureDialog

void TXPOpenPictureDialog::InitDone() {
  LastFile.clear();
  RECT C, R = {};
  GetClientRect(Window, &C);
  if (HWND Place = GetDlgItem(Window, PreviewPlaceId)) {
    GetWindowRect(Place, &R);
    MapWindowPoints(nullptr, Window, reinterpret_cast<POINT*>(&R), 2);
  }
  Panel = New<TWinPanel>(Window);
  Panel->SetBounds({R.right, C.top + 4, C.right, C.bottom});
  SizeLabel = New<TWinLabel>(Panel->Handle);
  SizeLabel->SetBounds({6, 6, 163, 29});
  const int32_t PanelHeight = C.bottom - (C.top + 4);
  Preview = New<TImagePanel>(Panel->Handle);
  Preview->SetBounds({3, 35, 160, PanelHeight});
  Panel->SetVisible(true);
  SizeLabel->SetVisible(true);
  Preview->SetVisible(true);
}

void TXPOpenPictureDialog::SelectionChanged() {
  const std::u16string File = GetCurrentFile();
  if (File == LastFile) return;
  // Noted before loading, so a file that fails to load is not tried again until the selection
  // changes.
  LastFile = File;
  if (!Preview || !SizeLabel) return;
  if (FileExists(File) && Preview->LoadFromFile(File)) {
    SizeLabel->SetText(PictureSizeText(Preview->Image->Params.Width, Preview->Image->Params.Height));
  } else {
    Preview->Clear();
    SizeLabel->SetText(u"");
  }
}

void TXPOpenPictureDialog::WindowProc(TWndMessage& Message) {
  // The base goes first: at WM_DESTROY it releases the controls, so the tests below see them
  // already gone.
  inherited::WindowProc(Message);
  if (Message.Message != WM_SIZE || !Panel || !Panel->Handle) return;
  RECT C;
  GetClientRect(Window, &C);
  TRect P = Panel->GetBounds();
  P.Bottom = C.bottom;
  Panel->SetBounds(P);
  if (Preview) {
    TRect V = Preview->GetBounds();
    // For a panel from 4 to 300 the height is 296; with the preview's top at 35 its bottom becomes
    // 261.
    V.Bottom = P.Height() - V.Top;
    Preview->SetBounds(V);
  }
}

void TXPOpenPictureDialog::Destroying() {
  // The label and the preview are children of the panel's window, so they go before it.
  Preview.Reset();
  SizeLabel.Reset();
  Panel.Reset();
}

void TXPOpenPictureDialog::Dispose() {
  Destroying();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// The folder browser

bool BrowseForFolder(HWND OwnerWindow, const std::u16string& InitialFolder, std::u16string& Folder) {
  Folder.clear();
  ComPtr<IMalloc> Malloc;
  if (FAILED(SHGetMalloc(Malloc.ReleaseAndGetAddressOf()))) return false;
  LPITEMIDLIST Root = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &Root))) return false;
  // Declared after Malloc and therefore run before Malloc is released, on every return below.
  ScopeExit FreeRoot([&] { Malloc->Free(Root); });

  // One buffer is the display-name buffer and the initial selection handed to the callback.
  wchar_t Buffer[MAX_PATH] = {};
  // At most 259 characters, so the zeroed buffer keeps its terminator.
  const std::u16string Start = InitialFolder.substr(0, MAX_PATH - 1);
  std::copy(Start.begin(), Start.end(), Buffer);
  BROWSEINFOW Info = {};
  Info.hwndOwner = OwnerWindow;
  Info.pidlRoot = Root;
  Info.pszDisplayName = Buffer;
  Info.lpszTitle = AsWide(InitialFolder);
  Info.ulFlags = BIF_NEWDIALOGSTYLE | BIF_RETURNONLYFSDIRS;
  Info.lpfn = &BrowseCallback;
  Info.lParam = reinterpret_cast<LPARAM>(Buffer);
  LPITEMIDLIST Chosen = SHBrowseForFolderW(&Info);
  if (!Chosen) return false;
  const BOOL HasPath = SHGetPathFromIDListW(Chosen, Buffer);
  Malloc->Free(Chosen);
  Buffer[MAX_PATH - 1] = 0;
  // A chosen item without a file system path still returns true, with Folder empty.
  if (HasPath) Folder = FromWide(Buffer);
  return true;
}

}  // namespace app
