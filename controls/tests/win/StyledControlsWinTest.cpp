// Styled controls on real drawn forms: a button clicked by the mouse and by Enter, a held press on
// a scroll track that repeats on the form's animation ticks, the wheel passing a scroll bar to
// the control that scrolls, and captions measured by the system's text in both directions.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "controls/kvFrameCaption.h"
#include "controls/kvStyledButton.h"
#include "controls/kvStyledControls.h"
#include "controls/kvStyledScrollBar.h"
#include "controls/tests/win/DrawFormWinFixture.h"
#include "text/Text.h"
#include "text/kvTextElement.h"

namespace app {
namespace styledcontrolswin_test {

using kvDrawFrameUtils::TMouseData;
using testsupport::SendMouse;

// Counts clicks and records when values changed.
class TCounter : public TEventHandler {
public:
  int32_t Clicks = 0;
  std::vector<int64_t> Changes;  // clock values
  void HandleEvent(TRefObject*, int32_t Code, TRefObject*) override {
    if (Code == fc_Click) ++Clicks;
    if (Code == fc_Changed) Changes.push_back(GetClockMs());
  }
};

// A control that counts the wheel events reaching it.
class TWheelProbe : public TFrameControl {
public:
  int32_t Wheels = 0;
  TWheelProbe(TDrawFrame* F, TRect Bounds) : TFrameControl(F) { SetBoundsRect(Bounds); }
  void MouseEvent(TMouseData* M) override {
    if (M->Kind == TMouseKind::Wheel) ++Wheels;
    TFrameControl::MouseEvent(M);
  }
};

class StyledControlsWin : public testsupport::DrawFormWinTest {
protected:
  RefPtr<TCounter> Counter;
  void SetUp() override {
    DrawFormWinTest::SetUp();
    Initialize_text();  // captions measure through the system's fonts
    Counter = New<TCounter>();
  }
  void TearDown() override {
    Counter.Reset();
    DrawFormWinTest::TearDown();
  }
  void Watch(TFrameControl* C) {
    C->GetEvents()->Subscribe(fc_Click, Counter.Get());
    C->GetEvents()->Subscribe(fc_Changed, Counter.Get());
  }
};

TEST_F(StyledControlsWin, AStyledButtonClicksOnAReleaseOverItAndOnEnterAsDefault) {
  TDrawFormServices* S = Make(0, {100, 100, 400, 300});
  const std::u16string Text = u"&OK";
  TFrameButton* B = CreateButtonHook(S->Root->CreateChildFrame(), &Text).Detach();
  B->SetPosition(20, 20);
  Watch(B);
  S->Repaint();
  Pump(30);
  ASSERT_TRUE(B->CaptionControl);
  EXPECT_EQ(B->CaptionControl->DrawMode, cd_Whole) << "the caption fits the default width";
  SendMouse(S, WM_MOUSEMOVE, 0, 50, 30);
  SendMouse(S, WM_LBUTTONDOWN, MK_LBUTTON, 50, 30);
  SendMouse(S, WM_LBUTTONUP, 0, 50, 30);
  EXPECT_EQ(Counter->Clicks, 1);
  // Released elsewhere: no click.
  SendMouse(S, WM_LBUTTONDOWN, MK_LBUTTON, 50, 30);
  SendMouse(S, WM_MOUSEMOVE, MK_LBUTTON, 250, 150);
  SendMouse(S, WM_LBUTTONUP, 0, 250, 150);
  EXPECT_EQ(Counter->Clicks, 1);
  B->SetDefault(true);
  S->Root->SetFocusedChild(nullptr);
  SendMessageW(Wnd(S), WM_KEYDOWN, VK_RETURN, 1);
  Pump(20);
  EXPECT_EQ(Counter->Clicks, 2);
}

TEST_F(StyledControlsWin, AHeldTrackPressRepeatsOnTheFormsTicksAfterAbout450Ms) {
  TDrawFormServices* S = Make(0, {100, 100, 500, 300});
  TFrameScrollBar* H = CreateScrollBarHook(S->Root->CreateChildFrame(), sk_Horizontal, nullptr).Detach();
  H->SetBoundsRect({0, 0, 332, 16});  // a track of 300
  H->SetValues(0, 0.05f, false);  // pages of 0.1 reach x 200 after several repeats
  S->Repaint();
  Pump(30);
  Watch(H);
  const int64_t Pressed = GetClockMs();
  SendMouse(S, WM_MOUSEMOVE, 0, 200, 8);
  // The move the system makes of the cursor's own move comes before the press, not during it.
  Pump(50);
  // The cursor is left where it is: putting it there again makes the system send a move with
  // the button up, which would end the press at once.
  SendMessageW(Wnd(S), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200, 8));
  ASSERT_EQ(Counter->Changes.size(), 1u) << "the first page comes with the press";
  EXPECT_GE(PumpUntil([&] { return Counter->Changes.size() >= 3; }, 3000), 0);
  SendMouse(S, WM_LBUTTONUP, 0, 200, 8);
  ASSERT_GE(Counter->Changes.size(), 3u);
  EXPECT_GE(Counter->Changes[1] - Pressed, 450) << "the first repeat waits";
  EXPECT_LE(Counter->Changes[1] - Pressed, 1000);
  EXPECT_GT(Counter->Changes[2] - Counter->Changes[1], 50) << "later repeats come more than 50 ms apart";
  const size_t After = Counter->Changes.size();
  Pump(200);
  EXPECT_EQ(Counter->Changes.size(), After) << "the release ends the repeats";
  RecordProperty("FirstRepeatMs", std::to_string(Counter->Changes[1] - Pressed));
}

TEST_F(StyledControlsWin, TheWheelOverAScrollBarReachesTheControlThatScrolls) {
  TDrawFormServices* S = Make(0, {100, 100, 400, 300});
  TWheelProbe* View = NewChildControl<TWheelProbe>(S->Root, TRect{0, 0, 200, 150});
  TFrameScrollBar* V = CreateScrollBarHook(View->CreateChildFrame(), sk_Vertical, nullptr).Detach();
  V->SetBoundsRect({184, 0, 200, 150});
  V->SetValues(0, 0.5f, false);
  S->Repaint();
  Pump(30);
  auto* Bar = static_cast<TStyledScrollBar*>(V);
  const TRect Thumb = Bar->Thumb->GetBoundsRect();
  for (int32_t Y : {Thumb.Top + 10, 140}) {  // the thumb, then the track below it
    SendMouse(S, WM_MOUSEMOVE, 0, 190, Y);
    const TPoint P = static_cast<TDrawFormServices*>(S)->Form->ClientToScreen({190, Y});
    SendMessageW(Wnd(S), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)),
                 MAKELPARAM(static_cast<uint16_t>(P.X), static_cast<uint16_t>(P.Y)));
    Pump(10);
  }
  EXPECT_EQ(View->Wheels, 2);
  EXPECT_EQ(V->Position, 0.0f) << "the bar itself does not scroll by the wheel";
}

