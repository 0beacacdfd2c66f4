// The menu services of form windows under Wine: services only for forms, a bar that appears with
// its first item, a popup posted from an event and chosen from, descriptions filled into menus,
// the themed bar's painting, and ":shell" descriptions.
#include "winapp/win/winMenuServices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "foundation/Clock.h"
#include "foundation/Foundation.h"
#include "foundation/kvMonitors.h"
#include "foundation/kxThreads2.h"
#include "imaging/Imaging.h"
#include "winapp/kvAppPostman.h"
#include "winapp/win/winApplication.h"
#include "winapp/win/winForms.h"

namespace app {
namespace winmenuservices_test {

namespace fs = std::filesystem;

// Keeps the selected id of each md_Chosen event in arrival order. The tests compare the whole
// list, so a command announced twice fails them just as a missing one does.
class TChoices : public TEventHandler {
public:
  std::vector<int32_t> Ids;
  void HandleEvent(TRefObject*, int32_t Tag, TRefObject* Data) override {
    // The cast is unchecked: under this tag Data has to be a TMenuDesc, which is why the tag is
    // tested first.
    if (Tag == md_Chosen) Ids.push_back(static_cast<TMenuDesc*>(Data)->GetSelectedId());
  }
};

struct TResizes {
  int32_t Count = 0;
  void OnResize(TRefObject*) { ++Count; }
};

// Style ignores its control argument, so a test may pass a pointer that is no real control. The
// three background bytes differ from each other, which lets a pixel test tell blue from red.
struct TThemeHook {
  static void Style(TFrameControl*, TControlMenuStyle& S) {
    S.Themed = true;
    S.Font.Name = u"Tahoma";
    S.Font.Size = 9;
    S.Font.Color = {255, 255, 255};
    S.Font.BkColor = {40, 30, 20};  // blue, green, red
    S.DisabledTextColor = {128, 128, 128};
  }
};

class WinMenuServicesTest : public ::testing::Test {
protected:
  void SetUp() override {
    Initialize_foundation();
    Initialize_kxThreads2();
    Initialize_kvMonitors();
    Initialize_imaging();
    Initialize_winApplication();
    Initialize_kvAppPostman();
    Initialize_winForms();
    Initialize_winMenuServices();
    // Application is a global, so one left behind by an earlier test stops the setup here and the
    // test body does not run.
    ASSERT_EQ(Application, nullptr);
    CreateApplicationProc();
    App = WinApplication;
    Form = New<TKvForm>();
    Form->SetBoundsRect({60, 60, 460, 360});
    Form->Show();
    Window = static_cast<HWND>(Form->Controller->GetHandle());
  }
  // The style hook is global and is cleared first, or it would theme the windows of later tests.
  // The form goes before the application is finalized and freed.
  void TearDown() override {
    ControlMenuStyleHook = nullptr;
    Form->Hide();
    Form.Reset();
    if (!App->Finalized) App->Finalize();
    Free(App);
  }
  // Ids count up from 100 in caption order: for Open and Exit they are 100 and 101. The expected
  // ids in the tests rest on this.
  static RefPtr<TMenuDesc> Commands(const std::u16string& Name, std::initializer_list<const char16_t*> Captions) {
    RefPtr<TMenuDesc> D = New<TMenuDesc>(Name);
    int32_t Id = 100;
    for (const char16_t* C : Captions) D->AddCommand(C, Id++, true);
    return D;
  }
  TWinApplication* App = nullptr;
  RefPtr<TKvForm> Form;
  HWND Window = nullptr;
};

TEST_F(WinMenuServicesTest, OnlyFormWindowsGetServices) {
  // The desktop is a valid window but belongs to no form, so null here is not the answer to a bad
  // handle.
  EXPECT_EQ(CreateMenuServices(GetDesktopWindow(), nullptr), nullptr);
  RefPtr<TMenuServices> S = CreateMenuServices(Window, nullptr);
  ASSERT_TRUE(S);
  auto* W = dynamic_cast<TWinMenuServices*>(S.Get());
  ASSERT_NE(W, nullptr);
  EXPECT_EQ(W->Theme, nullptr);
  EXPECT_FALSE(W->MenuBar->OwnerDraw);
}

TEST_F(WinMenuServicesTest, TheBarAppearsWithItsFirstItem) {
  RefPtr<TMenuServices> S = CreateMenuServices(Window, nullptr);
  TResizes R;
  S->OnMenuBarResize = BindMethod<&TResizes::OnResize>(&R);
  EXPECT_EQ(GetMenu(Window), nullptr);
  const int32_t Before = Form->GetClientRect().Height();
  RefPtr<TMenuDesc> FileMenu = Commands(u"file", {u"Open", u"Exit"});
  TMainMenuItem* File = S->CreateMainMenuItem(u"&File", FileMenu.Get());
  TMainMenuItem* Help = S->CreateMainMenuItem(u"&Help", nullptr);
  HMENU Bar = GetMenu(Window);
  ASSERT_NE(Bar, nullptr);
  EXPECT_EQ(GetMenuItemCount(Bar), 2);
  // A native menu bar takes its room from the client area, so the client height shrinks while the
  // window keeps its size.
  EXPECT_LT(Form->GetClientRect().Height(), Before);
  // Two items were created but one resize is expected: the event goes with the change of the bar,
  // not with each item.
  EXPECT_EQ(R.Count, 1);
  HMENU Drop = GetSubMenu(Bar, 0);
  ASSERT_NE(Drop, nullptr);
  // Windows sends this message before a drop-down opens. Sending it by hand has the menu filled
  // without entering the modal menu loop.
  SendMessageW(Window, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(Drop), 0);
  EXPECT_EQ(GetMenuItemCount(Drop), 2);

  RefPtr<TChoices> C = New<TChoices>();
  FileMenu->SubscribeCommands(C.Get(), true, md_Chosen);
  auto* Native = static_cast<TWinMainMenuItem*>(File)->NativeItem;
  // The message carries the native item's own id, while the handler must receive the description's
  // id: position 1 is Exit, so 101.
  SendMessageW(Window, WM_COMMAND, Native->SubMenu->GetItem(1)->Id, 0);
  EXPECT_EQ(C->Ids, std::vector<int32_t>{101});

  Help->Hidden = true;
  Help->Update();
  EXPECT_EQ(GetMenuItemCount(GetMenu(Window)), 1);
  Release(File);
  Release(Help);
  // File was the last visible item, and Help was hidden before. With both released the window has
  // no menu and gets its full client height back.
  EXPECT_EQ(GetMenu(Window), nullptr);
  EXPECT_EQ(Form->GetClientRect().Height(), Before);
  // R was declared after S and is destroyed before it, so the event must let go of R while both
  // still exist.
  S->OnMenuBarResize = {};
}

TEST_F(WinMenuServicesTest, APopupPostedFromAnEventIsShownAfterItAndAnnouncesTheChoice) {
  RefPtr<TMenuServices> S = CreateMenuServices(Window, nullptr);
  RefPtr<TMenuDesc> D = Commands(u"EditContextMenu", {u"Cut", u"Copy", u"Paste"});
  RefPtr<TChoices> C = New<TChoices>();
  D->SubscribeCommands(C.Get(), false, md_Chosen);
  std::atomic<bool> PendingWhilePosted{false};
  struct TPoster {
    TMenuServices* S;
    TMenuDesc* D;
    std::atomic<bool>* Pending;
    void Post(TRefObject*, int32_t, TRefObject*) {
      // IsPopupPending is read straight after this call. True shows that Popup came back without
      // waiting for a choice.
      S->Popup(200, 200, RefPtr<TMenuDesc>(D));
      *Pending = S->IsPopupPending();
    }
    void Stop(TRefObject*, int32_t, TRefObject*) { Application->Terminate(); }
  } Poster{S.Get(), D.Get(), &PendingWhilePosted};
  // An open menu keeps its thread in a modal loop, so the keys must come from another thread. It
  // looks for a visible window of the system menu class for up to 400 * 20 ms, about 8 seconds.
  std::thread Driver([] {
    for (int32_t I = 0; I < 400; ++I) {
      SleepMs(20);
      HWND Popup = FindWindowW(L"#32768", nullptr);
      if (!Popup || !IsWindowVisible(Popup)) continue;
      HWND Helper = FindWindowW(L"PopupMenuCallbackHelper", nullptr);
      // The first Down selects Cut (100), the second Copy (101), and Return chooses it, hence the
      // single 101 at the end.
      for (UINT Key : {UINT(VK_DOWN), UINT(VK_DOWN), UINT(VK_RETURN)}) {
        PostMessageW(Helper, WM_KEYDOWN, Key, 0);
        PostMessageW(Helper, WM_KEYUP, Key, 0);
      }
      return;
    }
  });
  TApplication::QueueCall(BindMethod<&TPoster::Post>(&Poster), nullptr, 0, nullptr);
  // Waits about 10 seconds at most, longer than the driver's search, and queues Stop even when
  // nothing was chosen, so that a missing choice ends in a failed check.
  std::thread Stopper([&] {
    for (int32_t I = 0; I < 500 && C->Ids.empty(); ++I) SleepMs(20);
    TApplication::QueueCall(BindMethod<&TPoster::Stop>(&Poster), nullptr, 0, nullptr);
  });
  App->Run();
  // Both threads must be joined before the locals go away: destroying a joinable std::thread ends
  // the process.
  Driver.join();
  Stopper.join();
  EXPECT_TRUE(PendingWhilePosted.load());
  EXPECT_FALSE(S->IsPopupPending());
  EXPECT_EQ(C->Ids, std::vector<int32_t>{101});
}

TEST_F(WinMenuServicesTest, DescriptionsFillMenusAndEmptySubMenusBecomeItems) {
  RefPtr<TWinMenuServices> S = New<TWinMenuServices>(Form->Controller.Get(), nullptr);
  RefPtr<TMenuDesc> D = Commands(u"main", {u"Open", u"Sub", u"Check"});
  // A sub-menu without items must not open an empty popup: Open becomes a plain item and keeps its
  // shortcut. Sub has a real sub-menu, so its shortcut is dropped and Key is 0.
  D->Items[0].SubMenu = New<TMenuDesc>(u"empty");
  D->Items[0].Shortcut = {uint16_t('O'), ss_Ctrl, 0};
  D->Items[1].SubMenu = Commands(u"sub", {u"Inner"});
  D->Items[1].Shortcut = {uint16_t('S'), ss_Ctrl, 0};
  D->Items[2].ItemFlags = mdf_Checked | mdf_Radio;
  D->Items[2].Disabled = true;
  D->DefaultIndex = 0;
  RefPtr<TKvMenu> M = New<TKvMenu>();
  FillMenu(S.Get(), M.Get(), D.Get());
  ASSERT_EQ(M->Count(), 3);
  EXPECT_EQ(M->Desc, D.Get());
  EXPECT_EQ(M->GetItem(0)->SubMenu, nullptr);
  EXPECT_EQ(M->GetItem(0)->Shortcut.Key, uint16_t('O'));
  EXPECT_EQ(M->GetItem(0)->Flags, mif_Default);
  ASSERT_NE(M->GetItem(1)->SubMenu, nullptr);
  EXPECT_EQ(M->GetItem(1)->Shortcut.Key, 0);
  EXPECT_EQ(M->GetItem(1)->SubMenu->GetItem(0)->Caption, u"Inner");
  EXPECT_EQ(M->GetItem(2)->Flags, mif_Checked | mif_Radio | mif_Disabled);

  // Filling again reuses the items and drops the extra ones from the end.
  TKvMenuItem* First = M->GetItem(0);
  RefPtr<TMenuDesc> Shorter = Commands(u"short", {u"One"});
  FillMenu(S.Get(), M.Get(), Shorter.Get());
  ASSERT_EQ(M->Count(), 1);
  EXPECT_EQ(M->GetItem(0), First);
  EXPECT_EQ(First->Caption, u"One");
  // The mif_Default flag from the first fill must not stay on the reused item.
  EXPECT_EQ(First->Flags, 0);

  RefPtr<TChoices> C = New<TChoices>();
  Shorter->SubscribeCommands(C.Get(), false, md_Chosen);
  // Both descriptions use id 100, but only Shorter has a subscriber, so its arrival shows that the
  // reused item now reports to the new description.
  First->Click();
  EXPECT_EQ(C->Ids, std::vector<int32_t>{100});
}

TEST_F(WinMenuServicesTest, TheLastItemOfAThemedBarPaintsTheBarToItsEnd) {
  ControlMenuStyleHook = &TThemeHook::Style;
  int32_t ControlStandIn = 0;  // the hook is asked only about a control
  // Style never looks at this pointer. Code that read it as a TFrameControl would run past a
  // four-byte integer.
  RefPtr<TMenuServices> S = CreateMenuServices(Window, reinterpret_cast<TFrameControl*>(&ControlStandIn));
  auto* W = dynamic_cast<TWinMenuServices*>(S.Get());
  ASSERT_NE(W, nullptr);
  ASSERT_TRUE(W->Theme);
  EXPECT_TRUE(W->MenuBar->OwnerDraw);
  EXPECT_EQ(W->Theme->BackColor, (TFColor{40, 30, 20}));
  EXPECT_EQ(W->Theme->DisabledTextColor, (TFColor{128, 128, 128}));
  TMainMenuItem* A = S->CreateMainMenuItem(u"&File", nullptr);
  TMainMenuItem* B = S->CreateMainMenuItem(u"&Edit", nullptr);
  int32_t Width = 0, Height = 0;
  W->MeasureBarItem(static_cast<TWinMainMenuItem*>(A)->NativeItem, Width, Height);
  EXPECT_GT(Width, 0);
  EXPECT_EQ(Height, GetSystemMetrics(SM_CYMENU));

  RefPtr<TFastDIB> Canvas = New<TFastDIB>();
  // At 24 bits a pixel takes three bytes, blue first, so column x starts at byte 3 * x and its red
  // is at 3 * x + 2.
  Canvas->SetSize(400, 20, 24);
  auto Paint = [&](TMainMenuItem* Item, bool Selected) {
    // White sets every byte to 255, a value the bar colour does not contain, so untouched pixels
    // can be recognised. The item covers columns 0 to 49 of 400, which leaves column 300 well
    // outside it.
    std::memset(Canvas->Bits, 0xFF, size_t(Canvas->Size));
    RECT R = {0, 0, 50, 20};
    W->DrawBarItem(static_cast<TWinMainMenuItem*>(Item)->NativeItem, static_cast<HDC>(Canvas->DC), R, Selected);
    // GDI may batch its drawing, so it is flushed before the bits are read directly.
    GdiFlush();
  };
  Paint(A, false);
  EXPECT_EQ(Canvas->PictureRow(1)[3 * 2], 40);    // inside: the bar colour (its blue byte)
  EXPECT_EQ(Canvas->PictureRow(1)[3 * 300], 255);  // right of a middle item: untouched
  Paint(B, false);
  EXPECT_EQ(Canvas->PictureRow(1)[3 * 300], 40);
  EXPECT_EQ(Canvas->PictureRow(1)[3 * 300 + 2], 20);
  Paint(B, true);
  const COLORREF Hot = GetSysColor(COLOR_MENUHILIGHT);
  EXPECT_EQ(Canvas->PictureRow(1)[3 * 2], GetBValue(Hot));
  // The highlight stays within the item's rectangle; the rest of the bar keeps its normal colour
  // even when the last item is selected.
  EXPECT_EQ(Canvas->PictureRow(1)[3 * 300], 40);
  Release(B);
  Release(A);
}

TEST_F(WinMenuServicesTest, ShellDescriptionsCarryTheExplorerMenu) {
  const fs::path Dir = fs::path(APP_TEST_TMP) / "shellmenudesc";
  fs::remove_all(Dir);
  fs::create_directories(Dir);
  std::ofstream(Dir / "doc.txt") << "text";
  using TFn = wchar_t*(CDECL*)(const char*);
  // This kernel32 export exists under Wine only and turns a Unix path into a DOS path. Elsewhere
  // the lookup gives null and the call below would crash.
  auto Dos = reinterpret_cast<TFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  const std::u16string Folder = FromWide(Dos(Dir.string().c_str()));
  const std::vector<std::u16string> Names = {u"", u"doc.txt", u"later.txt"};
  // Of the three names only doc.txt exists on disk. The same list must give a description with 2
  // and null with 1.
  RefPtr<TMenuDesc> D = CreateShellMenuDesc(Folder, Names, 2);
  ASSERT_TRUE(D);
  EXPECT_EQ(D->Name, u":shell");
  EXPECT_EQ(D->Count, 1);
  EXPECT_NE(dynamic_cast<TKvExplorerMenu*>(D->ShellMenu.Get()), nullptr);
  EXPECT_EQ(CreateShellMenuDesc(Folder, Names, 1), nullptr);
  const std::vector<std::u16string> Missing = {u"missing.txt"};
  EXPECT_EQ(CreateShellMenuDesc(Folder, Missing, 5), nullptr);

  // As a sub-menu of a description, the Explorer menu itself is the item's sub-menu.
  RefPtr<TWinMenuServices> S = New<TWinMenuServices>(Form->Controller.Get(), nullptr);
  RefPtr<TMenuDesc> Main = Commands(u"main", {u"Open", u"More"});
  Main->Items[1].SubMenu = D;
  RefPtr<TKvMenu> M = New<TKvMenu>();
  FillMenu(S.Get(), M.Get(), Main.Get());
  EXPECT_EQ(M->GetItem(1)->SubMenu.Get(), D->ShellMenu.Get());
}

}  // namespace winmenuservices_test
}  // namespace app
