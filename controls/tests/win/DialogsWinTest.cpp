// The message and input boxes in real modal runs: Enter, Esc and the window's close button
// answer with the default and cancel indices, and the input box returns what was typed on OK
// and leaves the value alone on Cancel. Keys reach the box's window as the keyboard sends them.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "controls/kvFrameInputBox.h"
#include "controls/kvFrameMessageBox.h"
#include "controls/tests/win/DrawFormWinFixture.h"
#include "foundation/win/WinApi.h"
#include "imaging/kvImage.h"
#include "text/Text.h"
#include "text/kvTextServices.h"
#include "winapp/kvImageTextElement.h"

namespace app {
namespace dialogswin_test {

using testsupport::TQueued;

class DialogsWin : public testsupport::DrawFormWinTest {
protected:
  // Once the box titled Title runs, sends it each of Steps: a virtual key (below 0x10000) as a
  // key press, or a character (plus 0x10000) as WM_CHAR; "close" closes the window.
  static void Drive(const std::u16string& Title, std::vector<uint32_t> Steps) {
    TQueued::Post([Title, Steps] {
      HWND W = FindWindowW(nullptr, AsWide(Title));
      ASSERT_NE(W, nullptr) << "no box";
      for (uint32_t S : Steps) {
        if (S == CloseStep)
          SendMessageW(W, WM_CLOSE, 0, 0);
        else if (S >= 0x10000)
          SendMessageW(W, WM_CHAR, S - 0x10000, 1);
        else {
          SendMessageW(W, WM_KEYDOWN, S, 1);
          SendMessageW(W, WM_KEYUP, S, 1 | (3u << 30));
        }
      }
    });
  }
  static constexpr uint32_t CloseStep = 0xFFFFFFFF;
  static uint32_t Char(char16_t C) { return 0x10000u + C; }

  int32_t Ask(int32_t Default, int32_t Cancel, std::vector<uint32_t> Steps) {
    static const std::u16string Captions[] = {u"&Yes", u"&No"};
    Drive(u"Question box", std::move(Steps));
    return FrameMessageBox(nullptr, u"Go on?\rReally?", u"Question box", Captions, TIconImage(), Default, Cancel);
  }
};

TEST_F(DialogsWin, EnterChoosesTheDefaultButton) { EXPECT_EQ(Ask(0, 1, {VK_RETURN}), 0); }

TEST_F(DialogsWin, EscChoosesTheCancelButton) { EXPECT_EQ(Ask(0, 1, {VK_ESCAPE}), 1); }

TEST_F(DialogsWin, ClosingTheWindowGivesTheCancelIndex) { EXPECT_EQ(Ask(0, 1, {CloseStep}), 1); }

TEST_F(DialogsWin, DefaultAndCancelOnOneButtonMakesItOnlyTheDefault) {
  // Esc finds no cancel button; Enter then takes the default.
  EXPECT_EQ(Ask(1, 1, {VK_ESCAPE, VK_RETURN}), 1);
}

TEST_F(DialogsWin, TabThenEnterChoosesTheNextButton) { EXPECT_EQ(Ask(0, 1, {Char(u'\t'), VK_RETURN}), 1); }

TEST_F(DialogsWin, InputQueryReturnsTheTypedValueOnOk) {
  std::u16string Value = u"old";
  Drive(u"Input box", {Char(u'n'), Char(u'e'), Char(u'w'), VK_RETURN});
  EXPECT_TRUE(FrameInputQuery(nullptr, Value, nullptr, u"Name:", u"Input box", u"", u"", false));
  EXPECT_EQ(Value, u"new");  // the start value was selected, typing replaced it
}

TEST_F(DialogsWin, InputQueryLeavesTheValueOnCancel) {
  std::u16string Value = u"old";
  Drive(u"Input box", {Char(u'x'), VK_ESCAPE});
  EXPECT_FALSE(FrameInputQuery(nullptr, Value, nullptr, u"Name:", u"Input box", u"", u"", false));
  EXPECT_EQ(Value, u"old");
  Drive(u"Input box", {Char(u'y'), CloseStep});
  EXPECT_FALSE(FrameInputQuery(nullptr, Value, nullptr, u"Name:", u"Input box", u"", u"", true));
  EXPECT_EQ(Value, u"old");
}

TEST_F(DialogsWin, PasswordQueryReturnsTheTextTyped) {
  std::u16string Value;
  Drive(u"Password", {Char(u's'), Char(u'3'), Char(u'c'), VK_RETURN});
  EXPECT_TRUE(FrameInputQuery(nullptr, Value, nullptr, u"Password:", u"Password", u"", u"", true));
  EXPECT_EQ(Value, u"s3c");
}

// The alpha of column X of a picture (0 outside it).
std::vector<uint8_t> ColumnAlpha(TBitmap* B, int32_t X) {
  std::vector<uint8_t> A(size_t(B->Height), 0);
  if (X < 0 || X >= B->Width) return A;
  std::vector<uint32_t> Row(size_t(B->Width));
  for (int32_t Y = 0; Y < B->Height; ++Y) {
    B->GetPixels32(Row, 0, 0, Y, B->Width);
    A[size_t(Y)] = uint8_t(Row[size_t(X)] >> 24);
  }
  return A;
}

// A line of the box is drawn where it was measured: its closing full stop lies just after the
// measured width of the text before it, inside the line (GDI's own spacing under Wine set it a
// few pixels further on, where the line's picture ends, and the stop was lost).
TEST_F(DialogsWin, ABoxLineEndsWithItsLastCharacter) {
  Initialize_text();
  static const std::u16string Captions[] = {u"Close"};
  const std::u16string Text = u"Lumeno is out of date. Download and install the new version.";
  RefPtr<TFormServices> Services;
  TFrameMessageBox* Box = BuildFrameMessageBox(Services, Text, u"Line", nullptr, Captions, false, TIconImage(), 0, 0);
  ASSERT_NE(Box, nullptr);
  ASSERT_EQ(Box->Lines.size(), 1u);
  auto* Line = dynamic_cast<TImageTextElement*>(Box->Lines[0]->TextElement.Get());
  ASSERT_NE(Line, nullptr);
  TPoint LineOffset, StopOffset;
  TImage* Picture = Line->GetImage(LineOffset);
  ASSERT_NE(Picture, nullptr);
  RefPtr<TImage> Stop = FontUtils->RenderText(Line->FontParams, u".", 1, 1, StopOffset);
  ASSERT_NE(Stop, nullptr);
  const int32_t At = FontUtils->TextWidth(Line->FontParams, Text, 1, Length(Text) - 1) + StopOffset.X - LineOffset.X;
  EXPECT_LE(At + Stop->Params.Width, Picture->Params.Width) << "the stop lies past the line's picture";
  for (int32_t X = 0; X < Stop->Params.Width; ++X)
    EXPECT_EQ(ColumnAlpha(Picture->GetBitmap(), At + X), ColumnAlpha(Stop->GetBitmap(), X)) << "column " << X << " of the stop";
  Services.Reset();
}

TEST_F(DialogsWin, BoxesLeaveNoFormBehind) {
  Ask(0, 1, {VK_RETURN});
  std::u16string Value;
  Drive(u"Input box", {VK_ESCAPE});
  FrameInputQuery(nullptr, Value, nullptr, u"Name:", u"Input box", u"", u"", false);
  EXPECT_EQ(FormServicesCount(), 0);
}

}  // namespace dialogswin_test
}  // namespace app
