// Form services without a window: placement arithmetic on a made-up display, the close action
// of the first and later services, modal runs that end normally or by an exception, and the
// form component's client layout.
#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

#include "controls/kvFormServices.h"
#include "controls/tests/FrameTestSupport.h"
#include "foundation/kxExceptions.h"
#include "winapp/tests/ScreenTestSupport.h"

namespace app {
namespace {

using testing::TLogControl;
using testing::TRecordingDevice;
using testsupport::TScreenScope;

// Services whose "window" is a rectangle: every operation the base builds on works on it.
class TRectServices : public TFormServices {
  using inherited = TFormServices;

public:
  // Tests may write this field directly to set a starting position; only SetBounds raises the
  // counter below.
  TRect Bounds{100, 100, 500, 400};
  // Tells a window left alone from one moved to the place it already had, which the rectangle
  // cannot show.
  int32_t SetBoundsCalls = 0;
  bool Visible = false;
  // Stands in for the dialog's modal loop: it can look at the state during the run, return a
  // result or throw. When unset, ShowModal returns 0.
  std::function<int32_t()> ModalRun;

  TRectServices() : TFormServices(0) {}

  void GetCaption(std::u16string& Caption) override { Caption.clear(); }
  void SetCaption(const std::u16string&) override {}
  // Only visibility is kept. Other flags read as false, and setting them has no effect.
  bool GetFlag(int32_t Flag) override { return Flag == sf_Visible && Visible; }
  void SetFlag(int32_t Flag, bool Value) override {
    if (Flag == sf_Visible) Visible = Value;
  }
  TRect GetBounds() override { return Bounds; }
  void SetBounds(const TRect& R) override {
    Bounds = R;
    ++SetBoundsCalls;
  }
  bool IsActive() override { return false; }
  int32_t ShowModal(TFormServices*) override { return ModalRun ? ModalRun() : 0; }
  void Repaint() override {}
  bool ShowPopup(TFormServices*) override { return false; }
  void Close(int32_t) override {}
  TRect GetRestoredBounds() override { return Bounds; }
  bool IsKeyDown(int32_t) override { return false; }
};

// Rectangles are compared as text so that a failure prints their coordinates.
std::string Text(const TRect& R) { return testing::RectText(R); }

TEST(FormPlacement, DefaultBoundsLeaveFifteenAndTenPercentRoundedToEven) {
  struct TCase {
    TRect WorkArea;
    TRect Expected;
  };
  // The margins are taken from the work area's size and added to its origin. In the last row it is
  // 1280 by 1024, so they are 192 and 102 (from 102.4): left 1920 + 192 = 2112, top 30 + 102 =
  // 132.
  const TCase Cases[] = {
      {{0, 0, 1920, 1040}, {288, 104, 1632, 936}},
      // 15 % of 1930 is 289.5 and 10 % of 1045 is 104.5: both ties go to the even neighbour.
      {{0, 0, 1930, 1045}, {290, 104, 1640, 941}},
      {{1920, 30, 3200, 1054}, {2112, 132, 3008, 952}},
  };
  for (const TCase& C : Cases) {
    TScreenScope Scope({{C.WorkArea, C.WorkArea}});
    auto S = New<TRectServices>();
    S->SetDefaultBounds();
    EXPECT_EQ(Text(S->GetBounds()), Text(C.Expected)) << Text(C.WorkArea);
  }
}

TEST(FormPlacement, KeepOnMonitorMovesTheWindowOntoTheMonitorItMostlyLiesOn) {
  // Two monitors side by side, each with a 40-pixel taskbar.
  TScreenScope Scope({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}, {{1920, 0, 3840, 1080}, {1920, 0, 3840, 1040}}});
  struct TCase {
    const char* What;
    TRect Bounds;
    bool Centre;
    TRect Expected;
    int32_t Sets;
  };
  // The second row is 2500 wide and overlaps the first monitor most, so its left becomes (1920 -
  // 2500) / 2 = -290 while its top stays. The third is 300 high and must end at 1040, hence top
  // 740. With centring on the second monitor, left is 1920 + (1920 - 400) / 2 = 2680.
  const TCase Cases[] = {
      {"inside one work area: untouched", {100, 100, 500, 400}, false, {100, 100, 500, 400}, 0},
      {"wider than its monitor: centred, width kept", {100, 100, 2600, 400}, false, {-290, 100, 2210, 400}, 1},
      {"sticks out at the bottom: pushed up", {2000, 900, 2400, 1200}, false, {2000, 740, 2400, 1040}, 1},
      {"sticks out to the left: pushed right", {-50, 10, 350, 310}, false, {0, 10, 400, 310}, 1},
      {"with centre: centred on the chosen work area", {3700, 10, 4100, 310}, true, {2680, 370, 3080, 670}, 1},
      {"meets no monitor: centred on the primary work area", {5000, 5000, 5400, 5300}, false, {760, 370, 1160, 670}, 1},
  };
  for (const TCase& C : Cases) {
    auto S = New<TRectServices>();
    // Written past SetBounds, so the counter holds only the calls KeepOnMonitor makes.
    S->Bounds = C.Bounds;
    S->KeepOnMonitor(C.Centre);
    EXPECT_EQ(Text(S->Bounds), Text(C.Expected)) << C.What;
    EXPECT_EQ(S->SetBoundsCalls, C.Sets) << C.What;
  }
}

TEST(FormPlacement, PlaceInRectCentresAndAnEmptyRectMeansThePrimaryWorkArea) {
  TScreenScope Scope;
  auto S = New<TRectServices>();
  S->Bounds = {0, 0, 401, 301};
  S->PlaceInRect({});
  // (1920 - 401) / 2 and (1040 - 301) / 2, truncated.
  EXPECT_EQ(Text(S->Bounds), Text({759, 369, 1160, 670}));
  // A window larger than the rectangle sticks out on both sides. Here (100 - 401) / 2 truncates
  // toward zero to -150, so left is -250; rounding down would give -251.
  S->PlaceInRect({-100, -100, 0, 0});
  EXPECT_EQ(Text(S->Bounds), Text({-250, -200, 151, 101}));
  // MoveTo keeps the size of 401 by 301, and SetSize below keeps the top left corner.
  S->MoveTo(5, 6);
  EXPECT_EQ(Text(S->Bounds), Text({5, 6, 406, 307}));
  S->SetSize(10, 20);
  EXPECT_EQ(Text(S->Bounds), Text({5, 6, 15, 26}));
}

TEST(FormServicesLife, OnlyTheFirstServicesAliveFreeTheirFormWhenClosed) {
  // The first object gets its close action from being the only one alive, so services left over
  // from another test would spoil the result.
  ASSERT_EQ(FormServicesCount(), 0);
  auto First = New<TRectServices>();
  auto Second = New<TRectServices>();
  EXPECT_EQ(First->CloseAction, 1);
  EXPECT_EQ(Second->CloseAction, 0);
  EXPECT_EQ(FormServicesCount(), 2);
  // Releasing the first does not pass its role on: Second is still alive, so Third also gets 0.
  // Only when the count has dropped to 0 does a new object get 1 again.
  First.Reset();
  auto Third = New<TRectServices>();
  EXPECT_EQ(Third->CloseAction, 0) << "another services object still lives";
  Second.Reset();
  Third.Reset();
  EXPECT_EQ(FormServicesCount(), 0);
  EXPECT_EQ(New<TRectServices>()->CloseAction, 1);
}

TEST(FormServicesLife, TheOwnerReadsBlockedExactlyWhileAModalRunLastsHoweverItEnds) {
  auto Owner = New<TRectServices>();
  auto Dialog = New<TRectServices>();
  bool BlockedDuring = false;
  TFormServices* OwnerDuring = nullptr;
  // Runs inside ShowFormModal, the only moment at which the blocked state and the modal owner can
  // be seen; both are undone by the time it returns.
  Dialog->ModalRun = [&] {
    BlockedDuring = IsFormBlocked(Owner.Get());
    OwnerDuring = Dialog->ModalOwner;
    return 7;
  };
  EXPECT_EQ(ShowFormModal(Dialog.Get(), Owner.Get()), 7);
  EXPECT_TRUE(BlockedDuring);
  EXPECT_EQ(OwnerDuring, Owner.Get());
  EXPECT_FALSE(IsFormBlocked(Owner.Get()));
  EXPECT_EQ(Dialog->ModalOwner, nullptr);

  // The return type is spelled out because the body only throws; it would otherwise be deduced as
  // void and not fit ModalRun.
  Dialog->ModalRun = [&]() -> int32_t {
    BlockedDuring = IsFormBlocked(Owner.Get());
    throw std::runtime_error("dialog failed");
  };
  // Still true from the first run, so without this reset the check after the throw would prove
  // nothing.
  BlockedDuring = false;
  EXPECT_THROW(ShowFormModal(Dialog.Get(), Owner.Get()), std::runtime_error);
  EXPECT_TRUE(BlockedDuring);
  EXPECT_FALSE(IsFormBlocked(Owner.Get()));
  EXPECT_EQ(Owner->ModalCount, 0);
  EXPECT_EQ(Dialog->ModalOwner, nullptr);
  EXPECT_FALSE(IsFormBlocked(nullptr));
  // Without a dialog there is nothing to run, and the result is 0.
  EXPECT_EQ(ShowFormModal(nullptr, Owner.Get()), 0);
}

TEST(FormServicesLife, AllocationNeedsTheHookAndAnAnswer) {
  const TAllocFormFunc Saved = AllocFormFunc;
  // The hook is global, so it is put back however the test ends.
  ScopeExit Restore([Saved] { AllocFormFunc = Saved; });
  AllocFormFunc = nullptr;
  EXPECT_THROW(AllocFormServices(0, false), EAssertionFailed);
  // A hook that answers null fails with the same assertion as a missing hook.
  AllocFormFunc = [](uint8_t, uint32_t) -> RefPtr<TFormServices> { return nullptr; };
  EXPECT_THROW(AllocFormServices(0, false), EAssertionFailed);
  AllocFormFunc = [](uint8_t Kind, uint32_t) -> RefPtr<TFormServices> {
    auto S = New<TRectServices>();
    S->Kind = Kind;
    return S;
  };
  // The call below places the new form at its default bounds, which needs a known display. On the
  // 1920 by 1040 work area that leaves margins of 288 and 104.
  TScreenScope Scope;
  RefPtr<TFormServices> S = AllocFormServices(3, true);
  EXPECT_EQ(S->Kind, 3);
  EXPECT_EQ(Text(S->GetBounds()), Text({288, 104, 1632, 936}));
}

class FormComponent : public testing::FrameTest {
protected:
  RefPtr<TRecordingDevice> Dev;
  RefPtr<TLogControl> Root;
  TLogControl* Deep = nullptr;

