// The combo helper on forms without a window: stepping through the choices by keys and the
// wheel, opening and closing the list, the old text restored on Esc, the reopen delay,
// dividers that are no choice, and the anchor going while its list is open.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "controls/Controls.h"
#include "controls/kvCommFrameControls.h"
#include "controls/kvDrawFormServices.h"
#include "controls/kvFrameCaption.h"
#include "controls/kvFrameComboBox.h"
#include "controls/kvStdFrameControls.h"
#include "controls/kvStyledControls.h"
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
using kvDrawFrameUtils::TMouseData;
using testsupport::TScreenScope;

int64_t Now = 0;
int64_t TestClock() { return Now; }

// The value shown, and every report as "text" or "text!" when final.
struct TShown {
  std::u16string Text;
  std::vector<std::u16string> Reports;
  void Get(std::u16string& S, TFrameControl*) { S = Text; }
  void Set(TFrameControl*, TFrameControl*, const std::u16string& S, bool Final) {
    Text = S;
    Reports.push_back(S + (Final ? u"!" : u""));
  }
};

class ComboBox : public FrameTest {
protected:
  TAllocFormFunc SavedAlloc = nullptr;
  TCreateScrollBarHook SavedHook = nullptr;
  TStyledClock SavedClock = nullptr;
  std::unique_ptr<TScreenScope> Scope;
  RefPtr<TFormServices> Owner;
  TLogControl* Anchor = nullptr;
  RefPtr<TComboHelper> Combo;
  TShown Shown;

  static void SetUpTestSuite() {
    Initialize_foundation();
    Initialize_imaging();
    Initialize_controls();
  }
  void SetUp() override {
    FrameTest::SetUp();
    CheckLeaks = false;  // style stores and list themes are made on first use
    SavedAlloc = std::exchange(AllocFormFunc, &AllocWindowlessServices);
    SavedHook = std::exchange(CreateScrollBarHook, &MakeFixedBar<10>);
    SavedClock = std::exchange(StyledControlsClock, &TestClock);
    Now = 100000;
    Scope = std::make_unique<TScreenScope>();
    Owner = AllocFormServices(0, false);
    Owner->SetBounds({100, 100, 500, 400});
    Anchor = NewChildControl<TLogControl>(Owner->Root, u"Anchor", TRect{20, 30, 120, 50});
    Anchor->Focusable = true;
    Combo = New<TComboHelper>(Owner->Root);
    Combo->Items = {u"A", u"-", u"B", u"C", u"D", u"E", u"F"};
    Combo->Register(Anchor, Anchor, BindMethod<&TShown::Get>(&Shown), BindMethod<&TShown::Set>(&Shown), {}, false);
  }
  void TearDown() override {
    Combo.Reset();
    Anchor = nullptr;
    Owner.Reset();
    Scope.reset();
    AllocFormFunc = SavedAlloc;
    CreateScrollBarHook = SavedHook;
    StyledControlsClock = SavedClock;
    FrameTest::TearDown();
  }
  bool KeyIn(TFrameControl* Root, uint16_t K, uint8_t Shift = 0) { return SendKey(Root, K, kk_Down, Shift); }
  bool Key(uint16_t K, uint8_t Shift = 0) { return KeyIn(Owner->Root, K, Shift); }
  // A key in the open list's window.
  bool ListKey(uint16_t K) { return KeyIn(Combo->Popup.Services->Root, K); }
  void Wheel(int32_t Steps) {
    RefPtr<TMouseData> M = New<TMouseData>();
    M->Kind = TMouseKind::Wheel;
    M->Wheel.StepsY = Steps;
    Anchor->MouseEvent(M.Get());
  }
  TFrameList* List() { return Combo->Popup.Popup ? Combo->Popup.Popup->GetList() : nullptr; }
};

TEST_F(ComboBox, KeysStepThroughTheChoicesSkippingDividers) {
  Owner->Root->SetFocus();
  Anchor->SetFocus();
  Shown.Text = u"nothing like it";
  EXPECT_TRUE(Key(vk_Down));
  EXPECT_EQ(Shown.Text, u"A");  // no match: the first item
  EXPECT_TRUE(Key(vk_Down));
  EXPECT_EQ(Shown.Text, u"B");  // past the divider
  EXPECT_TRUE(Key(vk_Up));
  EXPECT_EQ(Shown.Text, u"A");  // back past it
  EXPECT_TRUE(Key(vk_Next));
  EXPECT_EQ(Shown.Text, u"D");  // four on
  EXPECT_TRUE(Key(vk_Prior));
  EXPECT_EQ(Shown.Text, u"A");
  EXPECT_TRUE(Key(vk_End));
  EXPECT_EQ(Shown.Text, u"F");
  EXPECT_TRUE(Key(vk_Home));
  EXPECT_EQ(Shown.Text, u"A");
  Key(vk_Left);  // no step
  EXPECT_EQ(Shown.Text, u"A");
  EXPECT_EQ(Shown.Reports.back(), u"A!");  // without OnChange the target's SetText gets final values
  EXPECT_FALSE(Combo->IsOpen());
}

