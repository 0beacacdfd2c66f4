// The look-less controls: default and cancel buttons, scroll values, the check cycles, radio
// groups under arrow keys and Tab, the ampersand filter, speed-button parts; the caption's
// direction, ellipsis and inline children; the anchor helper; panels and pictures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/Controls.h"
#include "controls/kvCommFrameControls.h"
#include "controls/kvFrameCaption.h"
#include "controls/kvFrameCaptionUtils.h"
#include "controls/kvFrameControlHelpers.h"
#include "controls/kvStdBevel.h"
#include "controls/kvStdFrameControls.h"
#include "controls/tests/FrameTestSupport.h"
#include "foundation/Foundation.h"
#include "imaging/Imaging.h"
#include "imaging/kvBitmap.h"
#include "imaging/kvImage.h"
#include "imaging/kvPixelFormat.h"
#include "testsupport/CountingStore.h"

namespace app::testing {
namespace {

using kvDrawFrameUtils::TKeyboardData;
using kvDrawFrameUtils::TMouseData;

// The look-less check box and radio button with a plain caption.
class TPlainCheckBox : public TFrameCheckBox {
public:
  TFrameCaption* Caption = nullptr;
  using TFrameCheckBox::TFrameCheckBox;
  // The caption is made on the first call and kept, so later calls return the same control. The
  // pointer is null until something asks for it.
  TFrameCaption* GetCaptionControl() override { return Caption ? Caption : Caption = NewControlCaption(this); }
};
class TPlainRadio : public TFrameRadioButton {
public:
  TFrameCaption* Caption = nullptr;
  using TFrameRadioButton::TFrameRadioButton;
  TFrameCaption* GetCaptionControl() override { return Caption ? Caption : Caption = NewControlCaption(this); }
};
class TPlainSpeedButton : public TFrameSpeedButton {
public:
  TFrameCaption* Caption = nullptr;
  std::vector<int32_t> Parts;  // ClickPart at each click
  using TFrameSpeedButton::TFrameSpeedButton;
  TFrameCaption* GetCaptionControl() override { return Caption ? Caption : Caption = NewControlCaption(this); }
};

// Counts clicks and changes by control name.
class TClickRecorder : public TEventRecorder {
public:
  // Counts exact matches of name, colon and event number. In these tests 13 stands for a click and
  // 1 for a change, so "B:13" counts the clicks of the control named B.
  int32_t Count(const std::string& What) const { return int32_t(std::count(Events.begin(), Events.end(), What)); }
};

// Fixture for controls on a 400 by 300 root: a recording device stands in for a screen, and a
// recorder logs clicks and changes. Tests address controls through raw pointers, while the root's
// tree holds them.
class StdControls : public FrameTest {
protected:
  RefPtr<TRecordingDevice> Dev;
  RefPtr<TFrameControl> Root;
  RefPtr<TClickRecorder> Rec;

