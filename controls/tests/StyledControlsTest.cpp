// The styled controls with the built-in sheet: sizes at 96, 120 and 144 DPI, states and input
// through the frame device (hover, press, capture, space key), the scroll bar's thumb, paging
// and its repeat on ticks under a test clock, the check box's parts and the radio button's
// knob, shared style objects and the creation hooks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/Controls.h"
#include "controls/kvCommFrameControls.h"
#include "controls/kvStyledButton.h"
#include "controls/kvStyledCheckBox.h"
#include "controls/kvStyledControls.h"
#include "controls/kvStyledRadioButton.h"
#include "controls/kvStyledScrollBar.h"
#include "controls/kvStyledSpeedButton.h"
#include "controls/tests/FrameTestSupport.h"
#include "foundation/Foundation.h"
#include "foundation/kvIni.h"
#include "foundation/kvStream.h"
#include "imaging/Imaging.h"
#include "imaging/kvBitmap.h"
#include "imaging/kvImage.h"
#include "winapp/kvDrawForm.h"
#include "winapp/tests/DrawTestSupport.h"

namespace app::testing {
namespace {

using kvDrawFrameUtils::TKeyboardData;

// A root that hands its tree the built-in sheet's light scheme at a DPI.
class TSheetRoot : public TLogControl {
public:
  // A test may put another style set here, but has to do so before creating the controls that are
  // to read it, and has to drop it before the store behind it goes.
  RefPtr<TControlStyles> Styles;
  TSheetRoot(TDrawFrame* F, float Dpi) : TLogControl(F, u"Root", TRect{0, 0, 600, 400}) {
    Styles = New<TControlStyles>(GetStylesStore(0), Dpi, Dpi);
  }
  TControlStyles* GetControlStyles() override { return Styles.Get(); }
};

// The time in milliseconds that the controls see. It stands still until a test moves it, so a
// repeat can be tested to the millisecond; SetUp puts it back to 10000 for each test.
int64_t TestNow = 0;
int64_t TestClock() { return TestNow; }

// Tests create controls through the hooks under Root, send input through Dev as a window would,
// and then read the control's State or the clicks noted in Rec. Control pointers held by the tests
// are plain ones: they last only as long as the tree under Root.
class StyledControls : public FrameTest {
protected:
  RefPtr<TRecordingDevice> Dev;
  RefPtr<TSheetRoot> Root;
  RefPtr<TEventRecorder> Rec;
  // The clock found at SetUp; TearDown puts it back, so code that runs later in the process does
  // not read the frozen time.
  TStyledClock SavedClock = nullptr;