TEST_F(ComboBox, TheWheelStepsOnlyWhenTheAnchorIsFocused) {
  Shown.Text = u"B";
  Wheel(-1);
  EXPECT_EQ(Shown.Text, u"B");
  Owner->Root->SetFocus();
  Anchor->SetFocus();
  Wheel(-1);  // towards the user: the next choice
  EXPECT_EQ(Shown.Text, u"C");
  Wheel(1);
  EXPECT_EQ(Shown.Text, u"B");
  EXPECT_FALSE(Combo->IsOpen());
}

TEST_F(ComboBox, AClickTogglesTheListAndTheClosingClickDoesNotReopenIt) {
  Shown.Text = u"c";
  Anchor->Click();
  ASSERT_TRUE(Combo->IsOpen());
  ASSERT_NE(List(), nullptr);
  EXPECT_EQ(List()->Count(), 7);
  EXPECT_EQ(List()->FocusedItem(), List()->GetItem(3)) << "the row of the shown text";
  Anchor->Click();
  EXPECT_FALSE(Combo->IsOpen());
  Now += 150;
  Anchor->Click();
  EXPECT_FALSE(Combo->IsOpen()) << "within 200 ms of closing";
  Now += 100;
  Anchor->Click();
  EXPECT_TRUE(Combo->IsOpen());
}

TEST_F(ComboBox, EscRestoresTheOldTextAsFinalAfterAPreview) {
  Combo->LivePreview = true;
  Shown.Text = u"B";
  Anchor->Click();
  ASSERT_TRUE(Combo->IsOpen());
  List()->FocusItem(List()->GetItem(5));
  EXPECT_EQ(Shown.Text, u"E");
  EXPECT_EQ(Shown.Reports.back(), u"E");  // a preview is not final
  EXPECT_TRUE(ListKey(vk_Escape));
  EXPECT_FALSE(Combo->IsOpen());
  EXPECT_TRUE(Combo->Popup.Popup->Cancelled);
  EXPECT_EQ(Shown.Reports.back(), u"B!");
}

TEST_F(ComboBox, AClickedRowIsReportedAndADividerIsNoChoice) {
  Anchor->Click();
  ASSERT_TRUE(Combo->IsOpen());
  EXPECT_FALSE(List()->GetItem(1)->GetSelectable());
  List()->FocusItem(List()->GetItem(2));
  List()->GetItem(2)->Click();
  EXPECT_FALSE(Combo->IsOpen());
  EXPECT_EQ(Shown.Reports.back(), u"B!");
  // A divider that somehow has the focus chooses nothing.
  Now += 1000;
  Anchor->Click();
  ASSERT_TRUE(Combo->IsOpen());
  TFrameListItem* Divider = List()->GetItem(1);  // the rows are made anew at each drop-down
  List()->FocusItem(Divider);
  EXPECT_EQ(Combo->Popup.Popup->GetItemIndex(), -1);
  Combo->Popup.Popup->Close();
  EXPECT_FALSE(Combo->IsOpen());
  EXPECT_EQ(Shown.Text, u"B") << "closing without a click keeps the old value";
  // Down in the open list passes over the divider.
  Now += 1000;
  Anchor->Click();
  List()->FocusItem(List()->GetItem(0));
  EXPECT_TRUE(ListKey(vk_Down));
  EXPECT_EQ(List()->FocusedItem(), List()->GetItem(2));
}

TEST_F(ComboBox, DestroyingTheAnchorClosesItsList) {
  Anchor->Click();
  ASSERT_TRUE(Combo->IsOpen());
  Free(Anchor);
  Anchor = nullptr;
  EXPECT_FALSE(Combo->IsOpen());
  EXPECT_FALSE(Combo->Popup.Popup->IsOpen());
  EXPECT_TRUE(Combo->Registrations.empty());
}

