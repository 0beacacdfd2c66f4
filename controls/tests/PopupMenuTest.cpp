// Popups on forms without a window: placement against the monitor edges, Esc and owner moves
// closing, the clicked row and its freeing, and the height limit that brings in a bar.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "controls/Controls.h"
#include "controls/kvDrawFormServices.h"
#include "controls/kvPopupForm.h"
#include "controls/kvStdFrameControls.h"
#include "controls/tests/FrameTestSupport.h"
#include "controls/tests/ListTestSupport.h"
#include "foundation/Foundation.h"
#include "imaging/Imaging.h"
#include "winapp/kvTextInputClient.h"
#include "winapp/tests/FormTestSupport.h"
#include "winapp/tests/ScreenTestSupport.h"

namespace app::testing {
namespace {

using kvDrawFrameUtils::TKeyboardData;
using testsupport::TScreenScope;

// Fixture with a 400 by 300 owner form at (100, 100), an anchor control on it and a popup menu
// made for that form. No real window is needed, because the hook that allocates form services is
// replaced by a windowless one for the length of each test.
class PopupMenu : public FrameTest {
protected:
  TAllocFormFunc SavedAlloc = nullptr;
  TCreateScrollBarHook SavedHook = nullptr;
  RefPtr<TFormServices> Owner;
  TFrameControl* Anchor = nullptr;
  TPopupHolder<TPopupMenu> Menu;
  int32_t ClosedCount = 0;

