// The native file and folder dialogs under Wine, driven by a worker that finds the dialog, looks
// at it and answers as a user would: file types of a filter, the files chosen in the COM and the
// classic dialogs (several at once), the picture preview's size text, the current folder kept
// across every dialog, the owner window of drawn forms and the option sets.
#include "winapp/win/winFrameDialogs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <commctrl.h>
#include <commdlg.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <objbase.h>
#include <shobjidl.h>
#include <thread>

#include "foundation/Clock.h"
#include "foundation/Foundation.h"
#include "foundation/SysInfo.h"
#include "foundation/kxFileUtils.h"
#include "imaging/FastDIB.h"
#include "imaging/Imaging.h"
#include "imaging/SysImage.h"
#include "winapp/kvApplication.h"
#include "winapp/win/winCommonControls.h"
#include "winapp/win/winDialogs.h"
#include "winapp/win/winForms.h"
#include "winapp/win/winVistaFileDialogs.h"
#include "winapp/win/winXPFileDialogs.h"

namespace app {
namespace filedialogs_test {

namespace fs = std::filesystem;

// Opens the real file and folder dialogs and answers them with window messages. Run blocks the
// test thread until its dialog closes, so a TDialogDriver is created first; its worker finds the
// dialog among that thread's windows, runs the test's action on it and so lets Run return. The
// tests set OSMajorVersion to 10 for the COM dialogs and to 5 for the classic ones. That value,
// the current folder and the form service hooks are shared by the whole process, so the fixture
// puts them back after each test.
HWND FindChild(HWND Parent, const wchar_t* Class, int32_t Id) {
  struct TSearch {
    const wchar_t* Class;
    int32_t Id;
    HWND Found;
  } S{Class, Id, nullptr};
  // Visits nested children as well as direct ones and stops at the first match, so Found stays
  // null when there is none.
  EnumChildWindows(
      Parent,
      [](HWND W, LPARAM P) -> BOOL {
        auto* S = reinterpret_cast<TSearch*>(P);
        wchar_t C[64];
        GetClassNameW(W, C, 64);
        // A negative Id accepts any child of the class, for controls that are found by class
        // alone.
        if (wcscmp(C, S->Class) == 0 && (S->Id < 0 || GetDlgCtrlID(W) == S->Id)) {
          S->Found = W;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&S));
  return S.Found;
}

// Gives at most 511 characters, and an empty string if the window has no text, as the buffer
// starts zeroed.
std::u16string TextOf(HWND W) {
  wchar_t T[512] = {};
  GetWindowTextW(W, T, 512);
  return FromWide(T);
}

// Waits on a worker for the dialog the test thread opens, then runs Act on it.
class TDialogDriver {
public:
  // Has to run on the thread that will open the dialog, before Run: the thread id taken here
  // selects the windows the worker searches.
  explicit TDialogDriver(std::function<void(HWND)> AAct) : Act(std::move(AAct)), Owner(GetCurrentThreadId()) {
    // Started in the body and not in the initializer list, because Drive reads Done, which is
    // declared after Worker and so initialized later.
    Worker = std::thread([this] { Drive(); });
  }
  // Ends a search still going on and waits for the worker. Act may hold references to locals of
  // the test, so those locals are declared before the driver and outlive it.
  ~TDialogDriver() {
    Done = true;
    if (Worker.joinable()) Worker.join();
  }
  // Set once ModalDepth and DialogOwner are stored, just before Act runs.
  std::atomic<bool> Seen{false};
  // Stays -1 if no dialog was found; otherwise the depth while the dialog was open.
  std::atomic<int32_t> ModalDepth{-1};
  HWND DialogOwner = nullptr;

private:
  std::function<void(HWND)> Act;
  DWORD Owner;
  std::thread Worker;
  std::atomic<bool> Done{false};

  void Drive() {
    // Looks every 25 ms, 400 times at most, which gives the dialog about 10 seconds to appear.
    for (int32_t I = 0; I < 400 && !Done; ++I) {
      SleepMs(25);
      HWND Dialog = nullptr;
      EnumThreadWindows(
          Owner,
          [](HWND W, LPARAM P) -> BOOL {
            wchar_t C[16];
            GetClassNameW(W, C, 16);
            // #32770 is the system's window class for dialogs. Hidden ones are passed over, so a
            // dialog still being built is not answered too early.
            if (wcscmp(C, L"#32770") != 0 || !IsWindowVisible(W)) return TRUE;
            *reinterpret_cast<HWND*>(P) = W;
            return FALSE;
          },
          reinterpret_cast<LPARAM>(&Dialog));
      if (!Dialog) continue;
      SleepMs(150);  // let it settle
      ModalDepth = NativeModalDepth.load();
      DialogOwner = GetWindow(Dialog, GW_OWNER);
      Seen = true;
      // One driver answers one dialog and is then finished; each further Run needs a new driver.
      Act(Dialog);
      return;
    }
  }
};

// Posted, not sent, so the worker does not wait inside a dialog that is closing.
void Cancel(HWND Dialog) { PostMessageW(Dialog, WM_COMMAND, IDCANCEL, 0); }

// Types Name into the dialog's file-name field and confirms.
void Choose(HWND Dialog, const std::u16string& Name) {
  HWND Edit = FindChild(Dialog, L"Edit", 1152);           // the COM dialog
  if (!Edit) Edit = FindChild(FindChild(Dialog, L"ComboBoxEx32", 1148), L"Edit", -1);  // the classic one
  ASSERT_NE(Edit, nullptr);
  // Sent, so the name is in the field before the confirmation is posted; the dialog then reads the
  // new text.
  SendMessageW(Edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(AsWide(Name)));
  PostMessageW(Dialog, WM_COMMAND, IDOK, 0);
}

class FileDialogsTest : public ::testing::Test {
protected:
  void SetUp() override {
    Initialize_foundation();
    Initialize_imaging();
    Initialize_winWndAPI();
    Initialize_winCommonControls();
    Initialize_winFrameDialogs();
    // The shell's COM dialogs need a single-threaded apartment on the thread that shows them.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    SavedMajor = OSMajorVersion;
    Root = fs::path(APP_TEST_TMP) / "filedialogs";
    // Starts from an empty folder, so files of an earlier run cannot change what a dialog lists or
    // asks.
    fs::remove_all(Root);
    fs::create_directories(Root / "here");
    fs::create_directories(Root / "there");
    for (const char* N : {"a.txt", "b.txt"}) std::ofstream(Root / "there" / N) << "x";
    Here = Win(Root / "here");
    There = Win(Root / "there");
    SavedFolder = GetCurrentFolder(false);
    // The tests pick files in There while the current folder is Here, so a dialog that moves the
    // current folder to the chosen file's is noticed.
    ASSERT_TRUE(SetCurrentFolder(Here));
  }
  void TearDown() override {
    SetCurrentFolder(SavedFolder);
    OSMajorVersion = SavedMajor;
    // Cleared here and not in the test that sets them, so they go even when an assertion ends that
    // test early.
    FormServicesControllerHook = nullptr;
    FormServicesOfControlHook = nullptr;
    FormServicesRootHook = nullptr;
  }
  // The Wine form of a path of the test folder.
  static std::u16string Win(const fs::path& P) {
    wchar_t* W = wine_get_dos_file_name_ptr(P.string());
    return W ? FromWide(W) : std::u16string();
  }
  static wchar_t* wine_get_dos_file_name_ptr(const std::string& Unix) {
    using TFn = wchar_t*(CDECL*)(const char*);
    // Looked up at run time because this export exists in Wine's kernel32 and not in that of
    // Windows. Without it the lookup gives null and Win returns an empty string.
    static TFn Fn = reinterpret_cast<TFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    return Fn ? Fn(Unix.c_str()) : nullptr;
  }
  int32_t SavedMajor = 0;
  fs::path Root;
  std::u16string Here, There, SavedFolder;
};

TEST_F(FileDialogsTest, AFilterNameWithoutPatternIsAFileTypeOfItsOwn) {
  for (const int32_t Major : {10, 5}) {
    OSMajorVersion = Major;
    std::atomic<int32_t> Types{-1};
    TDialogDriver Driver([&](HWND D) {
      Types = int32_t(SendMessageW(FindChild(D, L"ComboBox", 1136), CB_GETCOUNT, 0, 0));
      Cancel(D);
    });
    RefPtr<TOpenDialog> Dialog = New<TOpenDialog>(nullptr);
    // Two types: A with the pattern *.a, and B, whose pattern is absent. Dropping the unfinished
    // pair would give a count of 1.
    Dialog->Filter = u"A|*.a|B";
    EXPECT_FALSE(Dialog->Run()) << Major;
    EXPECT_TRUE(Driver.Seen.load());
    EXPECT_EQ(Types.load(), 2) << Major;
    // The depth is 1 while the dialog is open and must be 0 again once Run has returned, also
    // after a cancel.
    EXPECT_EQ(Driver.ModalDepth.load(), 1);
    EXPECT_EQ(NativeModalDepth.load(), 0);
  }
}

TEST_F(FileDialogsTest, TheChosenFileComesBackAndTheCurrentFolderStays) {
  for (const int32_t Major : {10, 5}) {
    OSMajorVersion = Major;
    TDialogDriver Driver([&](HWND D) { Choose(D, There + u"\\a.txt"); });
    RefPtr<TOpenDialog> Dialog = New<TOpenDialog>(nullptr);
    Dialog->Options = do_FileMustExist;  // the classic dialog changes the folder without do_NoChangeDir
    ASSERT_TRUE(Dialog->Run()) << Major;
    EXPECT_EQ(Dialog->FileName, There + u"\\a.txt");
    EXPECT_EQ(Dialog->Files->Count(), 1);
    EXPECT_TRUE(SameFileName(GetCurrentFolder(false), Here)) << Major;
  }
}

TEST_F(FileDialogsTest, SavingKeepsTheCurrentFolderToo) {
  for (const int32_t Major : {10, 5}) {
    OSMajorVersion = Major;
    // No new.txt exists in There, so no question about overwriting comes up, which the driver,
    // done after one dialog, would leave unanswered.
    TDialogDriver Driver([&](HWND D) { Choose(D, There + u"\\new.txt"); });
    RefPtr<TSaveDialog> Dialog = New<TSaveDialog>(nullptr);
    Dialog->InitialDir = There;
    ASSERT_TRUE(Dialog->Run()) << Major;
    EXPECT_TRUE(SameFileName(Dialog->FileName, There + u"\\new.txt")) << Major;
    EXPECT_TRUE(SameFileName(GetCurrentFolder(false), Here)) << Major;
  }
}

TEST_F(FileDialogsTest, SeveralFilesOfTheClassicDialogBecomeFullPaths) {
  OSMajorVersion = 5;
  // Several names are typed in quotes with spaces between. The classic dialog hands them back as
  // one folder followed by bare names, so each full path has to be put together.
  TDialogDriver Driver([&](HWND D) { Choose(D, u"\"a.txt\" \"b.txt\""); });
  RefPtr<TOpenDialog> Dialog = New<TOpenDialog>(nullptr);
  Dialog->Options = do_AllowMultiSelect | do_FileMustExist;
  Dialog->InitialDir = There;
  ASSERT_TRUE(Dialog->Run());
  ASSERT_EQ(Dialog->Files->Count(), 2);
  EXPECT_TRUE(SameFileName(Dialog->Files->Get(0), There + u"\\a.txt"));
  EXPECT_TRUE(SameFileName(Dialog->Files->Get(1), There + u"\\b.txt"));
  EXPECT_EQ(Dialog->FileName, Dialog->Files->Get(0));
}

TEST_F(FileDialogsTest, TheFolderBrowserKeepsTheCurrentFolder) {
  OSMajorVersion = 5;
  std::atomic<bool> Browsed{false};
  TDialogDriver Driver([&](HWND D) {
    // A tree view is what tells the folder browser from a file dialog.
    Browsed = FindChild(D, L"SysTreeView32", -1) != nullptr;
    Cancel(D);
  });
  RefPtr<TOpenDialog> Dialog = New<TOpenDialog>(nullptr);
  Dialog->Folder = true;
  // The last part alone, 300 characters, exceeds MAX_PATH (260). The browser must open all the
  // same, which Browsed confirms.
  Dialog->InitialDir = There + u"\\" + std::u16string(300, u'x');  // longer than a path may be
  EXPECT_FALSE(Dialog->Run());
  EXPECT_TRUE(Browsed.load());
  EXPECT_EQ(Dialog->FileName, u"");
  EXPECT_TRUE(SameFileName(GetCurrentFolder(false), Here));
}

TEST_F(FileDialogsTest, TheComFolderPickerGivesTheFolderAndKeepsTheCurrentOne) {
  OSMajorVersion = 10;
  TDialogDriver Driver([&](HWND D) { Choose(D, There); });
  RefPtr<TOpenDialog> Dialog = New<TOpenDialog>(nullptr);
  Dialog->Folder = true;
  // Starts one level above There, so the result can come from the typed folder and not from the
  // starting one.
  Dialog->InitialDir = Win(Root);
  ASSERT_TRUE(Dialog->Run());
  EXPECT_TRUE(Driver.Seen.load());
  EXPECT_TRUE(SameFileName(Dialog->FileName, There)) << std::string(Dialog->FileName.begin(), Dialog->FileName.end());
  EXPECT_TRUE(SameFileName(GetCurrentFolder(false), Here));
}

// Ignores the stream and makes a 1920 x 1080 bitmap for any file, so a file of a few bytes has a
// known picture size.
RefPtr<TBitmapStore> BigPictureLoader(RefPtr<TStream>, const std::u16string& FileName, const TStoreHook& Hook) {
  RefPtr<TDibBitmap> B = CreateDibBitmap(1920, 1080, 24);
  return New<TWrapperBitmapStore>(FileName, std::move(B), Hook);
}

TEST_F(FileDialogsTest, ThePreviewTellsThePicturesSize) {
  // The registration lasts for the whole process, so a repeated run of this test must not add the
  // loader again.
  static bool Registered = false;
  if (!Registered) RegisterImageLoader(&BigPictureLoader, {u".bigpic"});
  Registered = true;
  std::ofstream(Root / "there" / "photo.bigpic") << "picture";
  OSMajorVersion = 5;
  std::u16string Label;
  TDialogDriver Driver([&](HWND D) {
    HWND List = FindChild(D, L"SysListView32", -1);
    // Select the picture as a click would.
    LVFINDINFOW Find = {};
    Find.flags = LVFI_STRING;
    Find.psz = L"photo.bigpic";
    // An index of -1 searches from the first item. The message carries a pointer, which the list
    // can follow because the worker shares its process.
    const int32_t Item = int32_t(SendMessageW(List, LVM_FINDITEMW, WPARAM(-1), reinterpret_cast<LPARAM>(&Find)));
    LVITEMW State = {};
    // The mask names the bits to change and the state sets them, so both get the same value.
    State.stateMask = State.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(List, LVM_SETITEMSTATE, WPARAM(Item), reinterpret_cast<LPARAM>(&State));
    // Leaves the dialog's thread time to load the picture and set the label, which is read before
    // Cancel destroys it.
    SleepMs(200);
    Label = TextOf(FindChild(D, L"TWinLabel", -1));
    Cancel(D);
  });
  RefPtr<TOpenDialog> Dialog = New<TOpenDialog>(nullptr);
  Dialog->Picture = true;
  Dialog->InitialDir = There;
  EXPECT_FALSE(Dialog->Run());
  ASSERT_TRUE(Driver.Seen.load());
  EXPECT_EQ(Label, u"(1920x1080)");
  EXPECT_EQ(PictureSizeText(640, 480), u"(640x480)");
}

TEST_F(FileDialogsTest, SaveOptionBitZeroAsksBeforeOverwritingAndNothingElse) {
  // Bit 0 depends on the dialog: for saving it asks before overwriting, for opening it allows
  // several files.
  EXPECT_EQ(MapClassicOptions(NativeSaveOptions(1)), uint32_t(OFN_OVERWRITEPROMPT));
  EXPECT_EQ(MapComOptions(NativeSaveOptions(1)), uint32_t(FOS_OVERWRITEPROMPT));
  EXPECT_EQ(MapClassicOptions(NativeSaveOptions(0)), 0u);
  EXPECT_EQ(MapComOptions(NativeSaveOptions(0)), 0u);
  EXPECT_EQ(MapClassicOptions(NativeOpenOptions(1)), uint32_t(OFN_ENABLESIZING | OFN_NOCHANGEDIR | OFN_ALLOWMULTISELECT));
  // Opening keeps the current folder even with no option set. The sizing flag seen in the classic
  // set has no counterpart here.
  EXPECT_EQ(MapComOptions(NativeOpenOptions(0)), uint32_t(FOS_NOCHANGEDIR));
  // Bits that only the classic dialogs know.
  EXPECT_EQ(MapComOptions(do_ReadOnly | do_HideReadOnly | do_ShowHelp | do_NoNetworkButton | do_NoLongNames |
                          do_EnableIncludeNotify | do_EnableSizing),
            0u);
  EXPECT_EQ(MapClassicOptions(do_ExtensionDifferent | do_ForceShowHidden),
            uint32_t(OFN_EXTENSIONDIFFERENT | OFN_FORCESHOWHIDDEN));
  // The two mappings differ for the first option: the classic flag reports a different extension,
  // while the COM flag enforces the listed file types.
  EXPECT_EQ(MapComOptions(do_ExtensionDifferent | do_ForceShowHidden), uint32_t(FOS_STRICTFILETYPES | FOS_FORCESHOWHIDDEN));
}

// Stand-ins for the drawn-control toolkit: form services are told apart by address only.
struct TFakeToolkit {
  // Only the addresses of these two integers matter. The pointers made from them are compared and
  // passed on, and must not be dereferenced.
  static inline int32_t ServicesTag = 0, RootTag = 0;
  static inline TFormController* Controller = nullptr;
  static TFormServices* Services() { return reinterpret_cast<TFormServices*>(&ServicesTag); }
  static TFrameControl* Root() { return reinterpret_cast<TFrameControl*>(&RootTag); }
  // Any pointer but the known one gives null, so a mix-up of control and services shows as a
  // missing owner.
  static TFormServices* ServicesOf(TFrameControl* C) { return C == Root() ? Services() : nullptr; }
  static TFrameControl* RootOf(TFormServices* S) { return S == Services() ? Root() : nullptr; }
  static TFormController* ControllerOf(TFormServices* S) { return S == Services() ? Controller : nullptr; }
};

TEST_F(FileDialogsTest, DialogsOfDrawnFormsAreOwnedByTheirWindow) {
  Initialize_winForms();
  RefPtr<TKvForm> Form = New<TKvForm>();
  Form->SetBoundsRect({50, 50, 350, 250});
  Form->Show();
  auto* Controller = dynamic_cast<TWinFormController*>(Form->Controller.Get());
  ASSERT_NE(Controller, nullptr);
  TFakeToolkit::Controller = Controller;
  FormServicesOfControlHook = &TFakeToolkit::ServicesOf;
  FormServicesRootHook = &TFakeToolkit::RootOf;
  FormServicesControllerHook = &TFakeToolkit::ControllerOf;
  // The owner is found from the control alone or from the services alone; with neither there is no
  // owner window.
  EXPECT_EQ(GetDialogOwnerWindow(nullptr, TFakeToolkit::Root()), Controller->Handle);
  EXPECT_EQ(GetDialogOwnerWindow(TFakeToolkit::Services(), nullptr), Controller->Handle);
  EXPECT_EQ(GetDialogOwnerWindow(nullptr, nullptr), nullptr);

  OSMajorVersion = 10;
  RefPtr<TFrameFormOpenDialog> Open = CreateOpenDialog(TFakeToolkit::Services());
  EXPECT_EQ(Open->Control, TFakeToolkit::Root());
  EXPECT_EQ(Open->Owner, TFakeToolkit::Services());
  {
    // The block ends the driver before the next one starts; two at once would both answer the same
    // dialog.
    TDialogDriver Driver([&](HWND D) { Choose(D, There + u"\\b.txt"); });
    ASSERT_TRUE(Open->Run());
    EXPECT_EQ(Driver.DialogOwner, Controller->Handle);
  }
  EXPECT_EQ(Open->FileName, There + u"\\b.txt");
  {
    TDialogDriver Driver(&Cancel);
    // The same object still holds b.txt from the first run, so this shows that a cancelled open
    // dialog clears its old result.
    EXPECT_FALSE(Open->Run());
  }
  EXPECT_EQ(Open->FileName, u"");
  EXPECT_EQ(Open->Files->Count(), 0);

  RefPtr<TFrameFormSaveDialog> Save = CreateSaveDialog(TFakeToolkit::Services());
  // Unlike the open dialog, a cancelled save dialog keeps the name it was given, and the folder
  // dialog below keeps its folder.
  Save->FileName = u"kept.txt";
  {
    TDialogDriver Driver(&Cancel);
    EXPECT_FALSE(Save->Execute(Save->Control));
  }
  EXPECT_EQ(Save->FileName, u"kept.txt");
  RefPtr<TFrameFormFolderDialog> Folder = CreateFolderDialog(TFakeToolkit::Services());
  Folder->Folder = There;
  {
    TDialogDriver Driver(&Cancel);
    EXPECT_FALSE(Folder->Execute(Folder->Control));
  }
  EXPECT_EQ(Folder->Folder, There);
  // This pointer is static and would otherwise outlast the form whose controller it names.
  TFakeToolkit::Controller = nullptr;
  Form->Hide();
  Form.Reset();
}

}  // namespace filedialogs_test
}  // namespace app
