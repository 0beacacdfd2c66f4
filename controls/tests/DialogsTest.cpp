// The message box and the input box without a window: the message text cut at CR into lines
// and wrapped word by word at the width limit (on fake text of 7 pixels a character), where
// the text starts with and without an icon, the box's least and even size, Enter and Esc on
// the default and cancel buttons, the dialog form's identifier buttons, and the input box's
// translated captions, value and password field.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "controls/Controls.h"
#include "controls/kvDrawFormServices.h"
#include "controls/kvFrameInputBox.h"
#include "controls/kvFrameMessageBox.h"
#include "controls/kvStyledControls.h"
#include "controls/tests/FrameTestSupport.h"
#include "controls/tests/ListTestSupport.h"
#include "foundation/Foundation.h"
#include "imaging/Imaging.h"
#include "imaging/kvBitmap.h"
#include "imaging/kvPixelFormat.h"
#include "winapp/kvTextInputClient.h"
#include "winapp/tests/ScreenTestSupport.h"

namespace app::testing {
namespace {

using kvDrawFrameUtils::TKeyboardData;

// Gives a solid, opaque square, so only its size matters to the layout tests.
RefPtr<TImage> MakeIcon(int32_t Size) {
  RefPtr<TDirectBitmap> B = New<TDirectBitmap>(Size, Size, PixelFormatA8R8G8B8);
  B->FillRect({0, 0, Size, Size}, 0xFF2060A0u);
  return ImageFromBitmap(B, u"icon");
}

std::vector<std::u16string> LineTexts(const TFrameMessageBox* Box) {
  std::vector<std::u16string> R;
  for (TFrameCaption* C : Box->Lines) R.push_back(C->Caption);
  return R;
}

// A message box in a tree measured by the recording device: 7 pixels a character.
class MessageBoxLayout : public LightSheetTest {
protected:
  TFrameMessageBox* Box = nullptr;

