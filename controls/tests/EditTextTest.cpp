// The single-line editor on fake text of 7 pixels a character: key and mouse scripts with
// their text, selection and clipboard afterwards (undo merging, deletion, word selection,
// AltGr characters), scrolling by steps, the first click selecting all, and the text-input
// client's 0-based ranges.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "controls/Controls.h"
#include "controls/kvStdFrameEdit.h"
#include "controls/kvStyledControls.h"
#include "controls/tests/FrameTestSupport.h"
#include "controls/tests/ListTestSupport.h"
#include "foundation/Foundation.h"
#include "imaging/Imaging.h"
#include "winapp/kvClipbrd.h"
#include "winapp/kvInputTypes.h"
#include "winapp/kvTimer2.h"

namespace app::testing {
namespace {

using kvDrawFrameUtils::TKeyboardData;
using kvDrawFrameUtils::TMouseData;

// In-memory clipboard that starts out holding "<old>", so a script whose clipboard column still
// reads "<old>" proves that nothing was copied, and a paste has known text to insert. SetText
// raises the sequence number as well, so a write of equal text still shows as a change.
class TFakeClipbrd : public TClipbrd {
public:
  std::u16string Text = u"<old>";
  uint32_t Sequence = 1;
  void GetText(std::u16string& S) override { S = Text; }
  void SetText(const std::u16string& S) override {
    Text = S;
    ++Sequence;
  }
  void SetImage(TImage*) override {}
  uint32_t GetSequenceNumber() override { return Sequence; }
  bool TextStartsWith(const std::u16string&, bool) override { return false; }
  RefPtr<TImage> GetImage() override { return nullptr; }
};

// The time FakeNow hands out. Only the blink test installs that clock, and it sets this value
// before giving the focus.
constinit int64_t Now = 0;
int64_t FakeNow() { return Now; }

class TFakeTimer : public TCustomTimer {};
RefPtr<TCustomTimer> CreateFakeTimer() { return New<TFakeTimer>(); }

class EditText : public LightSheetTest {
protected:
  TFrameEditText* E = nullptr;
  // Raw pointer that the fixture owns: SetUp detaches it from its RefPtr and TearDown frees it.
  // The global Clipbrd points at the same object.
  TFakeClipbrd* Clip = nullptr;
  std::unique_ptr<ScopedValue<TAppTimerFactory>> Timers;

  void SetUp() override {
    // Swapped in before the editor is created, so that a timer requested through the factory is
    // already the fake one.
    Timers = std::make_unique<ScopedValue<TAppTimerFactory>>(AppTimerFactory, &CreateFakeTimer);
    Clip = New<TFakeClipbrd>().Detach();
    Clipbrd = Clip;
    LightSheetTest::SetUp();
    E = NewChildControl<TFrameEditText>(Root.Get());
    // The rectangle is 101 wide and leaves 100 for text. The scroll test rests on that figure: 210
    // pixels of text minus 100 of view gives its largest offset, 110.
    E->SetBoundsRect({10, 10, 111, 26});  // 100 pixels of view
  }
  void TearDown() override {
    // Borrowed from the control tree, so it is dropped rather than freed here before the base
    // takes the tree down.
    E = nullptr;
    LightSheetTest::TearDown();
    // Cleared before the object is freed, so the global never points at a dead clipboard. Both
    // steps come after the editor's tree has been taken down.
    Clipbrd = nullptr;
    Free(std::exchange(Clip, nullptr));
    Finalize_kvTimer2();
    Timers.reset();
  }

