// The tab control on a real drawn form: a tab clicked by the mouse, Ctrl+Tab and Ctrl+Shift+Tab
// as the window sends them (with the character Windows may add after the key), and a held
// scroll arrow stepping on the form's animation ticks (the controls' clock jumps a second on each
// reading there, so every tick is past the repeat delay whatever the machine's load).
#include <gtest/gtest.h>

#include <windows.h>

#include <array>

#include "controls/kvFrameCaption.h"
#include "controls/kvStyledControls.h"
#include "controls/kvThemedTabControl.h"
#include "controls/tests/win/DrawFormWinFixture.h"
#include "foundation/Lang.h"
#include "text/Text.h"

namespace app {
namespace tabcontrolwin_test {

using testsupport::SendMouse;

class TabControlWin : public testsupport::DrawFormWinTest {
protected:
  std::array<BYTE, 256> SavedKeys{};
  TDrawFormServices* S = nullptr;
  TThemedTabControl* T = nullptr;

  void SetUp() override {
    DrawFormWinTest::SetUp();
    Initialize_text();  // tab captions measure through the system's fonts
    GetKeyboardState(SavedKeys.data());
    S = Make(0, {100, 100, 500, 350});
    T = static_cast<TThemedTabControl*>(CreateTabControlHook(S->Root->CreateChildFrame()).Detach());
    T->SetBoundsRect({10, 10, 310, 210});
    for (const char16_t* C : {u"First", u"Second", u"Third"}) T->AddPage()->GetTabCaption()->SetCaption(C);
    S->Repaint();
    Pump(30);
  }
  void TearDown() override {
    SetKeyboardState(SavedKeys.data());
    DrawFormWinTest::TearDown();
  }
  int32_t Active() {
    for (int32_t I = 0; I < T->GetPageCount(); ++I)
      if (T->GetActivePage() == T->GetPage(I)) return I;
    return -1;
  }
  // The middle of tab I in the form's client coordinates.
  TPoint TabMiddle(int32_t I) {
    const TRect R = T->Pages[size_t(I)]->TabButton->GetBoundsRect();
    return {10 + (R.Left + R.Right) / 2, 10 + (R.Top + R.Bottom) / 2};
  }
  void SetModifiers(bool Ctrl, bool Shift) {
    std::array<BYTE, 256> K = SavedKeys;
    K[VK_CONTROL] = K[VK_LCONTROL] = Ctrl ? 0x80 : 0;
    K[VK_SHIFT] = K[VK_LSHIFT] = Shift ? 0x80 : 0;
    SetKeyboardState(K.data());
  }
  // Ctrl+Tab as a window gets it: the key-down, and on some layouts a character after it.
  void CtrlTab(bool Shift) {
    SetModifiers(true, Shift);
    SendMessageW(Wnd(S), WM_KEYDOWN, VK_TAB, 1);
    SendMessageW(Wnd(S), WM_CHAR, 9, 1);
    SendMessageW(Wnd(S), WM_KEYUP, VK_TAB, 0xC0000001);
    SetModifiers(false, false);
    Pump(10);
  }
};

TEST_F(TabControlWin, ATabClickedSelectsItsPageAndCtrlTabStepsThroughThePages) {
  const TPoint P = TabMiddle(1);
  SendMouse(S, WM_MOUSEMOVE, 0, P.X, P.Y);
  SendMouse(S, WM_LBUTTONDOWN, MK_LBUTTON, P.X, P.Y);
  SendMouse(S, WM_LBUTTONUP, 0, P.X, P.Y);
  Pump(20);
  EXPECT_EQ(Active(), 1);
  S->Root->SetFocusedChild(T);
  CtrlTab(false);
  EXPECT_EQ(Active(), 2) << "one step for the key and the character together";
  CtrlTab(false);
  EXPECT_EQ(Active(), 0) << "wraps to the first";
  CtrlTab(true);
  EXPECT_EQ(Active(), 2) << "wraps back to the last";
}

TEST_F(TabControlWin, AHeldArrowScrollsTheRowToItsEnd) {
  static int64_t Now = 0;
  ScopedValue<TStyledClock> Clock(StyledControlsClock, +[]() -> int64_t { return Now += 1000; });
  T->SetBoundsRect({10, 10, 110, 210});  // far narrower than the three tabs
  S->Repaint();
  Pump(20);
  TThemedTabArrow* A = T->Arrows[ad_TowardEnd];
  ASSERT_TRUE(A->Shown);
  const TRect R = A->GetBoundsRect();
  const int32_t X = 10 + (R.Left + R.Right) / 2, Y = 10 + (R.Top + R.Bottom) / 2;
  SendMouse(S, WM_MOUSEMOVE, 0, X, Y);
  // The system's move for the cursor's own move comes before the press; the cursor is then
  // left where it is, since putting it there again would send a move with the button up.
  Pump(50);
  SendMessageW(Wnd(S), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(X, Y));
  TThemedPage* Last = T->Pages.back();
  // The ticks are the form's timer: the bound only ends a test that would otherwise never end.
  EXPECT_GE(PumpUntil([&] { return !Last->OutOfView && Last->TabButton->ClipFlags == 0; }, 60000), 0);
  SendMouse(S, WM_LBUTTONUP, 0, X, Y);
  Pump(20);
  const TRect Tab = Last->TabButton->GetBoundsRect();
  EXPECT_EQ(Tab.Right, T->HeaderRect(true).Right) << "no room after the last tab";
}

}  // namespace tabcontrolwin_test
}  // namespace app