  void SetUp() override {
    LightSheetTest::SetUp();
    Box = NewFormComponent<TFrameMessageBox>(Root.Get(), false, true, true);
  }
  // Box is a plain pointer into the tree, so it is cleared before the base class takes the tree
  // down.
  void TearDown() override {
    Box = nullptr;
    LightSheetTest::TearDown();
  }
};

TEST_F(MessageBoxLayout, CarriageReturnsCutLinesAndLineFeedsStay) {
  // The return value is the number of lines in the box so far, not the number added: the second
  // call adds two and returns 4. Only CR separates, so the LF of a CR LF pair becomes the first
  // character of the next line.
  EXPECT_EQ(Box->AddTextLines(u"first\rsecond", u"\r", NoTextWrap), 2);
  EXPECT_EQ(Box->AddTextLines(u"third\r\nfourth", u"\r", NoTextWrap), 4);
  EXPECT_EQ(LineTexts(Box), (std::vector<std::u16string>{u"first", u"second", u"third", u"\nfourth"}));
}

TEST_F(MessageBoxLayout, LongTextWrapsWordByWordInOrder) {
  // The limit is 63 pixels, or 9 characters. "one two " takes 8, and "three " would make 14, so it
  // starts a new line. "three four" would take 10 and is cut as well. The space after a word stays
  // with its line.
  Box->AddTextLine(u"one two three four", 9 * 7);
  EXPECT_EQ(LineTexts(Box), (std::vector<std::u16string>{u"one two ", u"three ", u"four"}));
}

TEST_F(MessageBoxLayout, AWordWiderThanTheLimitStandsAlone) {
  // The limit is 7 characters and "verylongword " has 13. It is neither cut nor dropped, and its
  // line becomes 91 pixels wide, so a caller cannot rely on the limit as an upper bound.
  Box->AddTextLine(u"a verylongword b", 7 * 7);
  EXPECT_EQ(LineTexts(Box), (std::vector<std::u16string>{u"a ", u"verylongword ", u"b"}));
  EXPECT_EQ(Box->Lines[1]->Width, 13 * 7);
}

TEST_F(MessageBoxLayout, ALongTextKeepsEveryWordInOrder) {
  std::u16string Text;
  for (int I = 0; I < 3000; ++I) {
    // Each seventh word is followed by two spaces, to show that runs of spaces survive the
    // wrapping. The longest word with its spaces has 7 characters, so no line may exceed the limit
    // of 10. From w1000 on, two words need at least 12 characters, so each stands alone, which
    // already gives about 2000 lines.
    const std::string W = "w" + std::to_string(I) + (I % 7 == 0 ? "  " : " ");
    Text += std::u16string(W.begin(), W.end());
  }
  Box->AddTextLine(Text, 10 * 7);
  std::u16string Joined;
  for (TFrameCaption* C : Box->Lines) {
    Joined += C->Caption;
    EXPECT_LE(C->Width, 10 * 7) << std::string(C->Caption.begin(), C->Caption.end());
  }
  EXPECT_EQ(Joined, Text);
  EXPECT_GT(Box->Lines.size(), 1000u);
}

TEST_F(MessageBoxLayout, AmpersandsAreDropped) {
  // A single ampersand marks an access key and is removed, while a doubled one stands for one real
  // ampersand. Button captions follow the same rule.
  Box->AddTextLine(u"&Save && quit", NoTextWrap);
  EXPECT_EQ(Box->Lines[0]->Caption, u"Save & quit");
  TFrameButton* B = Box->AddButton(u"&Yes");
  EXPECT_EQ(B->GetCaptionControl()->Caption, u"Yes");
}

TEST_F(MessageBoxLayout, TextStartsAfterTheIcon) {
  Box->AddTextLine(u"Hello", NoTextWrap);
  EXPECT_EQ(Box->Lines[0]->GetPosition().X, 16);
  // A wanted size of 0 x 0 takes the picture's own size. The line is already in the box, so
  // setting the icon must move it: from 16 to 24 + 32 + 16 = 72.
  Box->SetIcon(Box->Image, {MakeIcon(32), 0, 0});
  EXPECT_EQ(Box->Lines[0]->GetPosition().X, 24 + 32 + 16);
  EXPECT_EQ(Box->Image->GetPosition().X, 24);
  // A wanted size that differs from the picture's scales it.
  Box->SetIcon(Box->Image, {MakeIcon(16), 40, 40});
  EXPECT_EQ(Box->Image->Width, 40);
  EXPECT_EQ(Box->Lines[0]->GetPosition().X, 24 + 40 + 16);
}

TEST_F(MessageBoxLayout, ShortTextStillGivesAWideEvenBox) {
  Box->AddTextLine(u"Hi", NoTextWrap);
  Box->AddButton(u"Ok");
  // The text needs only 16 + 14 + 16 = 46 pixels, so the least width of the content panel decides.
  EXPECT_EQ(Box->ContentPanel->Width, 250);
  EXPECT_EQ(Box->Width % 2, 0);
  EXPECT_EQ(Box->Height % 2, 0);
  EXPECT_EQ(Box->ContentPanel->Height % 2, 0);
  // The button is already there when this line widens the box, so the check of its right edge also
  // proves that the buttons are placed again.
  Box->AddTextLine(std::u16string(41, u'x'), NoTextWrap);  // 287 wide: 16 + 287 + 16, raised to even
  EXPECT_EQ(Box->Width, 320);
  // The buttons sit 10 pixels from the right edge.
  EXPECT_EQ(Box->Buttons[0]->GetBoundsRect().Right, 310);
}

// Message and input boxes on drawn forms without a window.
class Dialogs : public FrameTest {
protected:
  TAllocFormFunc SavedAlloc = nullptr;
  std::unique_ptr<testsupport::TScreenScope> Scope;
  RefPtr<TFormServices> Services;