  bool Send(uint8_t Kind, uint16_t Key, uint8_t Shift) { return SendKey(Root.Get(), Key, Kind, Shift); }
  // Calls the editor directly instead of going through the root, so X is in the editor's own
  // coordinates. A move carries no button of its own; a drag is told by Captured, which also sets
  // the captured button to the left one.
  void Mouse(TMouseKind Kind, int32_t X, bool Captured, uint8_t Shift = 0, TMouseButton Button = TMouseButton::Left) {
    RefPtr<TMouseData> M = New<TMouseData>();
    M->Kind = Kind;
    M->Button = Kind == TMouseKind::Move ? TMouseButton::None : Button;
    M->Pos = {X, 5};
    M->Shift = Shift;
    M->Captured = Captured;
    M->CapturedButton = Captured ? TMouseButton::Left : TMouseButton::None;
    E->MouseEvent(M.Get());
  }
  // Runs a script of space-separated steps:
  //   =text    types the characters
  //   #MODS C  one character event: the modifiers (^ Ctrl, @ Alt) before it; "BS" is code 8
  //   MODSKEY  a key press: ^ Ctrl, + Shift, @ Alt before a key name or a letter
  //   dbl:N    a press and a double click in the middle of character N (dblx:N: near its left edge)
  //   set:T    SetText, "~" standing for a blank
  void Run(const std::string& Script) {
    size_t I = 0;
    while (I < Script.size()) {
      size_t J = Script.find(' ', I);
      if (J == std::string::npos) J = Script.size();
      Step(Script.substr(I, J - I));
      I = J + 1;
    }
  }
  // Strips the prefix from S in place and returns it as a mask: "^+Z" yields ss_Ctrl | ss_Shift
  // and leaves "Z".
  static uint8_t Modifiers(std::string& S) {
    uint8_t M = 0;
    while (!S.empty() && (S[0] == '^' || S[0] == '+' || S[0] == '@')) {
      M |= S[0] == '^' ? ss_Ctrl : S[0] == '+' ? ss_Shift : ss_Alt;
      S.erase(0, 1);
    }
    return M;
  }
  void Step(std::string S) {
    if (S.empty()) return;
    if (S[0] == '=') {
      // Sends character events only, without key presses. The cast keeps a char above 127 from
      // turning negative and widening to a wrong code.
      for (size_t I = 1; I < S.size(); ++I) Send(kk_Char, static_cast<uint8_t>(S[I]), 0);
      return;
    }
    if (S.rfind("set:", 0) == 0) {
      // Widens byte by byte, so a script can carry ASCII only; tests with other characters call
      // SetText themselves. The "~" is needed because Run has already split the script at its
      // blanks.
      std::u16string T(S.begin() + 4, S.end());
      for (char16_t& C : T)
        if (C == u'~') C = u' ';
      E->SetText(T);
      return;
    }
    if (S.rfind("dbl:", 0) == 0 || S.rfind("dblx:", 0) == 0) {
      // dbl:N the middle of character N; dblx:N the left edge of character N.
      const bool Edge = S[3] == 'x';
      // Characters count from 0: dbl:5 clicks at 5 * 7 + 3 = 38, and dblx:4 at 4 * 7 + 1 = 29,
      // just inside the left edge of character 4.
      const int32_t X = std::stoi(S.substr(Edge ? 5 : 4)) * 7 + (Edge ? 1 : 3);
      Mouse(TMouseKind::Down, X, false);
      Mouse(TMouseKind::Up, X, true);
      Mouse(TMouseKind::DoubleClick, X, false);
      Mouse(TMouseKind::Up, X, true);
      return;
    }
    if (S[0] == '#') {
      S.erase(0, 1);
      const uint8_t M = Modifiers(S);
      // Only the character event is sent, so "#^BS" exercises another path than "^Back", which is
      // a key press.
      Send(kk_Char, S == "BS" ? 8 : static_cast<uint8_t>(S[0]), M);
      return;
    }
    const uint8_t M = Modifiers(S);
    static const std::pair<const char*, uint16_t> Names[] = {
        {"Back", 8},  {"Del", 0x2E}, {"Ins", 0x2D}, {"Left", vk_Left},
        {"Right", vk_Right}, {"Home", vk_Home}, {"End", vk_End}};
    for (const auto& [Name, Key] : Names)
      if (S == Name) {
        // No character event follows the press, so a script tests what the editor does on the key
        // alone.
        Send(kk_Down, Key, M);
        return;
      }
    // A misspelt key name ends up here and is printed. The assertion leaves Step only, so Run
    // still plays the remaining steps. A letter is sent as its character code, which matches the
    // virtual key only for capitals: write ^Z, not ^z.
    ASSERT_EQ(S.size(), 1u) << S;
    Send(kk_Down, static_cast<uint8_t>(S[0]), M);
  }
  // Anchor first, so the direction shows: two Shift+Left from the end of "hello" read "5-3", while
  // equal numbers mean a bare caret.
  std::string Selection() { return std::to_string(E->Anchor) + "-" + std::to_string(E->Caret); }
};

struct TScriptCase {
  const char* Name;
  bool Password;
  const char* Script;
  const char16_t* Text;
  const char* Selection;  // anchor-caret
  const char16_t* Clipboard;
};

class EditScript : public EditText, public ::testing::WithParamInterface<TScriptCase> {};

TEST_P(EditScript, LeavesTextSelectionAndClipboard) {
  const TScriptCase& C = GetParam();
  // Keys are sent to the root and reach the editor through the focus, so it must be focused before
  // the script runs.
  E->SetFocus();
  if (C.Password) E->SetPasswordChar(0x25CF);
  Run(C.Script);
  EXPECT_EQ(E->GetText(), C.Text);
  EXPECT_EQ(Selection(), C.Selection);
  EXPECT_EQ(Clip->Text, C.Clipboard);
}

// Each set: is an undo step of its own and leaves the caret at the end. Three Backs merge into one
// step, so the first ^Z brings back "def" selected as 3-6 and a second one undoes the set: itself.
// Forward deletes do not merge. Del on a selection also fills the clipboard, with an empty string
// when a password character is set.
const TScriptCase ScriptCases[] = {
    {"TypingUndoneInOneStep", false, "=abc ^Z", u"", "0-0", u"<old>"},
    {"RedoSelectsTheText", false, "=abc ^Z ^Y", u"abc", "3-0", u"<old>"},
    {"CtrlShiftZRedoes", false, "=abc ^Z ^+Z", u"abc", "3-0", u"<old>"},
    {"ThreeBackspacesUndoneAsOne", false, "set:abcdef Back Back Back ^Z", u"abcdef", "3-6", u"<old>"},
    {"BackspacesThenSetTextUndone", false, "set:abcdef Back Back Back ^Z ^Z", u"", "0-0", u"<old>"},
    {"ForwardDeletesUndoneOneByOne", false, "set:abcdef Home Del Del ^Z", u"bcdef", "1-0", u"<old>"},
    {"ForwardDeletesBothUndone", false, "set:abcdef Home Del Del ^Z ^Z", u"abcdef", "1-0", u"<old>"},
    {"NewEditDropsRedo", false, "=abc ^Z =x ^Y", u"x", "1-1", u"<old>"},
    {"SetTextIsUndoable", false, "set:hello ^Z", u"", "0-0", u"<old>"},
    {"DeleteCutsSelection", false, "set:hello ^A Del", u"", "0-0", u"hello"},
    {"PasswordDeleteGivesEmptyClipboard", true, "set:secret ^A Del", u"", "0-0", u""},
    {"PasswordCopyGivesEmptyClipboard", true, "set:secret ^A ^C", u"secret", "0-6", u""},
    {"CopyTakesSelection", false, "set:hello +Left +Left ^C", u"hello", "5-3", u"lo"},
    {"ShiftDeleteRemovesBeforeCaret", false, "set:abc +Del", u"ab", "2-2", u"<old>"},
    {"PlainDeleteAtEndDoesNothing", false, "set:abc Del", u"abc", "3-3", u"<old>"},
    {"CtrlBackspaceDeletesWord", false, "set:one~two ^Back", u"one ", "4-4", u"<old>"},
    {"CtrlShiftBackspaceDoesNothing", false, "set:one~two ^+Back", u"one two", "7-7", u"<old>"},
    {"PasteReplacesSelection", false, "set:abc ^A ^V", u"<old>", "5-5", u"<old>"},
    {"ShiftInsertPastes", false, "set:a +Ins", u"a<old>", "6-6", u"<old>"},
    {"DoubleClickSelectsWordAndTrailingBlank", false, "set:one~two~three dbl:5", u"one two three", "4-8", u"<old>"},
    {"DoubleClickOnAWordsFirstLetterSelectsThatWord", false, "set:foo~bar Home dblx:4", u"foo bar", "4-7", u"<old>"},
    {"UnderscoreEndsWord", false, "set:foo_bar dbl:1", u"foo_bar", "0-4", u"<old>"},
    {"PunctuationEndsWord", false, "set:foo.bar dbl:5", u"foo.bar", "4-7", u"<old>"},
    {"CtrlAltCharacterInserted", false, "#^@q", u"q", "1-1", u"<old>"},
    {"CtrlCharacterIgnored", false, "#^q", u"", "0-0", u"<old>"},
    {"AltCharacterIgnored", false, "#@q", u"", "0-0", u"<old>"},
    {"CtrlHDeletesBeforeCaret", false, "set:ab #^BS", u"a", "1-1", u"<old>"},
    {"AltBackspaceCharacterUndoes", false, "=ab #@BS", u"", "0-0", u"<old>"},
    {"ShiftArrowsExtendSelection", false, "set:abcd Home +Right +Right", u"abcd", "0-2", u"<old>"},
    {"CtrlRightJumpsToNextWord", false, "set:ab~cd Home ^Right", u"ab cd", "3-3", u"<old>"},
};

// The row's name becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Scripts, EditScript, ::testing::ValuesIn(ScriptCases),
                         [](const ::testing::TestParamInfo<TScriptCase>& I) { return std::string(I.param.Name); });

TEST_F(EditText, CharactersAbove127BelongToWords) {
  E->SetFocus();
  E->SetText(u"x \u00FCber_y");
  // Character 3 is the "b" after the U umlaut. The word starts at the umlaut and ends with the
  // underscore, which belongs to the word before it.
  Run("dbl:3");
  EXPECT_EQ(E->GetSelectionText(), u"\u00FCber_");
}

TEST_F(EditText, ReadOnlyKeysNeverChangeTheText) {
  E->SetFocus();
  E->SetText(u"abc");
  E->SetReadOnly(true);
  // Tries deletion in both directions, typing, pasting and the backspace character with Ctrl,
  // since they arrive as different kinds of event.
  Run("Back Del =x ^V #^BS");
  EXPECT_EQ(E->GetText(), u"abc");
}

TEST_F(EditText, ScrollsInStepsOnlyWhenTheTextIsWider) {
  E->SetFocus();
  E->SetText(u"abcdef");  // 42 pixels: fits
  Run("Home End");
  EXPECT_EQ(E->ScrollX, 0);
  E->SetText(std::u16string(30, u'w'));  // 210 pixels, 110 more than the view
  Run("Home");
  EXPECT_EQ(E->ScrollX, 0);
  for (int I = 0; I < 20; ++I) Run("Right");  // caret at 140, past the view by 40
  // Scrolling by 40 would bring the caret into view, but the offset moves by a whole step of 64.
  EXPECT_EQ(E->ScrollX, 64);
  EXPECT_EQ(E->CaretViewX, 140 - 64);
  Run("End");
  // The caret at 210 needs a second step, which would give 128; the offset stops at 210 - 100 =
  // 110.
  EXPECT_EQ(E->ScrollX, 110);  // never past the end
  for (int I = 0; I < 14; ++I) Run("Left");  // caret at 112: still in view
  EXPECT_EQ(E->ScrollX, 110);
  // The caret at 15 * 7 = 105 is now left of the offset 110, so the view goes back one step: 110 -
  // 64 = 46.
  Run("Left");  // caret at 105: one step back
  EXPECT_EQ(E->ScrollX, 46);
  Run("Home");
  EXPECT_EQ(E->ScrollX, 0);
}

TEST_F(EditText, FirstClickSelectsAllAndItsDragDoesNot) {
  E->SetText(u"hello world");
  // The editor has no focus yet. This press gives it the focus and selects everything, and the
  // move that follows in the same press must not shrink that selection.
  Mouse(TMouseKind::Down, 3 * 7, false);
  EXPECT_TRUE(E->Focused);
  EXPECT_EQ(Selection(), "0-11");
  Mouse(TMouseKind::Move, 8 * 7, true);
  EXPECT_EQ(Selection(), "0-11");
  Mouse(TMouseKind::Up, 8 * 7, true);
  // The editor is focused by now, so this press sets the anchor at 14 / 7 = 2 and the drag takes
  // the caret to 35 / 7 = 5.
  Mouse(TMouseKind::Down, 2 * 7, false);
  Mouse(TMouseKind::Move, 5 * 7, true);
  EXPECT_EQ(Selection(), "2-5");
  Mouse(TMouseKind::Up, 5 * 7, true);
}

TEST_F(EditText, UnfocusedEditorLetsTheWheelPass) {
  RefPtr<TMouseData> M = New<TMouseData>();
  M->Kind = TMouseKind::Wheel;
  M->Pos = {5, 5};
  // 0 means the editor does not claim the event; once focused it answers 1 for the same wheel
  // message.
  EXPECT_EQ(E->HitTest(M.Get()), 0);
  E->SetFocus();
  EXPECT_EQ(E->HitTest(M.Get()), 1);
}

TEST_F(EditText, CaretBlinksEveryHalfSecond) {
  ScopedValue<TStyledClock> C(StyledControlsClock, &FakeNow);
  // Set before the focus arrives, so the half second runs from 1000: at 1499 the caret still
  // shows, at 1500 it is hidden.
  Now = 1000;
  E->SetFocus();
  EXPECT_TRUE(E->CaretVisible);
  Now = 1499;
  Dev->ProcessTicks();
  EXPECT_TRUE(E->CaretVisible);
  Now = 1500;
  Dev->ProcessTicks();
  EXPECT_FALSE(E->CaretVisible);
  Run("=a");  // any caret update shows it again
  EXPECT_TRUE(E->CaretVisible);
  Root->SetFocusedChild(nullptr);
  EXPECT_FALSE(E->Focused);
  // Losing the focus must give back the editor's share in the blinking, or the count would stay
  // above zero.
  EXPECT_EQ(E->BlinkUsers, 0);
}

TEST_F(EditText, InputClientRangesCountFromZero) {
  E->SetText(u"hello");
  TEditInputClient* C = E->InputClient.Get();
  EXPECT_EQ(C->GetText({1, 3}), u"el");
  // A reversed range reads like the ordered one, and {4, 9} below is cut at the end of the text.
  EXPECT_EQ(C->GetText({3, 1}), u"el");
  EXPECT_EQ(C->GetText({0, 5}), u"hello");
  EXPECT_EQ(C->GetText({4, 9}), u"o");
  EXPECT_EQ(C->GetText({2, 2}), u"");
  EXPECT_EQ(C->GetTextLength(), 5);
  // The last argument is a length, not an end: two characters from position 1, "el", are replaced.
  // With 2 as an end the result would be "hELllo".
  EXPECT_TRUE(C->ReplaceText(u"EL", 1, 2));
  EXPECT_EQ(E->GetText(), u"hELlo");
  C->SetSelection({1, 3});
  EXPECT_EQ(Selection(), "1-3");
  EXPECT_EQ(C->Selection, (TTextRange{1, 3}));
}

TEST_F(EditText, ContextMenuCommandsFollowTheState) {
  E->SetText(u"abc");
  // SetText alone already leaves something to undo.
  EXPECT_TRUE(E->CanExecute(ec_Undo));
  EXPECT_FALSE(E->CanExecute(ec_Redo));
  EXPECT_FALSE(E->CanExecute(ec_Copy));  // the caret sits at the end
  E->SelectAll();
  // Refused because everything is selected already.
  EXPECT_FALSE(E->CanExecute(ec_SelectAll));
  EXPECT_TRUE(E->CanExecute(ec_Cut));
  E->Execute(ec_Cut);
  EXPECT_EQ(E->GetText(), u"");
  EXPECT_EQ(Clip->Text, u"abc");
  E->Execute(ec_Undo);
  EXPECT_EQ(E->GetText(), u"abc");
  EXPECT_TRUE(E->CanExecute(ec_Redo));
  // Numbers outside the command range are answered with false, below it as well as above.
  EXPECT_FALSE(E->CanExecute(-1));
  EXPECT_FALSE(E->CanExecute(8));
  EXPECT_FALSE(E->ShowContextMenu({0, 0}));  // no form: no menu
}

}  // namespace
}  // namespace app::testing
