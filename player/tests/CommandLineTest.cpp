// Command lines: splitting with quotes, options and their values, the start position.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/kvUTF8.h"
#include "player/kxCommandLine.h"
#include "player/tests/CommandLineScope.h"
#include "player/tests/PlayerTestSupport.h"

namespace app {
namespace {

// Pins down how a command line turns into arguments, named options and typed values. The parsing
// tests fill stores of their own through Split or TParsed and compare them with tables of expected
// results. The last two tests work on the process-wide Arguments and Options: one replaces them
// through a scope for the length of the test, the other has them filled by the unit's own
// initialization.
class CommandLineTest : public player_test::PlayerTest {};

std::vector<std::u16string> Split(const std::u16string& Text) {
  RefPtr<TStringList> L = New<TStringList>();
  SplitCommandLine(Text, L.Get());
  std::vector<std::u16string> R;
  for (int32_t I = 0; I < L->Count(); ++I) R.push_back(L->Get(I));
  return R;
}

// An unknown name and an option without values both give an empty list, so a test that must tell
// them apart asks Find as well.
std::vector<std::u16string> Values(TCommandsStorage* S, const std::u16string& Name) {
  std::vector<std::u16string> R;
  if (TCommand* C = S->Find(Name))
    for (int32_t I = 0; I < C->GetCount(); ++I) R.push_back(C->Item(I)->Value);
  return R;
}

// The default member initializers run before the constructor body, so both stores exist when the
// parser fills them.
struct TParsed {
  RefPtr<TStringList> List = New<TStringList>();
  RefPtr<TCommandsStorage> Options = New<TCommandsStorage>();
  explicit TParsed(const std::u16string& Text) { ParseCommandLine(Text, List.Get(), Options.Get()); }
};

// A quote does not end an argument, it only stops blanks from separating: ab"c d"e stays one
// argument, abc de. Tabs and line ends separate as blanks do, and a run of them gives no empty
// arguments.
TEST_F(CommandLineTest, SplittingKeepsQuotedBlanksAndDropsTheQuotes) {
  struct TCase {
    std::u16string Text;
    std::vector<std::u16string> Args;
  } Cases[] = {
      {u"player.exe \"C:\\My Shows\\a.exe\" -slide 3", {u"player.exe", u"C:\\My Shows\\a.exe", u"-slide", u"3"}},
      {u"ab\"c d\"e", {u"abc de"}},
      {u"  a\t\tb \r\n c ", {u"a", u"b", u"c"}},
      {u"\"\" x", {u"", u"x"}},                        // two quotes give an empty argument
      {u"a \"b c d", {u"a", u"b c d"}},                // an open quote joins the rest
      {u"a\"b c\" \"d e\"f", {u"ab c", u"d ef"}},
      {u"\"", {u""}},
      {u"", {}},
  };
  for (const TCase& C : Cases) EXPECT_EQ(Split(C.Text), C.Args) << UnicodeToUtf8(C.Text);
}

TEST_F(CommandLineTest, ArgumentsBeforeTheFirstOptionAreValuesOfTheEmptyName) {
  TParsed P(u"player.exe \"C:\\My Shows\\a.exe\" -slide 3");
  EXPECT_EQ(Values(P.Options.Get(), u""), (std::vector<std::u16string>{u"player.exe", u"C:\\My Shows\\a.exe"}));
  EXPECT_EQ(Values(P.Options.Get(), u"slide"), (std::vector<std::u16string>{u"3"}));
  // The list keeps the option names too: the program, the path, -slide and 3 make four.
  EXPECT_EQ(P.List->Count(), 4);
}

TEST_F(CommandLineTest, OptionNamesAreLoweredAndRepeatedOptionsCollectTheirValues) {
  TParsed P(u"p -ICC AdobeRGB -Cover -log a -LOG b c");
  EXPECT_EQ(Values(P.Options.Get(), u"icc"), (std::vector<std::u16string>{u"AdobeRGB"}));
  EXPECT_NE(P.Options->Find(u"cover"), nullptr);  // an option without values
  EXPECT_EQ(Values(P.Options.Get(), u"cover").size(), 0u);
  EXPECT_EQ(Values(P.Options.Get(), u"log"), (std::vector<std::u16string>{u"a", u"b", u"c"}));
  EXPECT_EQ(P.Options->Find(u"ICC"), nullptr);  // lookups are exact
  // V starts with text that is no expected result, so success must overwrite it. The later call
  // for index 1, past the only value, must empty it.
  std::u16string V = u"stale";
  // GetOptionValue finds the option under the upper-case name that Find has just missed.
  EXPECT_TRUE(GetOptionValue(P.Options.Get(), u"ICC", 0, V));
  EXPECT_EQ(V, u"AdobeRGB");
  EXPECT_FALSE(GetOptionValue(P.Options.Get(), u"icc", 1, V));
  EXPECT_EQ(V, u"");
  EXPECT_FALSE(GetOptionValue(P.Options.Get(), u"noicc", 0, V));
}

TEST_F(CommandLineTest, TheStartPositionComesFromSlideOrTime) {
  // The command line counts from 1 and the result from 0: "-slide 3" gives 2, "-time 5000" gives
  // 4999. A time of 0 or one that is no number also leaves IsTime false.
  struct TCase {
    std::u16string Text;
    int32_t Position;
    bool IsTime;
  } Cases[] = {
      {u"p -slide 3", 2, false},      {u"p -slide 1", 0, false},     {u"p -slide 0", 0, false},
      {u"p -slide x", 0, false},      {u"p -slide -2", 0, false},    {u"p -time 1", 0, true},
      {u"p -time 5000", 4999, true},  {u"p -time 0", 0, false},      {u"p -time x", 0, false},
      {u"p -time 5000 -slide 2", 1, false},  // slide wins
      {u"p -slide -time 70", 69, true},      // a slide without value does not count
      {u"p", 0, false},
  };
  for (const TCase& C : Cases) {
    TParsed P(C.Text);
    const TStartPosition S = GetStartPosition(P.Options.Get());
    EXPECT_EQ(S.Position, C.Position) << UnicodeToUtf8(C.Text);
    EXPECT_EQ(S.IsTime, C.IsTime) << UnicodeToUtf8(C.Text);
  }
}

TEST_F(CommandLineTest, IntegerValuesFallBackToTheDefault) {
  // The whole text must be a number, so "1x" gives the default and not 1; 99999999999 does not fit
  // 32 bits and gives it too.
  struct TCase {
    std::u16string Value;
    int32_t Expected;
  } Cases[] = {{u"12", 12}, {u"-7", -7}, {u"+5", 5}, {u"1x", 99}, {u"", 99}, {u"99999999999", 99}};
  for (const TCase& C : Cases)
    EXPECT_EQ(New<TCommandItem>(C.Value)->AsInteger(99), C.Expected) << UnicodeToUtf8(C.Value);
}

TEST_F(CommandLineTest, SwitchesAreMatchedAsWholeArgumentsWithCase) {
  player_test::TCommandLineScope P(u"player.exe -NOMOUSE /s");
  // HasArgument compares with the argument as typed, here -NOMOUSE, while the option's name was
  // lowered when it was stored.
  EXPECT_FALSE(HasArgument(u"-nomouse"));  // the mouse stays on
  EXPECT_TRUE(HasOption(u"nomouse"));      // although the option exists
  EXPECT_TRUE(HasArgument(u"/s"));
  EXPECT_FALSE(HasArgument(u"/S"));
  EXPECT_FALSE(HasOption(u"startup"));
}

TEST_F(CommandLineTest, TheProcessCommandLineIsParsedAtStart) {
  Initialize_kxCommandLine();
  ASSERT_NE(Arguments, nullptr);
  ASSERT_NE(Options, nullptr);
  // The arguments depend on how the test program was started, so only the program's own entry is
  // counted on.
  EXPECT_GE(Arguments->Count(), 1);
  EXPECT_FALSE(ProgramFile.empty());
}

}  // namespace
}  // namespace app
