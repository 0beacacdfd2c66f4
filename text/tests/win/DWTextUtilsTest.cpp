// Font coverage read through DirectWrite, and the installed families it lists. The fonts are
// the system's (fonts-dejavu-core, seen by Wine through fontconfig).
#include "text/winDWTextUtils.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/win/WinApi.h"
#include "text/Text.h"

namespace app {
namespace dwtextutils_test {

class DWriteCoverage : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Initialize_text();
    Initialize_winDWTextUtils();
  }
};

TEST_F(DWriteCoverage, DirectWriteComesFromTheSystemFolder) {
  ASSERT_TRUE(DirectWriteAvailable());
  HMODULE M = GetModuleHandleW(L"dwrite.dll");
  ASSERT_NE(M, nullptr);
  wchar_t Path[MAX_PATH] = {}, System[MAX_PATH] = {};
  GetModuleFileNameW(M, Path, MAX_PATH);
  const UINT N = GetSystemDirectoryW(System, MAX_PATH);
  EXPECT_EQ(CompareStringOrdinal(Path, int(N), System, int(N), TRUE), CSTR_EQUAL) << Path;
}

TEST_F(DWriteCoverage, SupplementaryCharactersAreFoundByTheirCodePoints) {
  RefPtr<TFontUnicodeChars> Chars = New<TFontUnicodeChars>();
  ASSERT_TRUE(LoadCoverageDW(MakeFontParams(u"DejaVu Sans", 12, 0, TFColor(), TFColor(), true), Chars.Get()));
  EXPECT_TRUE(Chars->HasChar(u'A'));
  EXPECT_TRUE(Chars->HasChar(0x10300));  // Old Italic letter A
  EXPECT_TRUE(Chars->HasChar(0x1D538));  // double-struck capital A
  EXPECT_FALSE(Chars->HasChar(0x1D53A));  // double-struck C has its own code point elsewhere
  EXPECT_FALSE(Chars->HasChar(0x10041));  // not 'A' again: the full code point counts
  EXPECT_FALSE(Chars->HasChar(0x4E00));  // no CJK in this font
}

TEST_F(DWriteCoverage, FamilyNamesSortedAndDistinct) {
  RefPtr<TStringList> List = New<TStringList>();
  List->Add(u"(kept)");
  ASSERT_TRUE(EnumDWriteFamilies(List.Get()));
  ASSERT_GT(List->Count(), 2);
  EXPECT_EQ(List->Get(0), u"(kept)");  // appended after what the list held
  bool Found = false;
  for (int32_t I = 1; I < List->Count(); ++I) {
    if (I > 1) {
      EXPECT_LT(List->CompareStrings(List->Get(I - 1), List->Get(I)), 0) << I;
    }
    EXPECT_LT(List->Get(I).size(), 32u);
    EXPECT_FALSE(!List->Get(I).empty() && List->Get(I).back() < 33);
    Found = Found || List->Get(I) == u"DejaVu Sans";
  }
  EXPECT_TRUE(Found);
}

}  // namespace dwtextutils_test
}  // namespace app