  static void SetUpTestSuite() {
    Initialize_foundation();
    Initialize_imaging();
    Initialize_controls();
  }
  // The allocation hook must be replaced before a test builds its box, since the form is made
  // inside the build call. Services stays empty until then.
  void SetUp() override {
    FrameTest::SetUp();
    CheckLeaks = false;
    SavedAlloc = std::exchange(AllocFormFunc, &AllocWindowlessServices);
    Scope = std::make_unique<testsupport::TScreenScope>();
  }
  // The form goes first, while the test screen and the windowless hook are still in place. The
  // hook is global, so it must be restored for the suites that follow.
  void TearDown() override {
    Services.Reset();
    Scope.reset();
    AllocFormFunc = SavedAlloc;
    FrameTest::TearDown();
  }
  bool Key(uint16_t K, uint8_t Kind = kk_Down, uint8_t Shift = 0) { return SendKey(Services->Root, K, Kind, Shift); }
  // Sends characters only, without key-down events, so the text reaches whichever control has the
  // focus.
  void Type(const std::u16string& S) {
    for (char16_t C : S) Key(C, kk_Char);
  }
  // Fills Services with the new form, which Key then addresses. Default and Cancel are indexes
  // into the captions: 0 is Yes and 1 is No. The null stands where a check box text could be
  // given.
  TFrameMessageBox* Build(int32_t Default, int32_t Cancel) {
    static const std::u16string Captions[] = {u"&Yes", u"&No"};
    return BuildFrameMessageBox(Services, u"Go on?", u"Title", nullptr, Captions, false, TIconImage(), Default, Cancel);
  }
};

TEST_F(Dialogs, EnterChoosesTheDefaultAndEscTheCancelButton) {
  TFrameMessageBox* Box = Build(0, 1);
  EXPECT_TRUE(Key(VK_Return));
  EXPECT_EQ(Box->ClickedIndex, 0);
  // -1 means that no button was clicked; it clears the answer to Enter before Esc is tried.
  Box->ClickedIndex = -1;
  Key(VK_Escape);
  EXPECT_EQ(Box->ClickedIndex, 1);
}

TEST_F(Dialogs, TheDefaultButtonIsNeverTheCancelButton) {
  // When both indexes name the same one of several buttons, the default role wins and the box has
  // no cancel button. Esc then leaves ClickedIndex at -1, while Enter still chooses button 1.
  TFrameMessageBox* Box = Build(1, 1);
  EXPECT_TRUE(Box->Buttons[1]->IsDefault());
  EXPECT_TRUE(Box->Buttons[1]->Focused);
  Key(VK_Escape);
  EXPECT_EQ(Box->ClickedIndex, -1);
  Key(VK_Return);
  EXPECT_EQ(Box->ClickedIndex, 1);
}

TEST_F(Dialogs, TabMovesBetweenTheButtons) {
  TFrameMessageBox* Box = Build(0, 1);
  // Tab is handled as character 9, not as a key-down. The focus starts on the default button 0 and
  // moves to 1, and Enter then follows the focus.
  Key(9, kk_Char);
  EXPECT_TRUE(Box->Buttons[1]->Focused);
  Key(VK_Return);
  EXPECT_EQ(Box->ClickedIndex, 1);
}

TEST_F(Dialogs, WithoutButtonsOneOkButtonIsDefaultAndCancel) {
  bool Check = true;
  const std::u16string CheckText = u"&Don't show again";
  // An empty caption list makes a single Ok button. Here it may hold both roles, so Esc answers
  // with index 0, unlike in a box with several buttons.
  TFrameMessageBox* Box = BuildFrameMessageBox(Services, u"Done", u"Title", &CheckText, {}, Check, TIconImage(), 0, 0);
  ASSERT_EQ(Box->Buttons.size(), 1u);
  EXPECT_EQ(Box->Buttons[0]->GetCaptionControl()->Caption, u"Ok");
  EXPECT_TRUE(Box->Buttons[0]->IsDefault());
  Key(VK_Escape);
  EXPECT_EQ(Box->ClickedIndex, 0);
  ASSERT_NE(Box->CheckBox(), nullptr);
  EXPECT_TRUE(Box->CheckBox()->IsChecked());
  // The check box sits under the text, at its left.
  EXPECT_EQ(Box->CheckBox()->GetPosition().X, Box->Lines[0]->GetPosition().X);
  EXPECT_GT(Box->CheckBox()->GetPosition().Y, Box->Lines[0]->GetPosition().Y);
}

TEST_F(Dialogs, MessageBoxSizesItsWindow) {
  TFrameMessageBox* Box = Build(0, 1);
  const TRect R = Services->Root->GetBoundsRect();
  EXPECT_EQ(R.Right - R.Left, Box->Width);
  // The button area is the lowest part, so its bottom edge gives the height of the form.
  EXPECT_EQ(R.Bottom - R.Top, Box->ButtonArea->GetBoundsRect().Bottom);
}

TEST_F(Dialogs, InputBoxWithEmptyCaptionsShowsOkAndCancel) {
  // The null item list asks for a text field. Empty button captions are replaced by the standard
  // ones.
  TInputBoxFrame* Box = CreateInputBox(Services, u"Title", u"Password:", nullptr, u"", u"", false);
  ASSERT_NE(Box, nullptr);
  EXPECT_EQ(Box->OkButton->GetCaptionControl()->Caption, u"Ok");
  EXPECT_EQ(Box->CancelButton->GetCaptionControl()->Caption, u"Cancel");
  EXPECT_TRUE(Box->OkButton->IsDefault());
  std::u16string Caption;
  Services->GetCaption(Caption);
  EXPECT_EQ(Caption, u"Title");
  EXPECT_EQ(Services->Root->Width, 350);
  // The prompt and the field both show, above the buttons.
  EXPECT_GT(Services->Root->Height, Box->ButtonsPanel->Height + 30);
  // The bottom edge is relative to the field's parent. Adding the field's position in the root and
  // taking off its own position turns it into a root coordinate that can be compared with the
  // panel's top.
  EXPECT_LE(Box->EditField()->GetBoundsRect().Bottom + RootPosition(Box->EditField()).Y - Box->EditField()->GetPosition().Y,
            Box->ButtonsPanel->GetPosition().Y);
}

TEST_F(Dialogs, InputBoxTakesTypingAndAnswersKeys) {
  TInputBoxFrame* Box = CreateInputBox(Services, u"Title", u"Name:", nullptr, u"Go", u"Stop", false);
  Box->SetValue(u"old");
  EXPECT_TRUE(Box->EditField()->Editor->Focused);
  Type(u"new");  // replaces the selected value
  EXPECT_EQ(Box->GetValue(), u"new");
  int32_t Changes = 0;
  // The handler is set only after the first typing, so it counts just the "!". The lambda captures
  // nothing and reaches the counter through the data pointer passed beside it.
  Box->OnChange = TInputBoxChange([](void* D, TInputBoxFrame*) { ++*static_cast<int32_t*>(D); }, &Changes);
  Type(u"!");
  EXPECT_EQ(Changes, 1);
  Key(9, kk_Char);  // Tab leaves the field for the buttons
  EXPECT_TRUE(Box->OkButton->Focused);
  Key(9, kk_Char, ss_Shift);
  EXPECT_TRUE(Box->EditField()->Editor->Focused);
  EXPECT_TRUE(Key(VK_Return));  // the default button closes with OK
  EXPECT_FALSE(Services->GetFlag(sf_Visible));
}

TEST_F(Dialogs, PasswordFieldHidesItsTextFromTheClipboard) {
  TInputBoxFrame* Box = CreateInputBox(Services, u"Show", u"Password:", nullptr, u"", u"", true);
  TFrameEditText* E = Box->EditField()->Editor;
  EXPECT_EQ(E->PasswordChar, InputBoxPasswordChar);
  Type(u"secret");
  EXPECT_EQ(Box->GetValue(), u"secret");
  // The store keeps the real text and masks only what is shown, one mark for each of the six
  // characters. GetValue therefore still returns "secret", while the selected text stays empty
  // even with all of it selected.
  EXPECT_EQ(E->Store->DisplayText(), std::u16string(6, InputBoxPasswordChar));
  E->SelectAll();
  EXPECT_EQ(E->GetSelectedText(), u"");
}

TEST_F(Dialogs, InputBoxWithChoicesShowsTheValueItem) {
  // The choices are separated by bars, and giving them replaces the text field, so EditField is
  // null. The first choice is selected at the start, and a value that matches none leaves the
  // selection where it was.
  const std::u16string Items = u"Low|Medium|High";
  TInputBoxFrame* Box = CreateInputBox(Services, u"Title", u"Quality:", &Items, u"", u"", false);
  EXPECT_EQ(Box->EditField(), nullptr);
  EXPECT_EQ(Box->GetValue(), u"Low");
  Box->SetValue(u"High");
  EXPECT_EQ(Box->GetValue(), u"High");
  Box->SetValue(u"None such");
  EXPECT_EQ(Box->GetValue(), u"High");
  EXPECT_EQ(Services->Root->Width, 300);
}

TEST_F(Dialogs, IdentifierButtonsCloseTheDialogForm) {
  Services = AllocFormServices(3, false);
  auto* D = NewFormComponent<TFrameDialogForm>(Services->Root, true, true, true);
  // The identifier, not the caption, ties the button to closing the form.
  const std::u16string Ok = DialogOkId;
  TFrameButton* B = D->GetButtonsPanel()->AddButton(u"Ok", &Ok, nullptr);
  // The form is marked visible first, so that the flag found cleared after the click proves the
  // closing.
  Services->SetFlag(sf_Visible, true);
  B->Click();
  EXPECT_FALSE(Services->GetFlag(sf_Visible));
  EXPECT_EQ(D->ButtonsPanel->GetPreferredWidth(), 10 + 10 + B->Width);
}

}  // namespace
}  // namespace app::testing