  // Runs once per suite, and StyledPixels inherits it, so the initialisers and the style sets at
  // three scales are asked for a second time in the same process. Anything added here has to bear
  // being repeated.
  static void SetUpTestSuite() {
    Initialize_foundation();
    Initialize_imaging();
    Initialize_controls();
    // The sheet's stores, their states and style objects live for the process.
    for (float Dpi : {96.0f, 120.0f, 144.0f}) New<TControlStyles>(GetStylesStore(0), Dpi, Dpi);
  }
  void SetUp() override {
    SavedClock = std::exchange(StyledControlsClock, &TestClock);
    TestNow = 10000;
    FrameTest::SetUp();
    CheckLeaks = false;  // style objects and views made on first use stay with the sheet
    // Paired with EndDeferredFree in TearDown, which comes after the recorder, root and device
    // references have been dropped.
    BeginDeferredFree();
    Rec = New<TEventRecorder>();
    MakeRoot(96);
  }
  // Undoes SetUp from the inside out: the root goes before the device its frame was created on,
  // and the test clock stays in place until the base class is done.
  void TearDown() override {
    Rec.Reset();
    Root.Reset();
    Dev.Reset();
    EndDeferredFree();
    FrameTest::TearDown();
    StyledControlsClock = SavedClock;
  }
  // Starts a fresh device and tree at another scale. The old root is released first, while its
  // device is still referenced. Control pointers taken before the call must not be used after it,
  // which is why the loops over DPI values create their controls anew on each pass.
  void MakeRoot(float Dpi) {
    Root.Reset();
    Dev = New<TRecordingDevice>();
    Root = New<TSheetRoot>(TDrawFrame::CreateRoot(Dev).Detach(), Dpi);
  }
  // Gives the control the name under which Rec notes its clicks. The reference is detached, not
  // released, on return; the result is a plain pointer that the caller must not release.
  template <class T>
  T* Named(RefPtr<T> C, const char16_t* Name) {
    C->SetName(Name);
    Rec->Watch(C.Get(), {fc_Click});
    return C.Detach();  // the parent holds it
  }
  // A mouse event at root coordinates through the device, the left button held for downs and moves.
  void Mouse(int32_t X, int32_t Y, TMouseKind Kind, bool Held = true) {
    TPoint P{X, Y};
    // Moves carry no button of their own: a drag is told only by the held state in the next call.
    const TMouseButton Button = Kind == TMouseKind::Down || Kind == TMouseKind::Up ? TMouseButton::Left : TMouseButton::None;
    // The screen point is shifted by (1000, 500) so that code mixing up screen and root
    // coordinates would miss its target. On a release the left button is already reported as no
    // longer held.
    Dev->DispatchMouse(Root->Frame, P, {P.X + 1000, P.Y + 500}, Held && Kind != TMouseKind::Up ? ss_Left : 0, Kind, Button,
                       true);
  }
  // The first move carries no button, so the control under the point is hovered before it is
  // pressed, as with a real mouse.
  void Click(int32_t X, int32_t Y) {
    Mouse(X, Y, TMouseKind::Move, false);
    Mouse(X, Y, TMouseKind::Down);
    Mouse(X, Y, TMouseKind::Up);
  }
  bool Key(uint16_t Code, uint8_t Kind) { return SendKey(Root.Get(), Code, Kind); }
  // Events are noted as name, colon, code, and the whole text is compared: a control named "B"
  // does not pick up clicks of one named "B2". The code has to match the event that Named watches.
  int32_t Clicks(const std::string& Name) const {
    return int32_t(std::count(Rec->Events.begin(), Rec->Events.end(), Name + ":13"));
  }
  // A null state and a state without a style object both read as "(none)", so a failed comparison
  // prints a name instead of crashing.
  std::u16string StateNameOf(TStyleState* S) { return S && S->Obj ? S->Obj->GetName() : u"(none)"; }
};

// ---------------------------------------------------------------------------------------------
// Push button

TEST_F(StyledControls, PushButtonDefaultSizeFollowsTheScale) {
  for (float Dpi : {96.0f, 144.0f}) {
    MakeRoot(Dpi);
    auto* B = dynamic_cast<TStyledButton*>(Named(CreateButtonHook(Root->CreateChildFrame(), nullptr), u"B"));
    ASSERT_TRUE(B);
    // The top and bottom margins of 6 together make 12 at 96 DPI and 18 at 144.
    const int32_t Margins = Round32(12 * Dpi / 96);  // "content_marg" 10,6,10,6
    if (Dpi == 96) {
      TFontMetrics M;
      Dev->GetFontMetrics(M, B->Style->Item->GetState(u"def", 1)->Font);
      EXPECT_EQ(B->Style->LineHeight, M.Height);  // kept unscaled, measured once
    }
    // 85 times 1.5 is 127.5, which rounds up to 128.
    EXPECT_EQ(B->Width, Dpi == 96 ? 85 : 128) << Dpi;
    // LineHeight is unscaled, so it is scaled here exactly once, and rounded before the margins
    // are added.
    EXPECT_EQ(B->Height, Round32(Dpi / 96 * B->Style->LineHeight) + Margins) << Dpi;
    B->SetSize(10, 10);  // mode 3: exactly the default size
    EXPECT_EQ(B->Width, Dpi == 96 ? 85 : 128);
  }
}

TEST_F(StyledControls, PushButtonCaptionSitsInTheContentRectangle) {
  auto* B = static_cast<TStyledButton*>(Named(CreateButtonHook(Root->CreateChildFrame(), nullptr), u"B"));
  B->SetCaption(u"&OK");
  ASSERT_TRUE(B->CaptionControl);
  EXPECT_EQ(B->CaptionControl->Caption, u"OK");
  // The default width of 85 less the margin of 10 on each side leaves 10 to 75; top and bottom
  // each lose 6. The baseline below moves down by the same top margin.
  EXPECT_EQ(B->CaptionControl->GetBoundsRect(), (TRect{10, 6, 75, B->Height - 6}));
  EXPECT_EQ(B->Baseline, B->CaptionControl->Baseline + 6);
  // Bit 2 of the width mode sizes the button to its caption.
  B->SetWidthMode(4);
  // The test device measures 7 pixels a character, so "OK" takes 14, and the side margins add 10 +
  // 10. The ampersand is not measured.
  EXPECT_EQ(B->Width, 14 + 20);
}

TEST_F(StyledControls, LightButtonsUseTheLightSectionAndItsStates) {
  auto* B = static_cast<TStyledButton*>(Named(CreateButtonHook(Root->CreateChildFrame(), nullptr), u"B"));
  EXPECT_EQ(B->Style->Item->Name.ToUnicodeStr(), u"btn");
  ASSERT_TRUE(B->Style->Item->Section);
  // The item keeps the name "btn" while its values come from the section for the light scheme.
  EXPECT_EQ(B->Style->Item->Section->GetName(), u"light_btn");
  EXPECT_EQ(StateNameOf(B->State), u"def");
  // A default button takes the focused look without having the focus. It is still the default when
  // disabled below, so the disabled state has to win over it.
  B->SetDefault(true);
  EXPECT_EQ(StateNameOf(B->State), u"focused");
  B->SetEnabled(false);
  EXPECT_EQ(StateNameOf(B->State), u"disabled");
}

TEST_F(StyledControls, SpaceShowsDownUntilReleasedThenClicks) {
  auto* B = static_cast<TStyledButton*>(Named(CreateButtonHook(Root->CreateChildFrame(), nullptr), u"B"));
  // The key is sent to the root, so the button has to hold the focus within the tree to receive
  // it.
  Root->SetFocus();
  B->SetFocus();
  // The press only changes the look; the click waits for the release. A release with no press
  // before it is reported as not handled, as the last line checks.
  EXPECT_TRUE(Key(VK_Space, kk_Down));
  EXPECT_EQ(StateNameOf(B->State), u"down");
  EXPECT_EQ(Clicks("B"), 0);
  EXPECT_TRUE(Key(VK_Space, kk_Up));
  EXPECT_EQ(Clicks("B"), 1);
  EXPECT_NE(StateNameOf(B->State), u"down");
  EXPECT_FALSE(Key(VK_Space, kk_Up));  // no press pending
}

TEST_F(StyledControls, AMouseReleaseClicksOnlyOverTheButton) {
  auto* B = static_cast<TStyledButton*>(Named(CreateButtonHook(Root->CreateChildFrame(), nullptr), u"B"));
  // The button now covers x 100 to 185, so (140, 110) is over it and (400, 300) is well off it.
  B->SetPosition(100, 100);
  Mouse(140, 110, TMouseKind::Move, false);
  EXPECT_EQ(StateNameOf(B->State), u"hot");
  Mouse(140, 110, TMouseKind::Down);
  EXPECT_EQ(StateNameOf(B->State), u"down");
  // Fails only if the root's Focused is set while the button's is not. The root is not given the
  // focus in this test, so either result of the press is accepted.
  EXPECT_TRUE(B->Focused || !Root->Focused);
  Mouse(400, 300, TMouseKind::Move);  // still captured, outside
  // Capture keeps the button hot although the mouse has left it, but no longer down: a release
  // here would not click, and the look says so.
  EXPECT_EQ(StateNameOf(B->State), u"hot");
  Mouse(400, 300, TMouseKind::Up);
  EXPECT_EQ(Clicks("B"), 0);
  // A full click afterwards shows that the abandoned press left nothing behind: it counts once,
  // not twice.
  Click(140, 110);
  EXPECT_EQ(Clicks("B"), 1);
}

// ---------------------------------------------------------------------------------------------
// Speed button

TEST_F(StyledControls, AFlatSpeedButtonShowsABoxOnlyWhileHovered) {
  auto* S = static_cast<TStyledSpeedButton*>(Named(CreateSpeedButtonHook(Root->CreateChildFrame(), nullptr), u"S"));
  EXPECT_EQ(S->Width, 29);
  EXPECT_EQ(S->Height, 27);
  // A null state means that no box is drawn. Being flat goes before being disabled: the flat
  // button below stays without a box when disabled, and only SetFlat(false) brings out the
  // disabled look.
  EXPECT_EQ(S->State, nullptr);
  Mouse(10, 10, TMouseKind::Move, false);
  EXPECT_EQ(StateNameOf(S->State), u"hot");
  Dev->DispatchMouseLeave(Root->Frame, {500, 300}, {1500, 800});
  EXPECT_EQ(S->State, nullptr);
  S->SetEnabled(false);
  EXPECT_EQ(S->State, nullptr);
  S->SetFlat(false);
  EXPECT_EQ(StateNameOf(S->State), u"disabled");
}

TEST_F(StyledControls, TheDropDownPartHitsTwoAndClicksOnThePress) {
  auto* S = static_cast<TStyledSpeedButton*>(Named(CreateSpeedButtonHook(Root->CreateChildFrame(), nullptr), u"S"));
  S->SetDropDown(true);
  EXPECT_EQ(S->Width, 29 + 16);  // room for the drop-down part at once
  S->SetAutoWidth(true);
  S->SetCaption(u"A much longer caption");
  // 21 characters of 7 pixels make 147, and with 20 and 16 the width is 183. The caption ends at
  // 157, so the right margin lies between it and the drop-down part.
  EXPECT_EQ(S->Width, 7 * 21 + 20 + 16);  // caption, margins 10 + 10, drop-down part
  EXPECT_EQ(S->Caption->GetBoundsRect(), (TRect{10, 6, 10 + 147, S->Height - 6}));
  S->SetAutoWidth(false);
  // The button does not shrink to nothing, as the press at x 10 further down still finds its main
  // part. The other points are taken from the width it really has.
  S->SetSize(0, 0);
  std::vector<int32_t> Parts;
  // Notes ClickPart while the click is being sent, since a later click overwrites it. Both
  // pointers are borrowed, and Parts is a local of the test, so no click may be sent once the test
  // body has ended.
  struct TPartRecorder : TEventHandler {
    TFrameSpeedButton* S = nullptr;
    std::vector<int32_t>* Parts = nullptr;
    void HandleEvent(TRefObject*, int32_t, TRefObject*) override { Parts->push_back(S->ClickPart); }
  };
  RefPtr<TPartRecorder> P = New<TPartRecorder>();
  P->S = S;
  P->Parts = &Parts;
  S->GetEvents()->Subscribe(fc_Click, P.Get());
  // The drop-down part is the last 16 pixels: its first column belongs to it, the one before to
  // the main part.
  EXPECT_EQ(S->HitPart(S->Width - 16, 13), sp_DropDown);
  EXPECT_EQ(S->HitPart(S->Width - 17, 13), sp_Main);
  Mouse(S->Width - 8, 13, TMouseKind::Move, false);
  Mouse(S->Width - 8, 13, TMouseKind::Down);
  // The click has come with the press and Pressed is already clear, so the release that follows
  // must not add a second entry. The main part, by contrast, is tested with a whole click.
  EXPECT_EQ(Parts, (std::vector<int32_t>{sp_DropDown}));
  EXPECT_FALSE(S->Pressed);
  Mouse(S->Width - 8, 13, TMouseKind::Up);
  Click(10, 13);
  EXPECT_EQ(Parts, (std::vector<int32_t>{sp_DropDown, sp_Main}));
}

// ---------------------------------------------------------------------------------------------
// Scroll bar

TEST_F(StyledControls, ScrollBarThicknessFollowsTheScaleAndStylesAreSharedPerScale) {
  for (float Dpi : {96.0f, 120.0f}) {
    MakeRoot(Dpi);
    auto* V = static_cast<TStyledScrollBar*>(Named(CreateScrollBarHook(Root->CreateChildFrame(), sk_Vertical, nullptr), u"V"));
    auto* H = static_cast<TStyledScrollBar*>(Named(CreateScrollBarHook(Root->CreateChildFrame(), sk_Horizontal, nullptr), u"H"));
    // Only the length is taken from the size asked for. The thickness of 50 gives way to the
    // style's: 16, or 16 times 1.25 = 20 at 120 DPI.
    V->SetSize(50, 200);
    H->SetSize(200, 50);
    const int32_t B = Dpi == 96 ? 16 : 20;
    EXPECT_EQ(V->Width, B);
    EXPECT_EQ(V->Height, 200);
    EXPECT_EQ(H->Height, B);
    // Both directions share one style object, compared by address.
    EXPECT_EQ(V->Style, H->Style);
    EXPECT_EQ(V->Style->Scale, Dpi / 96);
    EXPECT_FALSE(V->Thumb->AcceptsWheel);
  }
  // The styles are kept with the sheet's item, not with the bars: the one for scale 1 is still
  // found after the second MakeRoot has replaced the tree that asked for it.
  TStyleItem* Item = GetStylesStore(0)->GetStyleItem(u"scroll");
  EXPECT_TRUE(FindCustomStyle<TScrollStyle>(Item, 1.0f));
  EXPECT_TRUE(FindCustomStyle<TScrollStyle>(Item, 1.25f));
}

TEST_F(StyledControls, ThumbLengthFollowsThePageSizeAndItsPlaceThePosition) {
  auto* H = static_cast<TStyledScrollBar*>(Named(CreateScrollBarHook(Root->CreateChildFrame(), sk_Horizontal, nullptr), u"H"));
  // 232 less two arrows of 16 leaves the track from 16 to 216.
  H->SetSize(232, 16);  // a track of 200
  H->SetValues(0, 0, false);
  // A page size of 0 still gives a thumb of 16 pixels, so there is something to grab.
  EXPECT_EQ(H->Thumb->GetBoundsRect(), (TRect{16, 0, 32, 16}));
  H->SetValues(1, 1, false);
  // At a page size of 1 the thumb fills the track, and with no room left the position cannot move
  // it.
  EXPECT_EQ(H->Thumb->GetBoundsRect(), (TRect{16, 0, 216, 16}));
  H->SetValues(0.5f, 0.25f, false);
  // The thumb takes 0.25 of 200 = 50 pixels, which leaves 150 to travel; position 0.5 puts it 75
  // along, from 91 to 141. The points tested below lie on either side of that.
  EXPECT_EQ(H->Thumb->GetBoundsRect(), (TRect{16 + 75, 0, 16 + 75 + 50, 16}));
  EXPECT_EQ(H->HitPart(5, 8), sb_FirstArrow);
  EXPECT_EQ(H->HitPart(226, 8), sb_SecondArrow);
  EXPECT_EQ(H->HitPart(40, 8), sb_TrackBefore);
  EXPECT_EQ(H->HitPart(200, 8), sb_TrackAfter);
  EXPECT_EQ(H->HitPart(110, 8), sb_None);  // the thumb
}

TEST_F(StyledControls, DraggingTheThumbPastTheEndClampsToOneAndReleasingEndsTheDrag) {
  auto* H = static_cast<TStyledScrollBar*>(Named(CreateScrollBarHook(Root->CreateChildFrame(), sk_Horizontal, nullptr), u"H"));
  Rec->Watch(H, {fc_Changed});
  H->SetSize(232, 16);
  H->SetValues(0, 0.25f, false);
  Mouse(40, 8, TMouseKind::Move, false);
  Mouse(40, 8, TMouseKind::Down);  // on the thumb (16..66)
  Mouse(140, 8, TMouseKind::Move);
  // The mouse moved 100 pixels and the thumb has 200 - 50 = 150 to travel, so the position is
  // 100/150 and the thumb starts at 16 + 100.
  EXPECT_NEAR(H->Position, 100.0f / 150, 1e-6);
  EXPECT_EQ(H->Thumb->GetPosition().X, 116);
  // Also below the bar: capture keeps the drag going, and the thumb stops with its end at the end
  // of the track, 216 - 50 = 166.
  Mouse(500, 30, TMouseKind::Move);
  EXPECT_EQ(H->Position, 1.0f);
  EXPECT_EQ(H->Thumb->GetBoundsRect(), (TRect{166, 0, 216, 16}));
  Mouse(500, 30, TMouseKind::Up);
  Mouse(60, 8, TMouseKind::Move, false);  // no longer dragging
  EXPECT_EQ(H->Position, 1.0f);
}

TEST_F(StyledControls, AThumbLeftAndReEnteredWhilePressedShowsPressThenDown) {
  auto* H = static_cast<TStyledScrollBar*>(Named(CreateScrollBarHook(Root->CreateChildFrame(), sk_Horizontal, nullptr), u"H"));
  H->SetSize(232, 16);
  H->SetValues(0, 0.25f, false);
  TStyledThumb* T = H->Thumb;
  std::vector<std::u16string> States;
  // Notes the state after each step, so that the final comparison covers the order as well as the
  // names.
  auto Note = [&] { States.push_back(T->StateName()); };
  Mouse(40, 8, TMouseKind::Move, false);
  Note();
  Mouse(40, 8, TMouseKind::Down);
  Note();
  // "press" is the look while the button is held but the mouse is elsewhere; coming back gives
  // "down" again, not "hot". Only the release outside returns the thumb to "def".
  Mouse(40, 100, TMouseKind::Move);  // off the thumb, still held
  Note();
  Mouse(40, 8, TMouseKind::Move);
  Note();
  Mouse(40, 100, TMouseKind::Move);
  Mouse(40, 100, TMouseKind::Up);  // released outside: no click in mode 1
  Note();
  EXPECT_EQ(States, (std::vector<std::u16string>{u"hot", u"down", u"press", u"down", u"def"}));
}

TEST_F(StyledControls, ThumbClickModesClickOnReleaseOverItOrOnThePress) {
  auto* H = static_cast<TStyledScrollBar*>(Named(CreateScrollBarHook(Root->CreateChildFrame(), sk_Horizontal, nullptr), u"H"));
  H->SetSize(232, 16);
  H->SetValues(0, 0.25f, false);
  TStyledThumb* T = Named(RefPtr<TStyledThumb>(H->Thumb), u"T");
  AddRef(T);  // Named hands back the reference it was given
  // The same press and release is tried in both modes. On release it clicks once at the end; on
  // press the count is already 2 when the button goes down, and the release adds nothing.
  T->ClickMode = cm_OnRelease;
  Click(40, 8);
  EXPECT_EQ(Clicks("T"), 1);
  T->ClickMode = cm_OnPress;
  Mouse(40, 8, TMouseKind::Down);
  EXPECT_EQ(Clicks("T"), 2);
  Mouse(40, 8, TMouseKind::Up);
  EXPECT_EQ(Clicks("T"), 2);
}

TEST_F(StyledControls, TrackPagingRepeatsAfterAbout450MsUntilTheThumbReachesTheMouse) {
  auto* H = static_cast<TStyledScrollBar*>(Named(CreateScrollBarHook(Root->CreateChildFrame(), sk_Horizontal, nullptr), u"H"));
  H->SetSize(232, 16);
  // The track is 200, so the thumb is 20 long and has 180 to travel. Each page moves the position
  // by 0.1, which is 18 pixels.
  H->SetValues(0, 0.1f, false);  // thumb 20 long
  Mouse(150, 8, TMouseKind::Move, false);
  Mouse(150, 8, TMouseKind::Down);
  EXPECT_FLOAT_EQ(H->Position, 0.1f);  // at once
  EXPECT_EQ(H->PressedPart, sb_TrackAfter);
  // At exactly 450 ms nothing happens yet; the first repeat comes at 451.
  for (int64_t T : {100, 300, 450}) {
    TestNow = 10000 + T;
    Dev->ProcessTicks();
    EXPECT_FLOAT_EQ(H->Position, 0.1f) << T;
  }
  TestNow = 10451;
  Dev->ProcessTicks();
  EXPECT_FLOAT_EQ(H->Position, 0.2f);
  TestNow = 10480;  // not yet 50 ms since the last repeat
  Dev->ProcessTicks();
  EXPECT_FLOAT_EQ(H->Position, 0.2f);
  // Steps of 60 ms are past the repeat interval, so each tick may page. From 0.2 only five pages
  // are needed to reach 0.7, and the remaining ticks show that paging has really stopped.
  for (int I = 0; I < 20; ++I) {
    TestNow += 60;
    Dev->ProcessTicks();
  }
  // Pages stop once the thumb covers the mouse (x 150 within the thumb at 0.7: 142..162).
  EXPECT_EQ(H->PressedPart, sb_None);
  EXPECT_FLOAT_EQ(H->Position, 0.7f);
  // The tick request is given back as soon as the thumb arrives, although the mouse button is
  // still held.
  EXPECT_EQ(H->TickRequests, 0);
  Mouse(150, 8, TMouseKind::Up);
}

// ---------------------------------------------------------------------------------------------
// Check box and radio button

TEST_F(StyledControls, CheckBoxBoxAndGapFollowTheScale) {
  for (float Dpi : {96.0f, 144.0f}) {
    MakeRoot(Dpi);
    auto* C = static_cast<TStyledCheckBox*>(Named(CreateCheckBoxHook(Root->CreateChildFrame(), nullptr), u"C"));
    // 13 times 1.5 is 19.5 and rounds to 20; the gap of 6 becomes 9.
    const int32_t B = Dpi == 96 ? 13 : 20, G = Dpi == 96 ? 6 : 9;
    EXPECT_EQ(C->Style->BoxRect, (TRect{0, 0, B, B})) << Dpi;
    EXPECT_EQ(C->Style->Gap, G) << Dpi;
    C->SetCaption(u"abc");
    EXPECT_EQ(C->Height, B);
    // The three characters of "abc" add 21 pixels to the box and the gap. The caption is not
    // scaled, as the test device measures 7 a character at both scales.
    EXPECT_EQ(C->Width, B + G + 21);
  }
}

TEST_F(StyledControls, ABoxOnTheRightOfAWideCheckBoxAndItsCaptionBeforeIt) {
  auto* C = static_cast<TStyledCheckBox*>(Named(CreateCheckBoxHook(Root->CreateChildFrame(), nullptr), u"C"));
  // Without this the box would size itself to its caption and the width of 200 would not hold.
  // This field and the next are set directly, hence the explicit LayoutChanged below.
  C->SizeToCaption = false;
  C->Mirrored = true;
  C->SetCaption(u"abcd");
  C->SetSize(200, 13);
  C->LayoutChanged();
  // Counted from the right edge: the box takes 13 (187 to 200), the gap 6 (181 to 187) and the
  // caption 28 (153 to 181). What is left of the caption belongs to no part, although it is inside
  // the control.
  EXPECT_EQ(BoxRectFor(C->Style, {200, 13}, true), (TRect{187, 0, 200, 13}));
  EXPECT_EQ(C->Caption->GetBoundsRect(), (TRect{181 - 28, 0, 181, 13}));  // its last pixel at 180
  EXPECT_EQ(C->HitPart(190, 5), ch_Box);
  EXPECT_EQ(C->HitPart(183, 5), ch_Gap);
  EXPECT_EQ(C->HitPart(160, 5), ch_Caption);
  EXPECT_EQ(C->HitPart(20, 5), ch_None);
}

TEST_F(StyledControls, APressOnTheCaptionReleasedOnTheGapToggles) {
  auto* C = static_cast<TStyledCheckBox*>(Named(CreateCheckBoxHook(Root->CreateChildFrame(), nullptr), u"C"));
  C->SetCaption(u"abcd");
  C->SetPosition(100, 100);
  Mouse(130, 105, TMouseKind::Move, false);  // the caption: 119..147
  Mouse(130, 105, TMouseKind::Down);
  EXPECT_EQ(C->HotPart, ch_Caption);
  Mouse(116, 105, TMouseKind::Move);  // the gap: 113..119
  Mouse(116, 105, TMouseKind::Up);
  // Box, gap and caption act as one target: the release need not be on the part that was pressed.
  EXPECT_TRUE(C->IsChecked());
  EXPECT_EQ(Clicks("C"), 1);
  // A release outside all parts does not toggle.
  Mouse(130, 105, TMouseKind::Down);
  // The box is checked by now, so a wrong toggle here would clear it.
  Mouse(300, 300, TMouseKind::Move);
  Mouse(300, 300, TMouseKind::Up);
  EXPECT_TRUE(C->IsChecked());
}

TEST_F(StyledControls, ARadioButtonSelectsOnThePressOfItsKnob) {
  auto* A = static_cast<TStyledRadioButton*>(Named(CreateRadioButtonHook(Root->CreateChildFrame(), nullptr), u"A"));
  auto* B = static_cast<TStyledRadioButton*>(Named(CreateRadioButtonHook(Root->CreateChildFrame(), nullptr), u"B"));
  A->SetCaption(u"one");
  B->SetCaption(u"two");
  B->SetPosition(0, 50);
  A->SetChecked(true);
  // Overlay follows the checked state: it is set on the selected button's knob and cleared when
  // the selection moves to the other button.
  EXPECT_TRUE(A->Knob->Overlay);
  EXPECT_EQ(A->Knob->GetBoundsRect(), (TRect{0, 0, 13, 13}));
  Root->SetFocus();
  // The second button sits at y 50, so (6, 56) is on its knob. The checks come before the release,
  // because selecting happens on the press and clears the sibling under the same root.
  Mouse(6, 56, TMouseKind::Move, false);
  Mouse(6, 56, TMouseKind::Down);
  EXPECT_TRUE(B->Checked);
  EXPECT_FALSE(A->Checked);
  EXPECT_FALSE(A->Knob->Overlay);
  EXPECT_TRUE(B->Focused);
  Mouse(6, 56, TMouseKind::Up);
  // A press on the caption checks as well.
  Mouse(25, 5, TMouseKind::Move, false);
  Mouse(25, 5, TMouseKind::Down);
  EXPECT_TRUE(A->Checked);
  Mouse(25, 5, TMouseKind::Up);
}

TEST_F(StyledControls, DisabledMarksAreDrawnInHalfShade) {
  auto* C = static_cast<TStyledCheckBox*>(Named(CreateCheckBoxHook(Root->CreateChildFrame(), nullptr), u"C"));
  // The last argument asks for the enabled or the disabled mark. Each is an image of its own, and
  // asking again returns the same object.
  TImage* On = GetMarkImage(C->Style, cs_Checked, true);
  TImage* Off = GetMarkImage(C->Style, cs_Checked, false);
  ASSERT_TRUE(On && Off);
  EXPECT_NE(On, Off);
  EXPECT_EQ(GetMarkImage(C->Style, cs_Checked, true), On);  // made once
  // The darkest pixel of each mark: shade 1 is darker than shade 0.5 in the light scheme.
  auto Darkest = [](TImage* I) {
    TBitmap* B = I->GetBitmap();
    // Copied to a known 32-bit format so that the rows can be read directly. Only fully opaque
    // pixels count, since the soft edges would blur the comparison; with none at all the result is
    // 255.
    RefPtr<TDirectBitmap> D = New<TDirectBitmap>(B->Width, B->Height, PixelFormatA8R8G8B8);
    D->CopyFrom(B);
    int32_t Min = 255;
    for (int32_t Y = 0; Y < D->Height; ++Y)
      for (int32_t X = 0; X < D->Width; ++X)
        if ((D->Rows32(Y)[X] >> 24) == 255) Min = std::min<int32_t>(Min, D->Rows32(Y)[X] & 0xFF);
    return Min;
  };
  EXPECT_LT(Darkest(On), Darkest(Off));
}

}  // namespace
}  // namespace app::testing

