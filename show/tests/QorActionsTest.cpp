// Action texts of show objects as a table: keywords in any case but without blanks, call forms
// compared over exactly their own length, slide numbers, quoted arguments with their case kept,
// and texts too short to hold an argument. Mutated texts never crash.
#include "show/objects/kvQorActions.h"

#include <gtest/gtest.h>

#include "foundation/kvUTF8.h"
#include "show/tests/ObjectTreeMakers.h"

namespace app {
namespace {

// One row of the table: a text and what ParseAction must make of it. Kind is a plain number so
// that the table fixes the numeric values of the enum. Renumbering TQorActionKind would fail here
// even if the names still matched.
struct TActionCase {
  std::u16string Text;
  int32_t Kind, Param;
  std::u16string Argument;
};

TEST(QorActionsTest, ParseActionTable) {
  // Arguments are cut out by position, not by looking for quotes. In runapp(xab) the first
  // character after the bracket and the last two of the text are dropped, which leaves "a". In
  // runapp("a too few characters remain, so the argument is empty. A slide number that cannot be
  // read gives -1, while gotofirstslide shares kind 7 with Param 0.
  const TActionCase Cases[] = {
      {u"NEXTSLIDE", 3, 0, u""},
      {u"NextSlide", 3, 0, u""},
      {u" nextslide", 0, 0, u""},
      {u"nextslide ", 0, 0, u""},
      {u"exit", 1, 0, u""},
      {u"prevslide", 2, 0, u""},
      {u"help", 4, 0, u""},
      {u"pause", 5, 0, u""},
      {u"print", 6, 0, u""},
      {u"gotofirstslide", 7, 0, u""},
      {u"stop", 13, 0, u""},
      {u"closedialog", 16, 0, u""},
      {u"saveslide", 17, 0, u""},
      {u"changeprinter", 18, 0, u""},
      {u"gotoslide(12)", 7, 12, u"12"},
      {u"GotoSlide(x)", 7, -1, u"x"},
      {u"gotoslide()", 7, -1, u""},
      {u"gotoslide(", 7, -1, u""},
      {u"openwebsite(\"Page.html\")", 8, 0, u"Page.html"},
      {u"OpenWebSite(\"Page.html\")", 8, 0, u"Page.html"},
      {u"writeemail(\"a@b.c\")", 9, 0, u"a@b.c"},
      {u"runapp(\"a\")", 10, 0, u"a"},
      {u"runappandexit(\"a\")", 11, 0, u"a"},
      {u"runpresentation(\"s.exe\")", 12, 0, u"s.exe"},
      {u"runpresentationandreturn(\"s.exe\")", 14, 0, u"s.exe"},
      {u"opendialog(\"Ask\")", 15, 0, u"Ask"},
      {u"runapp(", 10, 0, u""},
      {u"runapp(\"", 10, 0, u""},
      {u"runapp(\"a", 10, 0, u""},
      {u"runapp(xab)", 10, 0, u"a"},
      {u"", 0, 0, u""},
      {u"jump", 0, 0, u""},
  };
  for (const TActionCase& C : Cases) {
    SCOPED_TRACE(UnicodeToUtf8(C.Text));
    // The old values are ones no row expects, so a field that ParseAction leaves alone is caught,
    // also for texts it does not recognise.
    TQorActionInfo Info{static_cast<TQorActionKind>(99), 99, u"old"};
    ParseAction(Info, C.Text);
    EXPECT_EQ(static_cast<int32_t>(Info.Kind), C.Kind) << "the number events and schedules carry";
    EXPECT_EQ(Info.Param, C.Param);
    EXPECT_EQ(Info.Text, C.Argument);
  }
}

TEST(QorActionsTest, MutatedActionTextsNeverCrash) {
  const std::u16string Seeds[] = {u"gotoslide(12)", u"runappandexit(\"a\")", u"runpresentationandreturn(\"x\")",
                                  u"nextslide", u"opendialog(\"\")"};
  object_model_test::TRandom R(31);
  int32_t Recognised = 0;
  for (int32_t I = 0; I < 20000; ++I) {
    std::u16string S = Seeds[R.Below(5)];
    // N counts down to 0 inclusive, so a seed gets one to four edits.
    for (int32_t N = R.Below(4); N >= 0; --N) {
      const int32_t Op = R.Below(3);
      // The + 1 allows an insert at the end and keeps the range above zero once the text is empty.
      // Erasing and overwriting need a character at At, hence their own checks.
      const size_t At = static_cast<size_t>(R.Below(static_cast<int32_t>(S.size()) + 1));
      if (Op == 0 && At < S.size()) S.erase(At, 1 + static_cast<size_t>(R.Below(4)));
      else if (Op == 1) S.insert(At, 1, static_cast<char16_t>(R.Below(0x10000)));
      else if (At < S.size()) S[At] = static_cast<char16_t>(R.Below(128));
    }
    TQorActionInfo Info;
    ParseAction(Info, S);
    ASSERT_GE(Info.Kind, TQorActionKind::None);
    ASSERT_LE(Info.Kind, TQorActionKind::ChangePrinter);
    // The argument is a piece of the text. A length that wrapped below zero would break this
    // bound.
    ASSERT_LE(Info.Text.size(), S.size());
    if (Info.Kind != TQorActionKind::None) ++Recognised;
  }
  // Keeps the test meaningful: if nearly all mutated texts were rejected, the argument handling
  // would hardly run.
  EXPECT_GT(Recognised, 1000);
}

}  // namespace
}  // namespace app
