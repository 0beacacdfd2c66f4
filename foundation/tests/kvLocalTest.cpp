// Localisation lookup: the language name, the hook and reference texts.
#include "foundation/kvLocal.h"

#include <gtest/gtest.h>

#include "foundation/kvCaseFolding.h"

namespace app {
namespace local_test {

// Checks the translation lookup with and without a hook, the short form of the language name, and
// date formatting through a converter object. Case folding is set up before each test and
// finalised after it. The hook and the language name live outside the fixture, so a test that
// changes one puts the old value back on exit, and WithoutHook asserts that no hook is installed
// before it starts.
class kvLocalTest : public ::testing::Test {
protected:
  void SetUp() override { Initialize_kvCaseFolding(); }
  void TearDown() override { Finalize_kvCaseFolding(); }
};

// A table that knows one key of the section "Common".
struct TTable {
  int32_t Calls = 0;
  void Translate(std::u16string& Result, const std::u16string& Section, const std::u16string& Key,
                 const std::u16string& Default) {
    ++Calls;
    Result = Section == u"Common" && Key == u"Size_KB" ? u"Ko" : Default;
  }
};

TEST_F(kvLocalTest, WithoutHook) {
  ASSERT_FALSE(kvLocal::TranslateHook);
  const struct {
    std::u16string_view Text, Result;
  } Cases[] = {
      {u"Common:Size_KB:KB", u"KB"}, {u"Main:Title", u"?Title@"}, {u"plain text", u"plain text"},
      {u"a:b:c:d", u"a:b:c:d"},      {u"", u""},
  };
  // Two colons give the text after the second, one colon gives the marked key, and text with no
  // colon or with three comes back whole.
  for (const auto& C : Cases) EXPECT_EQ(LocalizeRef(std::u16string(C.Text)), C.Result);
  EXPECT_EQ(Localize(u"S", u"K", u"Default"), u"Default");
}

TEST_F(kvLocalTest, WithHook) {
  TTable Table;
  const auto Prev = std::exchange(kvLocal::TranslateHook, BindMethod<&TTable::Translate>(&Table));
  // Declared after Table, so it runs before Table is destroyed and the hook never points to a dead
  // object.
  ScopeExit Restore([&] { kvLocal::TranslateHook = Prev; });
  EXPECT_EQ(LocalizeRef(u"Common:Size_KB:KB"), u"Ko");
  EXPECT_EQ(LocalizeRef(u"Common:Size_KB"), u"Ko");
  EXPECT_EQ(Localize(u"Common", u"Missing", u"Def"), u"Def");
  EXPECT_EQ(LocalizeOrMark(u"Main", u"Title"), u"?Title@");
  // Each of the four lookups reaches the hook once, even where the table only hands back the
  // default.
  EXPECT_EQ(Table.Calls, 4);
}

TEST_F(kvLocalTest, LanguageName) {
  const std::u16string Saved = kvLocal::LanguageName();
  ScopeExit Restore([&] { kvLocal::LanguageName() = Saved; });
  const struct {
    std::u16string_view Name, Result;
  } Cases[] = {
      {u"English", u"English"}, {u"Deutsch (German)", u"Deutsch"}, {u"Arabic  (Saudi Arabia)", u"Arabic"},
      {u"(x)", u""},
  };
  for (const auto& C : Cases) {
    kvLocal::LanguageName() = C.Name;
    EXPECT_EQ(GetLanguageName(), C.Result);
  }
}

TEST_F(kvLocalTest, DateConverter) {
  RefPtr<TDateConverter> D = New<TDateConverter>(u"DD.MM.YYYY");
  TSystemTime T;
  T.Year = 2024;
  T.Month = 3;
  T.Day = 9;
  std::u16string R;
  D->Format(R, SystemTimeToDateTime(T), D->FormatText);
  EXPECT_EQ(R, FormatDate(T, u"DD.MM.YYYY"));
}

}  // namespace local_test
}  // namespace app