namespace app::testing {
namespace {

// Paints the tree through the software drawer into a white 24-bit buffer.
class StyledPixels : public StyledControls {
protected:
  RefPtr<testsupport::TMemoryDrawer> Drawer;
  // Made over Drawer at the first paint and kept for later ones; TearDown releases it before the
  // drawer.
  RefPtr<TDevDrawSurface> Surface;

  // Paints the whole tree from scratch: the buffer is cleared to white and wholly invalidated, so
  // a second call in a test shows only the present state. UpdateClips has to run before PaintTree,
  // as controls may have been moved or added since the last paint.
  void PaintAll() {
    const TRect All{0, 0, 200, 60};
    if (!Surface) {
      Drawer = New<testsupport::TMemoryDrawer>();
      Drawer->SetTarget(nullptr, All);
      Surface = New<TDevDrawSurface>(Drawer);
    }
    Drawer->Clear(255);
    Drawer->Invalidate(All);
    Surface->ClipRect = All;
    Dev->UpdateClips(Root->Frame, {0, 0}, All);
    Dev->PaintTree(Surface.Get(), Root->Frame, {0, 0}, All);
    TRect Done;
    Drawer->EndPaint(Done);
  }
  uint32_t Rgb(int32_t X, int32_t Y) { return Drawer->Rgb(X, Y); }
  // The darkest red byte inside R.
  int32_t Darkest(const TRect& R) {
    // Starts at white, so an empty or unpainted rectangle gives 255. The right and bottom edges of
    // R are not read.
    int32_t Min = 255;
    for (int32_t Y = R.Top; Y < R.Bottom; ++Y)
      for (int32_t X = R.Left; X < R.Right; ++X) Min = std::min<int32_t>(Min, Drawer->Pixel(X, Y).R);
    return Min;
  }
  void TearDown() override {
    Surface.Reset();
    Drawer.Reset();
    StyledControls::TearDown();
  }
};

TEST_F(StyledPixels, ACheckedBoxShowsItsMarkAndAnUncheckedOneOnlyItsFrame) {
  auto* C = static_cast<TStyledCheckBox*>(Named(CreateCheckBoxHook(Root->CreateChildFrame(), nullptr), u"C"));
  C->SetPosition(10, 10);
  PaintAll();
  const TRect Inner{13, 13, 20, 20};  // well inside the 13-pixel box at (10, 10)
  EXPECT_LT(Darkest({10, 10, 23, 23}), 160) << "the box's frame";
  // Exactly 255 asks for untouched white, while the frame and the mark only have to contain
  // something clearly dark, which leaves room for smoothed edges.
  EXPECT_EQ(Darkest(Inner), 255) << "an empty box";
  EXPECT_EQ(Rgb(5, 5), 0xFFFFFFu) << "nothing outside the box";
  C->SetChecked(true);
  PaintAll();
  EXPECT_LT(Darkest(Inner), 160) << "the check mark";
}

TEST_F(StyledPixels, PanelsFillTheirColourAndScrollTracksTheSheetsFill) {
  TFramePanel* P = NewChildControl<TFramePanel>(Root.Get(), u"P");
  P->SetBoundsRect({0, 0, 40, 30});
  P->SetColor(0xFF336699);
  auto* H = static_cast<TStyledScrollBar*>(Named(CreateScrollBarHook(Root->CreateChildFrame(), sk_Horizontal, nullptr), u"H"));
  H->SetBoundsRect({50, 10, 190, 26});
  H->SetValues(0, 0.2f, false);
  PaintAll();
  EXPECT_EQ(Rgb(20, 15), 0x336699u);
  // Between the panel, which ends at x 40, and the bar, which starts at 50, the background has to
  // stay untouched.
  EXPECT_EQ(Rgb(45, 15), 0xFFFFFFu);
  // The track after the thumb (thumb 16 long from x 66) has the sheet's control fill.
  ASSERT_NE(Root->Styles->DefFone & 0xFFFFFFu, 0xFFFFFFu);
  // The track runs from 66 to 174 between the arrows, and the thumb stands at its start, so x 150
  // is clear of both. The fill was checked not to be white, as an unpainted track would otherwise
  // pass.
  EXPECT_EQ(Rgb(150, 18), Root->Styles->DefFone & 0xFFFFFFu);
}

}  // namespace
}  // namespace app::testing