// A button's helper shows the value in the button's caption; the caption's own change is not
// fired, so nothing listening to the caption hears the helper's reports as edits.
TEST_F(ComboBox, TheButtonsHelperShowsValuesWithoutFiringTheCaptionsChange) {
  for (const bool Speed : {false, true}) {
    SCOPED_TRACE(Speed ? "speed button" : "push button");
    TDrawFrame* F = Owner->Root->CreateChildFrame();
    TFrameControl* Button = Speed ? static_cast<TFrameControl*>(CreateSpeedButtonHook(F, nullptr).Detach())
                                  : static_cast<TFrameControl*>(CreateButtonHook(F, nullptr).Detach());
    Button->SetBoundsRect({20, 80, 140, 104});
    Button->Focusable = true;
    TComboHelper* H = GetComboHelper(nullptr, Button, false);
    ASSERT_NE(H, nullptr);
    EXPECT_EQ(GetComboHelper(nullptr, Button, true), H) << "one helper per anchor";
    H->Items = {u"One", u"Two"};
    auto* Caption = dynamic_cast<TFrameCaption*>(H->Registrations.empty() ? nullptr : H->Registrations[0]->Target);
    ASSERT_NE(Caption, nullptr);
    EXPECT_EQ(Caption->ChildCount(), 0) << "no arrow asked for";
    Caption->SetCaption(u"none of them");
    RefPtr<TEventRecorder> Heard = New<TEventRecorder>();
    Heard->Watch(Caption, {fc_Changed});
    Owner->Root->SetFocus();
    Button->SetFocus();
    EXPECT_TRUE(Key(vk_Down));
    EXPECT_EQ(Caption->Caption, u"One");
    EXPECT_TRUE(Key(vk_Down));
    EXPECT_EQ(Caption->Caption, u"Two");
    EXPECT_TRUE(Heard->Events.empty()) << Heard->Events.front();
    Caption->GetEvents()->Unsubscribe(fc_Changed, Heard.Get());
    Free(Button);
  }
}

// With the arrow, the caption carries it at its right end: a triangle of the text colour.
TEST_F(ComboBox, WithArrowTheCaptionEndsInTheDropArrow) {
  TDrawFrame* F = Owner->Root->CreateChildFrame();
  TFrameControl* Button = CreateSpeedButtonHook(F, nullptr).Detach();
  Button->SetBoundsRect({20, 80, 140, 104});
  TComboHelper* H = GetComboHelper(nullptr, Button, true);
  ASSERT_NE(H, nullptr);
  auto* Caption = dynamic_cast<TFrameCaption*>(H->Registrations[0]->Target);
  ASSERT_NE(Caption, nullptr);
  ASSERT_EQ(Caption->ChildCount(), 1);
  EXPECT_EQ(Caption->ChildPlacement, 2) << "at the right edge";
  auto* Arrow = dynamic_cast<TFrameImage*>(Caption->GetChild(0));
  ASSERT_NE(Arrow, nullptr);
  ASSERT_TRUE(Arrow->Picture);
  TControlStyles* S = Button->GetControlStyles();
  TBitmap* B = Arrow->Picture->GetBitmap();
  ASSERT_NE(B, nullptr);
  const int32_t W = Trunc32(7 * S->ScaleFactorX), Ht = Trunc32(4 * S->ScaleFactorX);
  ASSERT_EQ(B->Width, W);
  ASSERT_EQ(B->Height, Ht);
  std::vector<uint32_t> Row(size_t(W), 0);
  for (int32_t Y = 0; Y < Ht; ++Y) {
    B->GetPixels32(Row, 0, 0, Y, W);
    for (int32_t X = 0; X < W; ++X) {
      const bool Inside = X >= Y && X <= W - Y - 1;
      EXPECT_EQ(Row[size_t(X)], Inside ? S->TextColor : 0u) << X << ", " << Y;
    }
  }
  Free(Button);
}

TEST(ComboPrefix, FindsTheFirstItemStartingWithTheTextWhateverTheCase) {
  const std::vector<std::u16string> Items{u"Apple", u"apricot", u"Banana", u"ÄRGER"};
  EXPECT_EQ(FindPrefix(Items, u"ap", 0), 0);
  EXPECT_EQ(FindPrefix(Items, u"APR", 0), 1);
  EXPECT_EQ(FindPrefix(Items, u"ap", 1), 1);
  EXPECT_EQ(FindPrefix(Items, u"är", 0), 3);
  EXPECT_EQ(FindPrefix(Items, u"", 2), 2);
  EXPECT_EQ(FindPrefix(Items, u"Apples", 0), -1);
  EXPECT_EQ(FindPrefix(Items, u"a", 9), -1);
}

}  // namespace
}  // namespace app::testing
