// Menu objects under Wine: item texts with shortcuts, hidden items, command ids, popups opened
// from the keyboard and closed without a choice, menu bars of form windows, and the Explorer
// context menu of a file.
#include "winapp/win/winExplorerMenu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "foundation/Clock.h"
#include "foundation/Foundation.h"
#include "imaging/Imaging.h"
#include "imaging/SysBitmap.h"
#include "imaging/kvPixelFormat.h"
#include "testsupport/CountingStore.h"
#include "winapp/win/winForms.h"
#include "winapp/win/winHooks.h"
#include "winapp/win/winMenu2.h"
#include "winapp/win/winShellFolders.h"

namespace app {
namespace menus_test {

namespace fs = std::filesystem;

// Counts clicks and keeps the last sender as a borrowed pointer, used only for comparison with an
// item.
struct TClicks {
  int32_t Count = 0;
  TRefObject* Last = nullptr;
  void OnClick(TRefObject* Sender) {
    ++Count;
    Last = Sender;
  }
};

// Reads the text back from the native menu and not from the item object, so it shows what Rebuild
// really inserted. Texts are cut at 127 characters.
std::u16string NativeText(HMENU Menu, UINT Pos) {
  wchar_t T[128] = {};
  GetMenuStringW(Menu, Pos, T, 128, MF_BYPOSITION);
  return FromWide(T);
}

// Waits on a worker for the popup menu the test thread opens, then runs Act on it.
class TPopupDriver {
public:
  // Showing a popup blocks the calling thread until the menu closes, so the looking and the key
  // presses happen on a worker. It polls for a visible window of the system's menu class every 20
  // ms, up to 400 times, about 8 seconds. The thread is started in the constructor body, when Seen
  // and Act are already initialised.
  explicit TPopupDriver(std::function<void(HWND Popup)> AAct) : Act(std::move(AAct)) {
    Worker = std::thread([this] {
      for (int32_t I = 0; I < 400; ++I) {
        SleepMs(20);
        HWND Popup = FindWindowW(L"#32768", nullptr);
        if (!Popup || !IsWindowVisible(Popup)) continue;
        // Gives the menu time to settle its first highlight before Act reads the item states.
        SleepMs(100);
        // Set before Act, because Act may close the popup and let the test thread check Seen at
        // once.
        Seen = true;
        Act(Popup);
        return;
      }
    });
  }
  // Waits for the worker, which uses references to the test's locals. The tests put the driver in
  // an inner block so that it has finished before they read the recorded values.
  ~TPopupDriver() { Worker.join(); }
  std::atomic<bool> Seen{false};

private:
  std::function<void(HWND)> Act;
  std::thread Worker;
};

// Keys reach the menu's own loop through the queue of the thread that shows it.
void PostKey(UINT Key) {
  HWND Helper = FindWindowW(L"PopupMenuCallbackHelper", nullptr);
  PostMessageW(Helper, WM_KEYDOWN, Key, 0);
  PostMessageW(Helper, WM_KEYUP, Key, 0);
}

class MenusTest : public ::testing::Test {
protected:
  // Runs before every test of the fixture, so each initialiser has to tolerate repeated calls in
  // one process.
  void SetUp() override {
    Initialize_foundation();
    Initialize_imaging();
    Initialize_winHooks();
    Initialize_winForms();
    Initialize_winExplorerMenu();
  }
  // A caption of "-" makes a separator. The menu holds the reference to each added item, so the
  // tests use plain item pointers.
  static RefPtr<TKvMenu> MenuOf(std::initializer_list<const char16_t*> Captions) {
    RefPtr<TKvMenu> M = New<TKvMenu>();
    for (const char16_t* C : Captions) M->AddItem()->SetCaption(C);
    return M;
  }
};

// An item's picture is shown at the size of a small icon: a larger one is fitted into it (a
// picture announcing 16384 x 8192 is made from its level covering that size), a smaller one
// keeps its own size.
TEST_F(MenusTest, AnItemsPictureIsShownAtTheSizeOfASmallIcon) {
  const int32_t IconW = GetSystemMetrics(SM_CXSMICON), IconH = GetSystemMetrics(SM_CYSMICON);
  // Keeps IconW / 2 at 1 or more for the smaller picture made below.
  ASSERT_GT(IconW, 1);
  RefPtr<TKvMenu> M = New<TKvMenu>();
  TKvMenuItem* Item = M->AddItem();
  RefPtr<testsupport::TCountingStore> Large = New<testsupport::TCountingStore>(16384, 8192);
  Item->SetImage(New<TImage>(Large.Get()));
  ASSERT_NE(Item->GetItemBitmap(), nullptr);
  ASSERT_TRUE(Item->Bitmap);
  EXPECT_EQ(Item->Bitmap->Width, IconW);
  // The picture is twice as wide as high, so fitting it by width halves the height: a 16-pixel
  // icon width gives 16 x 8.
  EXPECT_EQ(Item->Bitmap->AbsHeight, std::max(1, IconW / 2));
  // Each level halves the picture, so level 9 is 16384 / 512 = 32 pixels wide. A lower level would
  // mean decoding far more than an icon needs.
  for (int32_t Level : Large->Decoded) EXPECT_GE(Level, 9) << "the level covering the icon, not the picture";
  RefPtr<TSysBitmap> Small = CreateSysBitmap(IconW / 2, IconH / 2, PixelFormatA8R8G8B8);
  // Setting a second picture must also replace the bitmap already made for the first one; the
  // width checked below drops from IconW to half of it.
  Item->SetImage(ImageFromBitmap(Small, u"small"));
  ASSERT_NE(Item->GetItemBitmap(), nullptr);
  EXPECT_EQ(Item->Bitmap->Width, IconW / 2);
}

TEST_F(MenusTest, AShortcutFollowsTheCaptionAfterATab) {
  RefPtr<TKvMenu> M = MenuOf({u"Open", u"-", u"Exit"});
  M->GetItem(0)->SetShortcut({uint16_t('O'), ss_Ctrl, 0});
  ASSERT_TRUE(M->GetItem(0)->PrepareItemInfo());
  EXPECT_EQ(M->GetItem(0)->DisplayText, u"Open\tCtrl+O");
  // Rebuild fills the native menu found in Handle, so the test supplies one. It also destroys it
  // and sets Handle to null before M goes, so that the object is not left with a dead handle.
  M->Handle = CreatePopupMenu();
  M->Rebuild();
  ASSERT_EQ(GetMenuItemCount(M->Handle), 3);
  EXPECT_EQ(NativeText(M->Handle, 0), u"Open\tCtrl+O");
  MENUITEMINFOW Info = {};
  Info.cbSize = sizeof(Info);
  Info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_DATA;
  GetMenuItemInfoW(M->Handle, 1, TRUE, &Info);
  EXPECT_NE(Info.fType & MFT_SEPARATOR, 0u);
  EXPECT_EQ(Info.wID, M->GetItem(1)->Id);
  // Even a separator carries its id and a pointer back to its item object.
  EXPECT_EQ(Info.dwItemData, reinterpret_cast<ULONG_PTR>(M->GetItem(1)));
  DestroyMenu(M->Handle);
  M->Handle = nullptr;
}

TEST_F(MenusTest, AHiddenItemKeepsItsPlaceButIsNotInserted) {
  RefPtr<TKvMenu> M = MenuOf({u"A", u"B", u"C"});
  M->GetItem(1)->SetFlags(mif_Hidden);
  M->GetItem(2)->SetFlags(mif_Checked | mif_Disabled | mif_Default);
  M->Handle = CreatePopupMenu();
  M->Rebuild();
  ASSERT_EQ(GetMenuItemCount(M->Handle), 2);
  EXPECT_EQ(NativeText(M->Handle, 0), u"A");
  // Native positions skip hidden items: C is index 2 in the menu object but position 1 in the
  // native menu.
  EXPECT_EQ(NativeText(M->Handle, 1), u"C");
  EXPECT_EQ(M->Count(), 3);
  EXPECT_EQ(M->GetItem(1)->Caption, u"B");
  const UINT State = GetMenuState(M->Handle, 1, MF_BYPOSITION);
  EXPECT_NE(State & MF_CHECKED, 0u);
  EXPECT_NE(State & MF_GRAYED, 0u);
  // C is both default and disabled; without GMDI_USEDISABLED the search would pass over it and
  // report no default item.
  EXPECT_EQ(GetMenuDefaultItem(M->Handle, TRUE, GMDI_USEDISABLED), 1u);
  // The index limit is the full count of 3, hidden item included, so 3 is the first index out of
  // range.
  EXPECT_THROW(M->GetItem(3), EAssertionFailed);
  DestroyMenu(M->Handle);
  M->Handle = nullptr;
}

TEST_F(MenusTest, TheLowestFreedIdIsGivenAgain) {
  RefPtr<TKvMenu> M = MenuOf({u"1", u"2", u"3"});
  const uint16_t Low = M->GetItem(0)->Id;
  const uint16_t Mid = M->GetItem(1)->Id;
  EXPECT_GT(Low, 0);
  Release(M->GetItem(1));  // the menu's reference: the item leaves the menu
  EXPECT_EQ(M->Count(), 2);
  // Low is freed after Mid yet is handed out first, so ids do not return in the order they were
  // freed.
  Release(M->GetItem(0));
  EXPECT_EQ(M->AddItem()->Id, Low);
  EXPECT_EQ(M->AddItem()->Id, Mid);
  // The upper bound belongs to the range, so 2003 counts as in use until the range is freed below.
  ReserveMenuIds(2000, 2003);
  EXPECT_GE(HighestMenuId(), 2003);
  FreeMenuIds(2000, 2003);
}

TEST_F(MenusTest, APopupOpenedFromTheKeyboardStartsOnItsFirstItem) {
  RefPtr<TKvMenu> M = MenuOf({u"First", u"Second"});
  TClicks C;
  // Both items get the handler, so a count of 1 shows that the item not chosen stayed silent.
  for (int32_t I = 0; I < 2; ++I) M->GetItem(I)->OnClick = BindMethod<&TClicks::OnClick>(&C);
  // Written by the worker and read by the test thread, hence atomic.
  std::atomic<UINT> FirstState{0}, SecondState{0};
  {
    TPopupDriver Driver([&](HWND) {
      FirstState = GetMenuState(M->Handle, 0, MF_BYPOSITION);
      SecondState = GetMenuState(M->Handle, 1, MF_BYPOSITION);
      // Return is sent without any arrow key, so it can only choose the item that was highlighted
      // on opening.
      PostKey(VK_RETURN);
    });
    TKvMenuItem* Chosen = ShowPopupMenu(M.Get(), 100, 100, true);
    EXPECT_TRUE(Driver.Seen.load());
    EXPECT_EQ(Chosen, M->GetItem(0));
  }
  EXPECT_NE(FirstState.load() & MF_HILITE, 0u);
  EXPECT_EQ(SecondState.load() & MF_HILITE, 0u);
  EXPECT_EQ(C.Count, 1);
  EXPECT_EQ(C.Last, M->GetItem(0));
  // The native menu lasts only while the popup is shown, which is why the item states are read
  // inside the driver.
  EXPECT_EQ(M->Handle, nullptr);
  EXPECT_EQ(M->Binder, nullptr);
}

TEST_F(MenusTest, ChoosingNothingAnswersNullAndClicksNothing) {
  RefPtr<TKvMenu> M = MenuOf({u"First", u"Second"});
  M->GetItem(1)->SetSubMenu(MenuOf({u"Inner"}));
  TClicks C;
  M->GetItem(0)->OnClick = BindMethod<&TClicks::OnClick>(&C);
  std::atomic<UINT> Hilite{0};
  // Starts at -1, a value no check expects, so a depth that was never read cannot pass for 1.
  std::atomic<int32_t> Depth{-1};
  TKvMenuItem* Chosen = nullptr;
  {
    TPopupDriver Driver([&](HWND) {
      Hilite = GetMenuState(M->Handle, 0, MF_BYPOSITION) & MF_HILITE;
      Depth = NativeModalDepth.load();
      PostKey(VK_ESCAPE);
    });
    Chosen = ShowPopupMenu(M.Get(), 100, 100, false);
    // Hilite starts at 0, which is also the expected answer, so this check is needed to show that
    // the popup was really seen.
    EXPECT_TRUE(Driver.Seen.load());
  }
  EXPECT_EQ(Chosen, nullptr);
  EXPECT_EQ(C.Count, 0);
  EXPECT_EQ(Hilite.load(), 0u);
  EXPECT_EQ(Depth.load(), 1);
  // The depth is 1 while the popup is open and has to be back at 0 once ShowPopupMenu returns.
  EXPECT_EQ(NativeModalDepth.load(), 0);
}

TEST_F(MenusTest, AMenuBarFollowsItsItemsAndRunsTheirCommands) {
  RefPtr<TKvForm> Form = New<TKvForm>();
  Form->SetBoundsRect({40, 40, 440, 340});
  Form->Show();
  auto* Controller = dynamic_cast<TWinFormController*>(Form->Controller.Get());
  ASSERT_NE(Controller, nullptr);
  RefPtr<TKvMenu> Bar = MenuOf({u"File", u"Edit", u"Help"});
  Bar->GetItem(0)->SetSubMenu(MenuOf({u"Open", u"Exit"}));
  TClicks C;
  TKvMenuItem* Exit = Bar->GetItem(0)->SubMenu->GetItem(1);
  Exit->OnClick = BindMethod<&TClicks::OnClick>(&C);
  AttachMainMenu(Controller, Bar.Get());
  HWND W = Controller->Handle;
  ASSERT_EQ(GetMenu(W), Bar->Handle);
  ASSERT_EQ(GetMenuItemCount(Bar->Handle), 3);

  // Hiding takes an item off the bar, showing puts it back in its place.
  Bar->GetItem(1)->SetFlags(mif_Hidden);
  EXPECT_EQ(GetMenuItemCount(Bar->Handle), 2);
  // With Edit hidden, Help moves up to position 1; showing Edit again pushes it back to 2.
  EXPECT_EQ(NativeText(Bar->Handle, 1), u"Help");
  Bar->GetItem(1)->SetFlags(0);
  EXPECT_EQ(GetMenuItemCount(Bar->Handle), 3);
  EXPECT_EQ(NativeText(Bar->Handle, 1), u"Edit");
  Bar->GetItem(2)->SetCaption(u"&Help");
  EXPECT_EQ(NativeText(Bar->Handle, 2), u"&Help");
  Bar->InsertItem(0)->SetCaption(u"First");
  EXPECT_EQ(NativeText(Bar->Handle, 0), u"First");
  // Takes the inserted item away again, so that File is back at position 0 for the drop-down check
  // below.
  Release(Bar->GetItem(0));
  EXPECT_EQ(GetMenuItemCount(Bar->Handle), 3);

  // A drop-down is filled when it opens; its commands arrive as WM_COMMAND.
  HMENU File = GetSubMenu(Bar->Handle, 0);
  ASSERT_NE(File, nullptr);
  // Sending the message directly fills the drop-down without opening it, so no menu loop blocks
  // the test.
  SendMessageW(W, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(File), 0);
  ASSERT_EQ(GetMenuItemCount(File), 2);
  EXPECT_EQ(NativeText(File, 1), u"Exit");
  SendMessageW(W, WM_COMMAND, Exit->Id, 0);
  EXPECT_EQ(C.Count, 1);

  DetachMainMenu(Bar.Get());
  EXPECT_EQ(GetMenu(W), nullptr);
  EXPECT_EQ(Bar->Binder, nullptr);
  // The item still exists, as Bar holds it, but after detaching its id no longer reaches it
  // through the window, so the count stays at 1.
  SendMessageW(W, WM_COMMAND, Exit->Id, 0);
  EXPECT_EQ(C.Count, 1);
  AttachMainMenu(Controller, Bar.Get());
  EXPECT_NE(GetMenu(W), nullptr);
  // Exit points into this bar and must not be used after this line.
  Bar.Reset();  // a bar that goes leaves its window
  EXPECT_EQ(GetMenu(W), nullptr);
  Form->Hide();
  Form.Reset();
}

TEST_F(MenusTest, TheExplorerMenuOfAFileHoldsTheShellsCommands) {
  const fs::path Dir = fs::path(APP_TEST_TMP) / "explorermenu";
  fs::remove_all(Dir);
  fs::create_directories(Dir);
  std::ofstream(Dir / "doc.txt") << "text";
  wchar_t Folder[MAX_PATH] = {};
  GetFullPathNameW(L".", MAX_PATH, Folder, nullptr);
  using TFn = wchar_t*(CDECL*)(const char*);
  // Wine's kernel32 exports this function, which turns a Unix path into the DOS path the shell
  // needs. Where the export does not exist the pointer is null and the test stops at the
  // assertion.
  auto Dos = reinterpret_cast<TFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  ASSERT_NE(Dos, nullptr);
  const std::u16string Path = FromWide(Dos(Dir.string().c_str()));

  // Names are separated by semicolons and a trailing one is allowed. The missing file does not
  // prevent the menu, since doc.txt exists; a list with only the missing file gives no shell menu,
  // as checked at the end.
  RefPtr<TKvExplorerMenu> M = New<TKvExplorerMenu>(nullptr, Path, u"doc.txt;missing.txt;");
  ASSERT_TRUE(M->ShellMenu);
  // The shell's ids are taken directly above the highest id in use: if that is 40, FirstId is 41.
  // Destroying the menu object gives the range back, so the highest id returns to this value.
  const int32_t Before = HighestMenuId();
  M->Handle = CreatePopupMenu();
  M->Rebuild();
  const int32_t Items = GetMenuItemCount(M->Handle);
  EXPECT_GT(Items, 0);  // with a last id below the first the shell adds nothing
  EXPECT_EQ(M->FirstId, Before + 1);
  EXPECT_GT(M->LastId, M->FirstId);
  EXPECT_EQ(HighestMenuId(), M->LastId);
  M->Rebuild();  // a filled menu is left alone
  EXPECT_EQ(GetMenuItemCount(M->Handle), Items);
  EXPECT_FALSE(M->InvokeShellCommand(-1));
  // A non-null start value, never dereferenced, shows that a failed search sets the result to
  // null.
  TKvMenuItem* Item = reinterpret_cast<TKvMenuItem*>(1);
  EXPECT_FALSE(M->FindItemById(M->LastId + 1, Item));
  EXPECT_EQ(Item, nullptr);
  DestroyMenu(M->Handle);
  M->Handle = nullptr;
  M.Reset();
  EXPECT_EQ(HighestMenuId(), Before);

  RefPtr<TKvExplorerMenu> None = New<TKvExplorerMenu>(nullptr, Path, u"missing.txt");
  EXPECT_FALSE(None->ShellMenu);
  // A folder that does not exist is no error for the constructor; the object is made without a
  // shell menu.
  RefPtr<TKvExplorerMenu> NoFolder = New<TKvExplorerMenu>(nullptr, Path + u"\\no such folder", u"doc.txt");
  EXPECT_FALSE(NoFolder->ShellMenu);
}

}  // namespace menus_test
}  // namespace app