namespace app::testing {
namespace {

TEST_F(StyledControls, ADamagedSheetsSizesAndMarginsStayWithinBounds) {
  RefPtr<TStringStream> Text = New<TStringStream>(std::string(
      "[btn]\r\ndef_w=2147483647\r\ncontent_marg=1e30,-5,,x\r\n"
      "[spdbtn]\r\ndef_w=-9\r\ndef_h=99999999\r\ndrop_w=-2147483648\r\ncontent_marg=-1e9\r\n"));
  RefPtr<TStylesStore> Store = New<TStylesStore>(Text.Get(), u"darkcolors");
  // Replaced before any control is created, so the buttons below take their sizes from the damaged
  // text.
  Root->Styles = New<TControlStyles>(Store.Get(), 96.0f, 96.0f);
  auto* B = static_cast<TStyledButton*>(Named(CreateButtonHook(Root->CreateChildFrame(), nullptr), u"B"));
  // Sizes too large are cut to MaxStyleSize and negative ones become 0, as the speed button shows
  // below. Margins are bounded likewise, but an entry that is empty or not a number falls back to
  // 5.
  EXPECT_EQ(B->Style->DefWidth, MaxStyleSize);
  EXPECT_EQ(B->Style->Margins.Left, float(MaxStyleMargin));
  EXPECT_EQ(B->Style->Margins.Top, 0.0f);     // negative
  EXPECT_EQ(B->Style->Margins.Right, 5.0f);   // empty
  EXPECT_EQ(B->Style->Margins.Bottom, 5.0f);  // not a number
  auto* S = static_cast<TStyledSpeedButton*>(Named(CreateSpeedButtonHook(Root->CreateChildFrame(), nullptr), u"S"));
  EXPECT_EQ(S->Style->DefWidth, 0);
  EXPECT_EQ(S->Style->DefHeight, MaxStyleSize);
  EXPECT_EQ(S->Style->DropWidth, 0);
  // The control takes over the bounded height, not the 99999999 of the text.
  EXPECT_EQ(S->Height, MaxStyleSize);
  Root->FreeChildren();  // before the store their styles live in
  // The root lives on until TearDown while Store ends with this body, so the root's reference to
  // the style set has to go here.
  Root->Styles.Reset();
}

TEST_F(StyledControls, MarginsOfNoNumberKeepTheirDefault) {
  // Four hundred digits by a power of ten below a double's read as an infinite sum times zero:
  // not a number, which no bound holds and which then made the caption's layout overflow.
  const std::string NoNumber = "1" + std::string(400, '0') + "e-400";
  RefPtr<TStringStream> Text = New<TStringStream>("[btn]\r\ncontent_marg=" + NoNumber + ",1e400,2,3\r\n");
  RefPtr<TStylesStore> Store = New<TStylesStore>(Text.Get(), u"darkcolors");
  Root->Styles = New<TControlStyles>(Store.Get(), 96.0f, 96.0f);
  auto* B = static_cast<TStyledButton*>(Named(CreateButtonHook(Root->CreateChildFrame(), nullptr), u"B"));
  // Not a number takes the default of 5, whereas 1e400 beside it, too large for a double, is cut
  // to the greatest margin. The entries after them are still read in their own places.
  EXPECT_EQ(B->Style->Margins.Left, 5.0f);
  EXPECT_EQ(B->Style->Margins.Top, float(MaxStyleMargin));
  EXPECT_EQ(B->Style->Margins.Right, 2.0f);
  B->SetCaption(u"&Caption");
  // With the top margin at its greatest, laying out the caption still has to give a content
  // rectangle that ends within the button.
  EXPECT_LE(B->ContentRect(B->Width, B->Height).Right, B->Width);
  // Same order as in the test before: children, then styles, then the local store.
  Root->FreeChildren();
  Root->Styles.Reset();
}

}  // namespace
}  // namespace app::testing