  static void SetUpTestSuite() {
    Initialize_foundation();
    Initialize_imaging();
    Initialize_controls();
  }
  void SetUp() override {
    FrameTest::SetUp();
    BeginDeferredFree();
    Rec = New<TClickRecorder>();
    Dev = New<TRecordingDevice>();
    Root = New<TLogControl>(TDrawFrame::CreateRoot(Dev).Detach(), u"Root", TRect{0, 0, 400, 300});
  }
  void TearDown() override {
    Rec.Reset();
    Root.Reset();
    Dev.Reset();
    EndDeferredFree();
    FrameTest::TearDown();
  }
  // Creates a named 80 by 20 child and has its clicks and changes recorded. Watching starts after
  // the bounds are set, so the setup itself leaves no events, and the name has to be set for the
  // log entries to be told apart.
  template <class T, class... A>
  T* Add(TFrameControl* Parent, const char16_t* Name, A&&... Args) {
    T* C = NewChildControl<T>(Parent, std::forward<A>(Args)...);
    C->SetName(Name);
    C->SetBoundsRect({0, 0, 80, 20});
    Rec->Watch(C, {fc_Click, fc_Changed});
    return C;
  }
  static RefPtr<TKeyboardData> Key(uint16_t Code, uint8_t Kind = kk_Down) {
    RefPtr<TKeyboardData> K = New<TKeyboardData>();
    K->Key = Code;
    K->Kind = Kind;
    return K;
  }
  // Dispatches a key from the root; whether it was handled.
  bool Press(uint16_t Code, uint8_t Kind = kk_Down) {
    // The key object is held here across the dispatch because the answer is read from its Handled
    // flag afterwards.
    RefPtr<TKeyboardData> K = Key(Code, Kind);
    DispatchKey(Root.Get(), K.Get());
    return K->Handled;
  }
};

TEST_F(StdControls, EnterGoesToTheFocusedButtonElseTheDefaultAndEscToCancelUnhandled) {
  TFrameButton* Ok = Add<TFrameButton>(Root.Get(), u"OK");
  TFrameButton* Cancel = Add<TFrameButton>(Root.Get(), u"Cancel");
  TLogControl* Edit = NewChildControl<TLogControl>(Root.Get(), u"Edit", TRect{0, 30, 80, 50});
  Edit->Focusable = true;
  Ok->SetDefault(true);
  Cancel->SetCancel(true);
  Root->SetFocus();

  Cancel->SetFocus();
  EXPECT_TRUE(Ok->IsDefault());
  EXPECT_FALSE(Ok->ShowsAsDefault());  // another button holds the focus
  EXPECT_TRUE(Cancel->ShowsAsDefault());
  // Cancel has the focus, so Enter clicks it although OK is the default button. Further down the
  // focus sits on a control that is no button, and the same key goes to OK.
  EXPECT_TRUE(Press(VK_Return));
  EXPECT_EQ(Rec->Events, (std::vector<std::string>{"Cancel:13"}));

  Rec->Events.clear();
  Edit->SetFocus();
  EXPECT_TRUE(Ok->ShowsAsDefault());
  EXPECT_TRUE(Press(VK_Return));
  EXPECT_EQ(Rec->Events, (std::vector<std::string>{"OK:13"}));

  Rec->Events.clear();
  EXPECT_FALSE(Press(VK_Escape));  // the form may still close on Esc
  EXPECT_EQ(Rec->Events, (std::vector<std::string>{"Cancel:13"}));

  // Key-ups and other keys are left alone.
  Rec->Events.clear();
  EXPECT_FALSE(Press(VK_Return, kk_Up));
  EXPECT_FALSE(Press('A'));
  EXPECT_TRUE(Rec->Events.empty());
}

TEST_F(StdControls, ADisabledDefaultButtonIgnoresEnterAndTheKeyStaysUnhandled) {
  TFrameButton* Ok = Add<TFrameButton>(Root.Get(), u"OK");
  Ok->SetDefault(true);
  Ok->SetEnabled(false);
  // The disabled button is still registered as the default, yet the key comes back unhandled, so
  // whoever dispatched it may use it for something else.
  EXPECT_FALSE(Press(VK_Return));
  EXPECT_TRUE(Rec->Events.empty());
}

TEST_F(StdControls, AFreedButtonLeavesEveryRoleOfItsHelper) {
  TFrameButton* Ok = Add<TFrameButton>(Root.Get(), u"OK");
  Ok->SetDefault(true);
  Ok->SetCancel(true);
  Root->SetFocus();
  Ok->SetFocus();
  // The helper hangs on the root as a tag and not on the button, so it outlives FreeChildren and H
  // can still be read. Each of its three button pointers must be cleared, since the key presses
  // below go through it.
  TButtonHelper* H = Ok->Helper;
  ASSERT_EQ(H, Root->FindTag<TButtonHelper>());
  Root->FreeChildren();
  EXPECT_EQ(H->DefaultButton, nullptr);
  EXPECT_EQ(H->CancelButton, nullptr);
  EXPECT_EQ(H->FocusedButton, nullptr);
  EXPECT_FALSE(Press(VK_Return));
  EXPECT_FALSE(Press(VK_Escape));
}

TEST_F(StdControls, ScrollValuesAreClampedAndNotifyOnceOnChange) {
  TFrameScrollBar* S = Add<TFrameScrollBar>(Root.Get(), u"S", sk_Horizontal);
  EXPECT_FALSE(S->AcceptsWheel);
  EXPECT_FALSE(S->IsVertical());
  S->SetValues(1.5f, -0.2f, true);
  EXPECT_EQ(S->Position, 1.0f);
  EXPECT_EQ(S->PageSize, 0.0f);
  EXPECT_EQ(Rec->Events, (std::vector<std::string>{"S:1"}));
  // The request is compared after clamping: 1.5 and -0.2 become 1 and 0, which are already stored,
  // so neither this call nor the next one sends a notice.
  S->SetValues(1.5f, -0.2f, true);
  S->SetValues(1.0f, 0.0f, true);
  EXPECT_EQ(Rec->Events.size(), 1u);
  S->SetValues(0.5f, 0.25f, false);  // stored without notice
  EXPECT_EQ(S->Position, 0.5f);
  EXPECT_EQ(Rec->Events.size(), 1u);
  // NaN fails every ordered comparison, so a plain clamp by minimum and maximum could let it
  // through and spoil later arithmetic. The position must come out as 0 instead.
  S->SetValues(std::nanf(""), 0.25f, true);  // a broken value counts as the start
  EXPECT_EQ(S->Position, 0.0f);
}

TEST_F(StdControls, CheckBoxCyclesByItsGrayedOptions) {
  struct TCase {
    bool AllowGrayed, GrayedFirst;
    std::vector<int> States;  // from unchecked, three toggles
  };
  // State 0 is unchecked, 1 grayed and 2 checked. With AllowGrayed the cycle is 0, 2, 1, 0, or 0,
  // 1, 2, 0 when GrayedFirst is set. Without it GrayedFirst changes nothing in these rows, because
  // the grayed state is not entered by toggling.
  const TCase Cases[] = {
      {true, false, {2, 1, 0}},
      {true, true, {1, 2, 0}},
      {false, false, {2, 0, 2}},
      {false, true, {2, 0, 2}},
  };
  for (const TCase& C : Cases) {
    TPlainCheckBox* B = Add<TPlainCheckBox>(Root.Get(), u"B");
    B->AllowGrayed = C.AllowGrayed;
    B->GrayedFirst = C.GrayedFirst;
    std::vector<int> Seen;
    for (int I = 0; I < 3; ++I) {
      B->Toggle();
      Seen.push_back(B->CheckState);
    }
    EXPECT_EQ(Seen, C.States) << C.AllowGrayed << C.GrayedFirst;
  }
  // From grayed without AllowGrayed: GrayedFirst decides.
  TPlainCheckBox* G = Add<TPlainCheckBox>(Root.Get(), u"G");
  // Code may set the grayed state even though toggling would not reach it, so Toggle still needs a
  // way out of it: to unchecked by default, to checked with GrayedFirst.
  G->SetCheckState(cs_Grayed);
  G->Toggle();
  EXPECT_EQ(G->CheckState, cs_Unchecked);
  G->GrayedFirst = true;
  G->SetCheckState(cs_Grayed);
  G->Toggle();
  EXPECT_EQ(G->CheckState, cs_Checked);
}

TEST_F(StdControls, SpaceTogglesAnEnabledCheckBoxAndEveryToggleClicks) {
  TPlainCheckBox* B = Add<TPlainCheckBox>(Root.Get(), u"B");
  Root->SetFocus();
  B->SetFocus();
  EXPECT_TRUE(Press(VK_Space));
  EXPECT_TRUE(B->IsChecked());
  EXPECT_EQ(Rec->Count("B:13"), 1);
  B->SetEnabled(false);
  EXPECT_FALSE(Press(VK_Space));
  EXPECT_TRUE(B->IsChecked());
  B->SetEnabled(true);
  // With AutoToggle off, Toggle changes no state and sends no click, so the count stays at the one
  // from the space key.
  B->AutoToggle = false;
  B->Toggle();
  EXPECT_TRUE(B->IsChecked());
  EXPECT_EQ(Rec->Count("B:13"), 1);
}

TEST_F(StdControls, ArrowKeysMoveFocusAndCheckInARadioGroupAndTabLandsOnTheCheckedOne) {
  TLogControl* Before = NewChildControl<TLogControl>(Root.Get(), u"Before", TRect{0, 0, 10, 10});
  Before->Focusable = true;
  // The three radio buttons share this parent and so form one group. Before lies outside it, which
  // gives Tab a place to start from.
  TLogControl* Group = NewChildControl<TLogControl>(Root.Get(), u"Group", TRect{0, 20, 200, 100});
  TPlainRadio* A = Add<TPlainRadio>(Group, u"A");
  TPlainRadio* B = Add<TPlainRadio>(Group, u"B");
  TPlainRadio* C = Add<TPlainRadio>(Group, u"C");
  B->SetChecked(true);
  // The kinds differ in the lowest bit: 2 for an unchecked button and 3 for the checked one, which
  // is the one Tab reaches.
  EXPECT_EQ(A->GetNavigationKind(), 2u);
  EXPECT_EQ(B->GetNavigationKind(), 3u);

  Root->SetFocus();
  Before->SetFocus();
  // Tab is sent as a character event, while the arrow keys below go in as key-downs, the default
  // of Press.
  EXPECT_TRUE(Press(9, kk_Char));  // Tab
  EXPECT_TRUE(B->Focused);         // only the checked one of the group takes Tab

  EXPECT_TRUE(Press(40));  // Down
  EXPECT_TRUE(C->Focused);
  EXPECT_TRUE(C->Checked);
  EXPECT_FALSE(B->Checked);
  EXPECT_FALSE(A->Checked);
  EXPECT_TRUE(Press(38));  // Up
  EXPECT_TRUE(B->Focused && B->Checked && !C->Checked);
}

TEST_F(StdControls, ARadioButtonUncheckedWhileFocusedLeavesItsParentsFocus) {
  TPlainRadio* A = Add<TPlainRadio>(Root.Get(), u"A");
  Root->SetFocus();
  // Activating the button checks it and reports exactly one click. Unchecking it afterwards must
  // also clear the parent's FocusedChild.
  A->Activate();
  EXPECT_TRUE(A->Checked);
  EXPECT_EQ(Rec->Count("A:13"), 1);
  A->SetChecked(false);
  EXPECT_EQ(Root->FocusedChild, nullptr);
}

TEST_F(StdControls, AmpersandsAreDroppedAndADoubledOneShowsOnce) {
  EXPECT_EQ(RemoveAmpersands(u"&Open"), u"Open");
  EXPECT_EQ(RemoveAmpersands(u"Fish && Chips"), u"Fish & Chips");
  // The pairs are taken from the left: the first two ampersands give one visible character, and
  // the third, standing alone before x, is dropped.
  EXPECT_EQ(RemoveAmpersands(u"&&&x"), u"&x");
  EXPECT_EQ(RemoveAmpersands(u"end&"), u"end");
  TFrameButton* B = Add<TFrameButton>(Root.Get(), u"B");
  B->SetCaption(u"Save && &Exit");
  EXPECT_EQ(B->CaptionControl->Caption, u"Save & Exit");
  EXPECT_EQ(B->CaptionControl->Alignment, ca_Center);
}

TEST_F(StdControls, SpeedButtonClicksTellTheirPart) {
  TPlainSpeedButton* S = Add<TPlainSpeedButton>(Root.Get(), u"S");
  EXPECT_TRUE(S->Flat);
  EXPECT_FALSE(S->Focusable);
  std::vector<int32_t> Parts;
  struct TPartRecorder : TEventHandler {
    TPlainSpeedButton* S;
    std::vector<int32_t>* Parts;
    // The part is read while the event is being delivered, because the button resets ClickPart to
    // sp_None once the click is over. S and Parts are plain pointers, so both must outlive the
    // recorder's subscription.
    void HandleEvent(TRefObject*, int32_t, TRefObject*) override { Parts->push_back(S->ClickPart); }
  };
  RefPtr<TPartRecorder> P = New<TPartRecorder>();
  P->S = S;
  P->Parts = &Parts;
  S->GetEvents()->Subscribe(fc_Click, P.Get());
  // As a toggle the button latches on the first Press. The drop-down click leaves it down, and so
  // does the second Press, which without the drop-down part would have released it.
  S->Toggle = true;
  S->Press();
  EXPECT_TRUE(S->Down);
  S->DropDownClick();
  S->DropDown = true;
  S->Press();  // a button with a drop-down part does not latch
  EXPECT_TRUE(S->Down);
  EXPECT_EQ(Parts, (std::vector<int32_t>{sp_Main, sp_DropDown, sp_Main}));
  EXPECT_EQ(S->ClickPart, sp_None);
}

// ---------------------------------------------------------------------------------------------
// Captions (fake text: 7 pixels a character, line height 12, ascent 9)

class Captions : public StdControls {
protected:
  // Adds a caption at the root's origin with the given size and text. Bounds are set before the
  // text, and captions made in one test lie on top of each other.
  TFrameCaption* Cap(const std::u16string& Text, int32_t W, int32_t H = 20) {
    TFrameCaption* C = NewChildControl<TFrameCaption>(Root.Get(), u"cap");
    C->SetBoundsRect({0, 0, W, H});
    C->SetCaption(Text);
    return C;
  }
  // The cast relies on the text elements being the fake ones of the test device. A missing element
  // counts as empty text, so a null check needs its own assertion.
  static std::u16string Shown(TTextElement* E) { return E ? static_cast<TFakeTextElement*>(E)->Text : u""; }
};

TEST_F(Captions, DirectionComesFromTheFirstStrongLetter) {
  EXPECT_TRUE(IsRightToLeftText(u"\u05e9\u05dc\u05d5\u05dd"));
  EXPECT_TRUE(IsRightToLeftText(u"12 \u0645\u0631\u062d\u0628\u0627"));
  // Digits have no strong direction and are passed over, so the Latin a decides and the Hebrew
  // letter after it no longer matters. Text without any strong letter, as in the next line, counts
  // as left to right.
  EXPECT_FALSE(IsRightToLeftText(u"12abc \u05e9"));
  EXPECT_FALSE(IsRightToLeftText(u"123"));
  EXPECT_EQ(CaptionCharClass(u'\u202e'), 14);
  EXPECT_EQ(CaptionCharClass(u','), cc_Separator);
}

TEST_F(Captions, AHebrewCaptionIsRightAlignedAndLatinLeftAligned) {
  TFrameCaption* H = Cap(u"\u05e9\u05dc\u05d5\u05dd", 100);
  EXPECT_TRUE(H->RightToLeft);
  EXPECT_EQ(H->DrawMode, cd_Whole);
  // Four letters of 7 pixels make 28, so the right-aligned text starts at 72.
  EXPECT_EQ(H->TextX, 100 - 28);
  TFrameCaption* L = Cap(u"12abc", 100);
  EXPECT_EQ(L->TextX, 0);
  EXPECT_EQ(L->TextY, (20 - 12) / 2);
  // The text of height 12 is centred in 20 and starts at 4; the ascent of 9 puts the baseline at
  // 13.
  EXPECT_EQ(L->Baseline, 4 + 9);
}

TEST_F(Captions, ALongCaptionShowsWhatFitsAndAnEllipsisOrOnlyTheEllipsis) {
  TFrameCaption* C = Cap(u"abcdefghij", 40);  // 70 wide; the ellipsis is 7
  EXPECT_EQ(C->DrawMode, cd_Ellipsis);
  EXPECT_EQ(Shown(C->TruncatedElement.Get()), u"abcd");  // 4 * 7 <= 40 - 7
  EXPECT_EQ(Shown(C->EllipsisElement.Get()), u"\u2026");
  // The ellipsis takes all 7 pixels and leaves 0 for letters, so there is no truncated element at
  // all rather than an empty one. Code that draws this mode must accept the null.
  C->SetSize(7, 20);  // not even room beside the ellipsis
  EXPECT_EQ(C->DrawMode, cd_Ellipsis);
  EXPECT_EQ(C->TruncatedElement.Get(), nullptr);
  C->SetAllowEllipsis(false);
  EXPECT_EQ(C->DrawMode, cd_Whole);
  C->SetSize(0, 20);
  EXPECT_EQ(C->DrawMode, cd_None);
}

TEST_F(Captions, ACentredCaptionCentresItsInlineIconWithTheTextOnTheStartSide) {
  RefPtr<TDirectBitmap> B = New<TDirectBitmap>(10, 10, PixelFormatA8R8G8B8);
  for (const char16_t* Text : {u"abc", u"\u05d0\u05d1\u05d2"}) {
    TFrameCaption* C = Cap(Text, 100);
    C->SetAlignment(ca_Center);
    C->Spacing = 4;
    TFrameControl* Icon = C->AddInlineImage(ImageFromBitmap(B, u"icon"), -1);
    EXPECT_EQ(Icon->Width, 10);
    // Text 21 + spacing 4 + icon 10 = 35, centred in 100 from 32.
    if (!C->RightToLeft) {
      // Left to right the icon comes first at 32, and the text follows at 32 + 10 + 4 = 46. Right
      // to left the text starts at 32 and the icon follows at 32 + 21 + 4 = 57. The odd half pixel
      // of (100 - 35) / 2 is cut off.
      EXPECT_EQ(Icon->GetPosition().X, 32);
      EXPECT_EQ(C->TextX, 46);
    } else {
      EXPECT_EQ(C->TextX, 32);
      EXPECT_EQ(Icon->GetPosition().X, 57);
    }
    EXPECT_EQ(Icon->GetPosition().Y, 5);
    EXPECT_EQ(C->GetPreferredWidth(), 35);
    // The caption is taken out of the tree before its reference is dropped, so the next turn
    // starts without it. C and its icon are not to be used after this.
    C->Parent->RemoveChildAt(C->Index);
    Release(C);
  }
}

TEST_F(Captions, AnEmptyCaptionDrawsNothingAndIsNeverHit) {
  TFrameCaption* C = Cap(u"", 100);
  // Mouse transparency is switched off first, so that the miss below can come from the empty text
  // alone. With text in place, switching it back on is then the single cause of the last miss.
  C->MouseTransparent = false;
  EXPECT_EQ(C->DrawMode, cd_None);
  EXPECT_FALSE(C->ContainsPoint(5, 10));
  C->SetCaption(u"abc");
  EXPECT_TRUE(C->ContainsPoint(5, 10));
  C->MouseTransparent = true;
  EXPECT_FALSE(C->ContainsPoint(5, 10));
}

TEST_F(Captions, ACaptionThatInheritsNothingKeepsItsFontAndStopsTheChange) {
  TFrameCaption* C = Cap(u"abc", 100);
  TFontParams F;
  F.Name = u"Mine";
  F.Size = 20;
  // The second argument of 0 makes the caption inherit no part of its parent's font.
  C->SetFont(F, 0);
  // The flag is passed by reference and starts as true; the caption turns it off so that the
  // change goes no further below it.
  bool Propagate = true;
  C->ParentFontChanged(Propagate);
  EXPECT_FALSE(Propagate);
  EXPECT_EQ(C->Font.Name, u"Mine");
}

// ---------------------------------------------------------------------------------------------
// Anchor helper

class Anchors : public StdControls {
protected:
  TLogControl* Dialog = nullptr;
  TLogControl* Content = nullptr;
  void SetUp() override {
    StdControls::SetUp();
    Dialog = NewChildControl<TLogControl>(Root.Get(), u"Dialog", TRect{10, 10, 310, 210});
    // Content is 290 by 190 and sits 5 pixels inside the 300 by 200 dialog. The tests anchor
    // either to it from inside or next to it from the dialog.
    Content = NewChildControl<TLogControl>(Dialog, u"Content", TRect{5, 5, 295, 195});
  }
};

TEST_F(Anchors, LeftAndRightStretchesWithTheReference) {
  TLogControl* Edit = NewChildControl<TLogControl>(Content, u"Edit", TRect{20, 30, 120, 50});
  RefPtr<TFrameAnchor> A = AnchorControl(Content, Edit, ae_Left | ae_Right);
  Content->SetSize(390, 190);
  // The right edge starts 290 - 120 = 170 pixels from the reference's edge. At width 390 it moves
  // to 390 - 170 = 220, while the left stays at 20.
  EXPECT_EQ(Edit->GetBoundsRect(), (TRect{20, 30, 220, 50}));
}

TEST_F(Anchors, RightAndBottomMovesWithTheCornerAtTheSameSize) {
  TLogControl* Button = NewChildControl<TLogControl>(Dialog, u"Button", TRect{200, 150, 280, 175});
  RefPtr<TFrameAnchor> A = AnchorControl(Content, Button, ae_Right | ae_Bottom);
  // Button is a sibling of the reference and not its child, so the distances are taken in the
  // dialog's coordinates: 200 - 5 = 195 and 150 - 5 = 145 from the near edges, 295 - 280 = 15 and
  // 195 - 175 = 20 from the far ones.
  EXPECT_EQ(A->Distances, (TRect{195, 145, 15, 20}));
  Content->SetSize(390, 290);
  // The reference now ends at (395, 295). Taking off 15 and 20 gives the corner (380, 275), and
  // the unchanged size of 80 by 25 gives the rest.
  EXPECT_EQ(Button->GetBoundsRect(), (TRect{300, 250, 380, 275}));
}

TEST_F(Anchors, MovingTheAnchoredControlByHandTakesTheNewDistances) {
  TLogControl* Edit = NewChildControl<TLogControl>(Content, u"Edit", TRect{20, 30, 120, 50});
  RefPtr<TFrameAnchor> A = AnchorControl(Content, Edit, ae_Left | ae_Right);
  // A move from outside is taken as the new wish and not undone. The right edge goes from 120 to
  // 140, which leaves a distance of 150, and after widening it lands on 390 - 150 = 240.
  Edit->SetPosition(40, 30);
  EXPECT_EQ(A->Distances.Left, 40);
  EXPECT_EQ(A->Distances.Right, 290 - 140);
  Content->SetSize(390, 190);
  EXPECT_EQ(Edit->GetBoundsRect(), (TRect{40, 30, 240, 50}));
}

TEST_F(Anchors, AfterEitherControlIsFreedTheAnchorDoesNothing) {
  TLogControl* Edit = NewChildControl<TLogControl>(Content, u"Edit", TRect{20, 30, 120, 50});
  RefPtr<TFrameAnchor> A = AnchorControl(Content, Edit, ae_Left | ae_Right);
  Content->FreeChildren();
  EXPECT_EQ(A->Anchored, nullptr);
  // The anchor listens to the reference, which is still alive, so this resize reaches it with no
  // control left to place. Apply is then called directly for the same case.
  Content->SetSize(390, 190);  // nothing to place
  A->Apply();
  RefPtr<TFrameAnchor> B = AnchorControl(Content, NewChildControl<TLogControl>(Dialog, u"X", TRect{0, 0, 5, 5}), ae_Left);
  // This frees the reference and the anchored control together. The fixture's Content pointer is
  // dead from here on; just the anchor, held by B, may still be used.
  Dialog->FreeChildren();
  EXPECT_EQ(B->Reference, nullptr);
  B->SetDistances(1, 2, 3, 4);
}

// ---------------------------------------------------------------------------------------------
// Panels and pictures

RefPtr<TImage> AlphaPicture(uint8_t Alpha) {
  RefPtr<TDirectBitmap> B = New<TDirectBitmap>(4, 4, PixelFormatA8R8G8B8);
  // Alpha is widened before the shift because 200 shifted by 24 bits does not fit a signed int, to
  // which a uint8_t would otherwise be promoted.
  B->FillRect({0, 0, 4, 4}, (uint32_t(Alpha) << 24) | 0x336699);
  return ImageFromBitmap(B, u"p");
}

TEST_F(StdControls, APanelWithAnImageIgnoresSetColorUntilTheImageGoes) {
  TFramePanel* P = NewChildControl<TFramePanel>(Root.Get(), u"P");
  P->SetBackImage(AlphaPicture(255));
  P->SetColor(0xFF112233);
  // The colour is not even stored while an image is set: Color stays 0, so the caller has to set
  // it again once the image is gone.
  EXPECT_EQ(P->Color, 0u);
  P->SetBackImage(nullptr);
  P->SetColor(0xFF112233);
  EXPECT_EQ(P->Color, 0xFF112233u);
}

TEST_F(StdControls, APanelThatBecomesOpaqueRenewsItsChildrensFontsOnce) {
  TFramePanel* P = NewChildControl<TFramePanel>(Root.Get(), u"P");
  struct TFontCount : TLogControl {
    int32_t N = 0;
    using TLogControl::TLogControl;
    void ParentFontChanged(bool&) override { ++N; }
  };
  auto* C = NewChildControl<TFontCount>(P, u"C", TRect{0, 0, 5, 5});
  P->SetColor(0x80FFFFFF);
  P->SetColor(0xFFFFFFFF);
  // The child counts over both colour changes, from alpha 0x80 to 0xFF, and the total must be one.
  EXPECT_EQ(C->N, 1);
}

TEST_F(StdControls, APanelInHitMode2ClicksOnAnUnhandledLeftPress) {
  TFramePanel* P = Add<TFramePanel>(Root.Get(), u"P", u"P");
  P->HitMode = ph_ClickOnPress;
  RefPtr<TMouseData> M = New<TMouseData>();
  M->Kind = TMouseKind::Down;
  M->Button = TMouseButton::Right;
  // One event object is reused for three presses: a right one, a captured left one and a free left
  // one. The first two must pass without a click, so the single recorded click belongs to the
  // last.
  P->MouseEvent(M.Get());
  M->Button = TMouseButton::Left;
  M->Captured = true;
  P->MouseEvent(M.Get());
  M->Captured = false;
  P->MouseEvent(M.Get());
  EXPECT_EQ(Rec->Count("P:13"), 1);
  P->HitMode = ph_Transparent;
  EXPECT_FALSE(P->ContainsPoint(1, 1));
}

TEST_F(StdControls, APanelCaptionWiderThanThePanelStartsAtZero) {
  TFramePanel* P = Add<TFramePanel>(Root.Get(), u"P", u"P");
  P->SetCaption(u"a long caption");
  // The caption is 14 characters of 7 pixels, 98 in all, so in a panel of 50 or 60 any centring or
  // right alignment would give a negative start; it is held at 0.
  for (uint8_t Align : {0, 2}) {
    P->CaptionAlign = Align;
    P->SetSize(50, 20);
    // CaptionAlign is written as a bare field, so a size change is what has the caption placed
    // again. Each turn ends at 60 and the next begins at 50, which makes both calls real changes.
    P->SetSize(60, 20);
    EXPECT_EQ(P->CaptionX, 0) << int(Align);
  }
}

TEST_F(StdControls, PictureHitsCompareAlphaTimesOpacityWithHitAlpha) {
  TFrameImage* I = NewChildControl<TFrameImage>(Root.Get());
  I->SetImage(AlphaPicture(200), 0);
  EXPECT_EQ(I->Width, 4);
  EXPECT_FALSE(I->ContainsPoint(1, 1));  // the default is never hit
  I->HitAlpha = 128;
  // A pixel is hit when its alpha times the opacity reaches HitAlpha: 200 passes 128 at full
  // opacity, but at half opacity only 100 is left.
  EXPECT_TRUE(I->ContainsPoint(1, 1));
  I->SetOpacity(0.5f);
  EXPECT_FALSE(I->ContainsPoint(1, 1));  // 100 < 128
  I->SetOpacity(1);
  EXPECT_FALSE(I->ContainsPoint(9, 1));  // outside the picture
  // A threshold of 0 is met by any alpha, so every point inside the picture counts.
  I->HitAlpha = 0;
  EXPECT_TRUE(I->ContainsPoint(3, 3));
  I->SetImage(nullptr, 0);
  EXPECT_EQ(I->Width, 0);
  EXPECT_EQ(I->Height, 0);
}

// A hit test makes the pixel under the pointer, not the picture: a picture announcing 4000 x
// 3000 decodes one pixel of it.
TEST_F(StdControls, APictureHitTestMakesOnlyThePixelUnderThePointer) {
  RefPtr<testsupport::TCountingStore> Store = New<testsupport::TCountingStore>(4000, 3000);
  TFrameImage* I = NewChildControl<TFrameImage>(Root.Get());
  I->SetImage(New<TImage>(Store.Get()), 0);
  I->HitAlpha = 128;
  EXPECT_TRUE(I->ContainsPoint(10, 20)) << "a picture without alpha is opaque";
  // This check ends the test on failure, since the next line reads the first element.
  ASSERT_EQ(Store->Parts.size(), 1u);
  EXPECT_EQ(Store->Parts[0], (TRect{10, 20, 11, 21}));
  EXPECT_EQ(Store->Decoded, std::vector<int32_t>{0}) << "nothing else of it";
}

TEST_F(StdControls, ADisabledPictureShowsAtHalfAlphaUnlessItsLookIsKept) {
  TFrameImage* I = NewChildControl<TFrameImage>(Root.Get());
  I->SetImage(AlphaPicture(200), 0);
  I->SetEnabled(false);
  struct TCanvas : TRecordingCanvas {
    TImage* Drawn = nullptr;
    void DrawImage(TImage* Im, const TRect&, int32_t, int32_t) override { Drawn = Im; }
  };
  RefPtr<TCanvas> C = New<TCanvas>();
  I->Paint(C.Get());
  ASSERT_TRUE(C->Drawn);
  EXPECT_NE(C->Drawn, I->Picture.Get());
  uint32_t Px = 0;
  // The drawn image is read after Paint has returned through a plain pointer, so the control must
  // keep its half-alpha copy alive beyond the call. Half of 200 gives the expected 100.
  C->Drawn->GetBitmap()->GetPixels32({&Px, 1}, 0, 0, 0, 1);
  EXPECT_EQ(Px >> 24, 100u);
  I->DisabledLook = dl_Unchanged;
  I->Paint(C.Get());
  EXPECT_EQ(C->Drawn, I->Picture.Get());
}

}  // namespace
}  // namespace app::testing