  static void SetUpTestSuite() {
    Initialize_foundation();
    Initialize_imaging();
    Initialize_controls();
  }
  void SetUp() override {
    FrameTest::SetUp();
    CheckLeaks = false;  // style stores and list themes are made on first use
    // Both hooks are process-wide variables, so the old values are kept here and put back in
    // TearDown; otherwise tests in other fixtures would get windowless forms and 10-pixel bars.
    SavedAlloc = std::exchange(AllocFormFunc, &AllocWindowlessServices);
    SavedHook = std::exchange(CreateScrollBarHook, &MakeFixedBar<10>);
    Owner = AllocFormServices(0, false);
    Owner->SetBounds({100, 100, 500, 400});
    Anchor = NewChildControl<TLogControl>(Owner->Root, u"Anchor", TRect{20, 30, 120, 50});
    Menu = MakePopup<TPopupMenu>(0, Owner.Get());
    // The lambda captures nothing and gets the counter as its data pointer. That pointer stays
    // good because TearDown drops the menu while the fixture still exists.
    Menu.Popup->OnClose = TPopupCloseEvent([](void* D, TPopupForm*) { ++*static_cast<int32_t*>(D); }, &ClosedCount);
  }
  void TearDown() override {
    // The menu goes before the owner form it was made for, and the hooks are restored after both
    // are released.
    Menu = {};
    Anchor = nullptr;
    Owner.Reset();
    AllocFormFunc = SavedAlloc;
    CreateScrollBarHook = SavedHook;
    FrameTest::TearDown();
  }
  // Adds N rows with one-letter captions, A, B, C and so on, then fits the popup to them.
  // SizeToList comes last so that it measures the complete list; 0 asks for no particular width.
  void Fill(int32_t N) {
    for (int32_t I = 0; I < N; ++I) Menu.Popup->AddItem(std::u16string(1, char16_t(u'A' + I)));
    Menu.Popup->SizeToList(0);
  }
  bool Press(TFrameControl* Root, uint16_t Key) { return SendKey(Root, Key); }
};

TEST(PopupPlacement, KeepsTheAnchorEdgeAndTheFarEdgeOnTheMonitor) {
  TScreenScope Scope({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}, {{1920, 0, 3840, 1080}, {1920, 0, 3840, 1040}}});
  struct TCase {
    const char* What;
    TPoint Anchor, Size;
    bool Above, Right;
    TPoint Want;
  };
  // Limits come from the first rectangle of a monitor pair, not the second: 900 + 300 = 1200
  // passes 1080, so the top becomes 1080 - 300 = 780, where 1040 would have given 740.
  // Right-aligned, 3900 ends at 3840, so the left is 3640. From 1900, 20 pixels lie on the first
  // monitor and 180 on the second, which therefore wins.
  const TCase Cases[] = {
      {"room below", {100, 100}, {200, 300}, false, false, {100, 100}},
      {"near the bottom: moves up", {100, 900}, {200, 300}, false, false, {100, 780}},
      {"above, near the top: moves down", {100, 100}, {200, 300}, true, false, {100, 0}},
      {"right-aligned near the right edge", {3900, 100}, {200, 300}, false, true, {3640, 100}},
      {"left edge off the monitor", {-50, 100}, {200, 300}, false, false, {0, 100}},
      {"mostly on the second monitor", {1900, 100}, {200, 300}, false, false, {1920, 100}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    EXPECT_EQ(PlacePopup(C.Anchor, C.Size, C.Above, C.Right), C.Want);
  }
}

TEST_F(PopupMenu, ShowsBelowTheAnchorAndEscCancels) {
  TScreenScope Scope;
  Fill(3);
  ASSERT_TRUE(Menu.Popup->ShowFor(Anchor, false, false));
  EXPECT_TRUE(Menu.Popup->IsOpen());
  EXPECT_FALSE(Menu.Popup->ShowFor(Anchor, false, false)) << "already open";
  const TPoint Below = Anchor->ClientToScreen(0, Anchor->Height);
  EXPECT_EQ(Menu.Services->GetBounds().Left, Below.X);
  EXPECT_EQ(Menu.Services->GetBounds().Top, Below.Y);
  EXPECT_TRUE(Press(Menu.Services->Root, vk_Escape));
  EXPECT_FALSE(Menu.Popup->IsOpen());
  EXPECT_FALSE(Menu.Services->GetFlag(sf_Visible));
  EXPECT_TRUE(Menu.Popup->Cancelled);
  EXPECT_EQ(ClosedCount, 1);
}

TEST_F(PopupMenu, MovingOrResizingTheOwnerCloses) {
  TScreenScope Scope;
  Fill(3);
  // The same popup is opened twice, so the second turn also shows that it can be reopened after an
  // owner change closed it; the close count therefore adds up to 2.
  for (bool Resize : {false, true}) {
    SCOPED_TRACE(Resize);
    ASSERT_TRUE(Menu.Popup->ShowFor(Anchor, false, false));
    if (Resize) Owner->Root->SetSize(Owner->Root->Width + 10, Owner->Root->Height);
    else Owner->Root->Moved();
    EXPECT_FALSE(Menu.Popup->IsOpen());
  }
  EXPECT_EQ(ClosedCount, 2);
}

TEST_F(PopupMenu, AClickedRowIsTheChoiceUntilItIsFreed) {
  TScreenScope Scope;
  Fill(3);
  ASSERT_TRUE(Menu.Popup->ShowFor(Anchor, false, false));
  TFrameList* L = Menu.Popup->GetList();
  // The row is focused as well as clicked, so the index check below does not tell which of the two
  // GetItemIndex goes by.
  L->FocusItem(L->GetItem(1));
  L->GetItem(1)->Click();
  EXPECT_FALSE(Menu.Popup->IsOpen());
  EXPECT_EQ(Menu.Popup->ClickedItem, L->GetItem(1));
  EXPECT_FALSE(Menu.Popup->Cancelled);
  EXPECT_EQ(Menu.Popup->GetItemIndex(), 1);
  // The popup remembers the clicked row by pointer beyond its closing, so freeing the row has to
  // clear that pointer or a later read would reach a dead control.
  Free(L->GetItem(1));
  EXPECT_EQ(Menu.Popup->ClickedItem, nullptr);
}

TEST_F(PopupMenu, AListTallerThanMaxHeightIsCutAndWidensByTheBar) {
  TScreenScope Scope;
  Fill(3);
  const int32_t W = Menu.Popup->ListBox->Width, H = Menu.Popup->ListBox->Height;
  EXPECT_EQ(Menu.Popup->Width, W + 2);
  EXPECT_EQ(Menu.Popup->Height, H + 2);
  EXPECT_EQ(Menu.Popup->ListBox->VertBar, nullptr);
  // The limit applies to the list box and not to the popup around it, which is 2 pixels larger
  // each way. Five pixels too few are enough to bring in the bar, whose 10 pixels are added to the
  // width.
  Menu.Popup->MaxHeight = H - 5;
  Menu.Popup->SizeToList(0);
  EXPECT_EQ(Menu.Popup->ListBox->Height, H - 5);
  ASSERT_NE(Menu.Popup->ListBox->VertBar, nullptr);
  EXPECT_EQ(Menu.Popup->ListBox->Width, W + 10);
  // A wider wish: the popup's outer width.
  Menu.Popup->MaxHeight = 10000;
  // Extra is what the form's bounds have beyond the popup control. It is measured before resizing
  // and taken as constant, so a wish of 300 leaves 300 - Extra for the control itself.
  const int32_t Extra = Menu.Services->GetBounds().Width() - Menu.Popup->Width;
  Menu.Popup->SizeToList(300);
  EXPECT_EQ(Menu.Popup->Width + Extra, 300);
}

}  // namespace
}  // namespace app::testing