  void SetUp() override {
    FrameTest::SetUp();
    Dev = New<TRecordingDevice>();
    Root = New<TLogControl>(TDrawFrame::CreateRoot(Dev).Detach(), u"root", TRect{0, 0, 300, 200});
    auto* Mid = New<TLogControl>(Root->CreateChildFrame(), u"mid", TRect{10, 10, 200, 100}).Detach();
    Deep = New<TLogControl>(Mid->CreateChildFrame(), u"deep", TRect{5, 5, 50, 50}).Detach();
  }
  void TearDown() override {
    // The tree goes before the device its frames were created on.
    Root.Reset();
    Dev.Reset();
    FrameTest::TearDown();
  }
};

TEST_F(FormComponent, AFillingComponentFollowsTheRootWithinItsMargins) {
  auto S = New<TRectServices>();
  // Attached before the component is created, which then finds these services through the root.
  S->SetRootControl(Root.Get());
  auto* C = NewFormComponent<TFormComponent>(Root.Get(), true, false, true);
  EXPECT_EQ(C->Services, S.Get());
  EXPECT_EQ(Text(C->GetBoundsRect()), Text({0, 0, 300, 200}));
  EXPECT_EQ(Root->FocusedChild, C);
  // The new margins show at the next resize of the root: right is 400 - 6 = 394 and bottom 250 - 7
  // = 243.
  C->Margins = {4, 5, 6, 7};
  Root->SetSize(400, 250);
  EXPECT_EQ(Text(C->GetBoundsRect()), Text({4, 5, 394, 243}));
  // With filling off, the next resize leaves the component at its last bounds instead of restoring
  // earlier ones.
  C->SetFillClient(false);
  Root->SetSize(500, 300);
  EXPECT_EQ(Text(C->GetBoundsRect()), Text({4, 5, 394, 243}));
}

}  // namespace
}  // namespace app