namespace app::testing {
namespace {

// ---------------------------------------------------------------------------------------------
// Hyperlink helper and bevel

class StyledRootTest : public StdControls {
protected:
  // A root with a style sheet: the link colour and the disabled colour come from it.
  class TSheetRoot : public TLogControl {
  public:
    RefPtr<TControlStyles> Styles = New<TControlStyles>();
    using TLogControl::TLogControl;
    // Controls below this root get their style sheet through this override, which lets the tests
    // choose the colours without loading a sheet.
    TControlStyles* GetControlStyles() override { return Styles.Get(); }
  };
  TSheetRoot* Sheet = nullptr;
  void SetUp() override {
    StdControls::SetUp();
    Sheet = NewChildControl<TSheetRoot>(Root.Get(), u"Sheet", TRect{0, 0, 300, 200});
    Sheet->Styles->LinkFont.Color = {1, 2, 3};
    Sheet->Styles->Shadow3D = 0xFF808080;
  }
};

TEST_F(StyledRootTest, AHyperlinkIsUnderlinedInTheLinkColourWhileTheMouseIsOnItsText) {
  TFrameCaption* C = NewChildControl<TFrameCaption>(Sheet, u"link");
  C->SetBoundsRect({0, 0, 100, 20});
  C->SetCaption(u"link");
  // The helper is made on the first request and found again on the next. Attaching it also makes
  // the caption take the mouse, without which the hover events below would not reach it.
  THyperlinkHelper* H = GetHyperlinkHelper(C);
  EXPECT_EQ(GetHyperlinkHelper(C), H);
  EXPECT_FALSE(C->MouseTransparent);
  RefPtr<TMouseData> M = New<TMouseData>();
  // The text is 4 x 7 = 28 pixels wide in a caption of 100. At x = 5 the pointer is on the text;
  // at 90 it is still within the caption but past the text, so the link cools down.
  M->Pos = {5, 10};
  C->MouseEvent(M.Get());
  EXPECT_TRUE(H->Hot);
  EXPECT_EQ(C->Font.Style, fs_Underline);
  EXPECT_EQ(C->Font.Color, (TFColor{1, 2, 3}));
  M->Pos = {90, 10};  // past the text
  C->MouseEvent(M.Get());
  EXPECT_FALSE(H->Hot);
  EXPECT_EQ(C->Font.Style, 0);
  C->SetEnabled(false);
  EXPECT_EQ(C->Font.Color, (TFColor{0x80, 0x80, 0x80}));
  // The caption is still disabled through SetEnabled here, yet transparency follows the link's own
  // disabled flag: it comes with SetLinkDisabled(true) and goes again with false.
  H->TransparentWhenDisabled = true;
  H->SetLinkDisabled(true);
  EXPECT_TRUE(C->MouseTransparent);
  H->SetLinkDisabled(false);
  EXPECT_FALSE(C->MouseTransparent);
}

TEST_F(StdControls, ABevelFollowsItsContentsSizeAndPosition) {
  ASSERT_TRUE(CreateBevelHook);
  // The hook returns a counted reference, and Detach hands it over without releasing it, so B is a
  // plain pointer to a bevel that sits in the root's tree.
  TFrameBevel* B = CreateBevelHook(Root->CreateChildFrame()).Detach();
  B->SetBoundsRect({10, 10, 60, 40});
  TLogControl* C = NewChildControl<TLogControl>(B, u"C", TRect{0, 0, 50, 30});
  EXPECT_EQ(B->Content, C);
  EXPECT_FALSE(B->ContainsPoint(5, 5));
  C->SetSize(80, 20);
  EXPECT_EQ(B->Width, 80);
  EXPECT_EQ(B->Height, 20);
  C->SetPosition(5, 7);  // moved by hand: the bevel moves, the content stays on it
  // The content's move to (5, 7) is passed on to the bevel, (10, 10) + (5, 7) = (15, 17), and the
  // content goes back to its origin. On screen both end where the content was moved to.
  EXPECT_EQ(B->GetPosition(), (TPoint{15, 17}));
  EXPECT_EQ(C->GetPosition(), (TPoint{0, 0}));
  // Sizes travel the other way too: resizing the bevel stretches its content. The two must not
  // keep answering each other's changes.
  B->SetSize(100, 50);
  EXPECT_EQ(C->GetBoundsRect(), (TRect{0, 0, 100, 50}));
  B->FreeChildren();
  EXPECT_EQ(B->Content, nullptr);
}

}  // namespace
}  // namespace app::testing

namespace app::testing {
namespace {

TEST_F(StdControls, AButtonKeptBeyondItsRootForgetsTheRootsHelpers) {
  RefPtr<TFrameButton> Kept;
  {
    // Other is declared inside the block, so it is destroyed at the closing brace while Kept,
    // declared outside, still holds the button.
    RefPtr<TFrameControl> Other = New<TLogControl>(TDrawFrame::CreateRoot(Dev).Detach(), u"Other", TRect{0, 0, 50, 50});
    Kept = NewChildControl<TFrameButton>(Other.Get());  // one more reference than the tree's
    Kept->SetDefault(true);
    ASSERT_TRUE(Kept->Helper);
  }
  // The root and its tags are gone; the button is still here.
  EXPECT_EQ(Kept->Helper, nullptr);
  EXPECT_EQ(Kept->HelpersRoot, nullptr);
  // Without a root there is no helper to tell, so changing the default flag has to cope with the
  // null pointer.
  Kept->SetDefault(false);
  EXPECT_FALSE(Kept->ShowsAsDefault());
  Kept.Reset();  // its disposal reaches no freed helper
}

}  // namespace
}  // namespace app::testing