TEST_F(StyledControlsWin, CaptionsInTheSystemsTextFollowTheirDirection) {
  TDrawFormServices* S = Make(0, {100, 100, 500, 300});
  auto Caption = [&](const std::u16string& Text, int32_t W) {
    TFrameCaption* C = NewChildControl<TFrameCaption>(S->Root, u"c");
    C->SetBoundsRect({0, 0, W, 24});
    C->SetCaption(Text);
    return C;
  };
  TFrameCaption* Hebrew = Caption(u"\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd", 300);
  ASSERT_TRUE(Hebrew->TextElement);
  EXPECT_TRUE(Hebrew->RightToLeft);
  EXPECT_EQ(Hebrew->DrawMode, cd_Whole);
  EXPECT_GT(Hebrew->TextX, 0);
  EXPECT_EQ(Hebrew->TextX, 300 - Hebrew->TextElement->GetWidth());
  TFrameCaption* Latin = Caption(u"12 Latin text", 300);
  EXPECT_FALSE(Latin->RightToLeft);
  EXPECT_EQ(Latin->TextX, 0);
  // Too narrow: the leading characters that fit, then the ellipsis.
  TFrameCaption* Long = Caption(u"A caption much wider than its control", 80);
  EXPECT_EQ(Long->DrawMode, cd_Ellipsis);
  ASSERT_TRUE(Long->TruncatedElement && Long->EllipsisElement);
  EXPECT_LE(Long->TruncatedElement->GetWidth() + Long->EllipsisElement->GetWidth(), 80);
  EXPECT_GT(Long->TruncatedElement->Length, 0);
  S->Repaint();
  Pump(30);  // and they paint through the form's drawer
}

}  // namespace styledcontrolswin_test
}  // namespace app
