// Case-folding tables and pages, folded comparison, case conversion and code pages.
#include "foundation/kvCaseFolding.h"
#include "foundation/kvCaseFoldingData.h"
#include "foundation/kxStringUtils.h"

#include <gtest/gtest.h>

#include "foundation/tests/TextTestSupport.h"

namespace app {
namespace casefolding_test {

// Checks simple case folding from its generated tables up to the functions that use them.
// Characters adds up the sizes of the runs, taking the magnitude because RunCount may be negative,
// so the totals show whether a table is complete. Pages built from the tables are then looked up
// by code point, and folding, comparison and case conversion are tried on UTF-16 text, where
// ranges start at one. The last test converts between code page bytes and UTF-16 in both
// directions.
template <size_t N>
int32_t Characters(const TFoldRun (&Runs)[N]) {
  int32_t Sum = 0;
  for (const TFoldRun& R : Runs) Sum += R.RunCount < 0 ? -R.RunCount : R.RunCount;
  return Sum;
}

class kvCaseFoldingTest : public TextTest {};
TEST_F(kvCaseFoldingTest, GeneratedTablesHoldUnicode63Folding) {
  EXPECT_EQ(std::size(FoldRunsC), 218u);
  EXPECT_EQ(Characters(FoldRunsC), 1027);
  EXPECT_EQ(std::size(FoldRunsS), 10u);
  EXPECT_EQ(Characters(FoldRunsS), 28);
  EXPECT_EQ(std::size(FullCasePairs), 104u);
  EXPECT_EQ(FullCasePairs[0].Char, 0x00DF);
  EXPECT_EQ(FullCasePairs[103].Char, 0xFB17);
  EXPECT_EQ(std::u16string(FullCasePairs[0].Folded), u"ss");
  Initialize_kvCaseFolding();
  const TCharPage* P = GetCharPage(0xDF);
  ASSERT_NE(P, nullptr);
  // FullStrings is indexed from FullFirst, so entry 0 belongs to U+00DF.
  EXPECT_EQ(P->FullFirst, 0xDF);
  EXPECT_EQ(P->FullStrings[0], u"ss");
  EXPECT_EQ(GetCharPage(0x4E00), nullptr);  // nothing folds among the CJK ideographs
  EXPECT_EQ(GetCharPage(0x110000), nullptr);
  EXPECT_GT(CaseFoldingPageCount(), 0);
}

TEST_F(kvCaseFoldingTest, FoldCase) {
  const struct {
    std::u16string In, Out;
  } Cases[] = {
      {u"ABC xyz", u"abc xyz"},
      {u"\u01C5", u"\u01C6"},              // title case folds to lower case
      {u"\u1E9E", u"\u00DF"},              // status S
      {u"\u00DF", u"\u00DF"},              // full folding is not applied
      {u"\xD801\xDC00", u"\xD801\xDC28"},  // U+10400 stays a surrogate pair
      {u"\u037F", u"\u037F"},              // added after Unicode 6.3
      {u"\u212A", u"k"},                   // Kelvin sign
      {u"\xD801", u"\xD801"},              // a lone surrogate is kept
  };
  for (const auto& C : Cases) EXPECT_EQ(FoldCase(C.In), C.Out);
  EXPECT_EQ(FoldCase(u"ABCD", 2, 2), u"bc");
  EXPECT_EQ(FoldCase(u"ABCD", 0, 100), u"abcd");
  EXPECT_EQ(FoldCase(u"ABCD", 5, 1), u"");
  // Without a page a character stays as it is, which fits GetCharPage giving null where nothing
  // folds.
  EXPECT_EQ(FoldChar(nullptr, 0x41), 0x41u);
  EXPECT_EQ(FoldCodePoint(0x10400), 0x10428u);
}

TEST_F(kvCaseFoldingTest, CompareStrAndFoldedComparison) {
  // A mismatch gives the difference of the folded characters, and a text that is a prefix of the
  // other gives -1. Sharp s is not expanded to "ss", so it meets 's' and gives 0xDF - 's' = 108.
  const struct {
    std::u16string A, B;
    bool IgnoreCase;
    int32_t Result;
  } Cases[] = {
      {u"abc", u"abd", false, -1},
      {u"ab", u"abc", false, -1},
      {u"ABC", u"abc", true, 0},
      {u"A", u"b", true, -1},
      {u"abc", u"ABCD", true, -1},
      {u"Stra\u00DFe", u"STRASSE", true, 0xDF - 's'},
      {u"\xD801\xDC00x", u"\xD801\xDC28X", true, 0},
      {u"ABC", u"abc", false, 'A' - 'a'},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(CompareStr(C.A, C.B, C.IgnoreCase), C.Result) << int(C.A.size()) << " " << C.IgnoreCase;
  EXPECT_TRUE(SameTextFolded(u"Stra\u1E9Ee", u"stra\u00DFe"));
  EXPECT_FALSE(SameTextFolded(u"ab", u"abc"));
  // The two starts come first and then the two counts, so this compares "A" with "a".
  EXPECT_EQ(CompareTextFolded(u"xAy", u"za", 2, 2, 1, 1), 0);
  EXPECT_EQ(CompareRange(u"abc", u"xbd", 2, 2, 1), 0);
  EXPECT_EQ(CompareRange(u"abc", u"xbd", 2, 2, 2), 'c' - 'd');
  // Hi is replaced by the joined code point on success. The refused 'a' must leave it unchanged,
  // or the next call could not give 0x1F600.
  uint32_t Hi = 0xD83D;
  EXPECT_FALSE(CombineSurrogate(Hi, 'a'));
  EXPECT_TRUE(CombineSurrogate(Hi, 0xDE00));
  EXPECT_EQ(Hi, 0x1F600u);
}

TEST_F(kvCaseFoldingTest, ChangeCase) {
  Initialize_kxStringUtils();
  EXPECT_EQ(UpperCase(u"abc\u00E9\u03B1z"), u"ABC\u00C9\u0391Z");
  EXPECT_EQ(LowerCase(u"ABC\u00C9\u0391Z"), u"abc\u00E9\u03B1z");
  EXPECT_EQ(UpperCaseLeft(u"abcd", 2), u"AB");
  EXPECT_EQ(UpperCaseRange(u"abcd", 2, 2), u"BC");
  // The count of 9 is clipped to the two characters left from the third on.
  EXPECT_EQ(LowerCaseRange(u"ABCD", 3, 9), u"cd");
  EXPECT_THROW(ChangeCase(u"a", 1, 1, 2), EAssertionFailed);
}

TEST_F(kvCaseFoldingTest, CodePage1252BothPaths) {
  std::vector<uint8_t> Data(3000);
  // The bytes repeat as 0x80, 'a', 0xE9; in code page 1252 the first is the euro sign U+20AC and
  // so differs from its own byte value.
  for (size_t I = 0; I < Data.size(); ++I) Data[I] = static_cast<uint8_t>(I % 3 == 0 ? 0x80 : (I % 3 == 1 ? 'a' : 0xE9));
  std::u16string Long, Short;
  // 2999 is the last valid index and not the size. A long and a short conversion of the same bytes
  // must agree where they overlap.
  CodePageToUnicode(Long, Data.data(), 2999, 0, 3000, 1252);
  CodePageToUnicode(Short, Data.data(), 2999, 0, 10, 1252);
  ASSERT_EQ(Long.size(), 3000u);
  EXPECT_EQ(Short, u"\u20ACa\u00E9\u20ACa\u00E9\u20ACa\u00E9\u20AC");
  EXPECT_EQ(Long.substr(0, 10), Short);
  // Index 2998 leaves remainder 1 when divided by 3, so the last two bytes are 'a' and 0xE9.
  CodePageToUnicode(Short, Data.data(), 2999, 2998, 100, 1252);  // clipped to the last 2 bytes
  EXPECT_EQ(Short, u"a\u00E9");
  std::vector<uint8_t> Back;
  UnicodeToCodePage(Back, Long, 1, Length(Long), 1252);
  EXPECT_EQ(Back, Data);
  // Code page 65001 is UTF-8, where the euro sign takes three bytes.
  UnicodeToCodePage(Back, u"x\u20AC", 1, 2, 65001);
  EXPECT_EQ(Back, (std::vector<uint8_t>{'x', 0xE2, 0x82, 0xAC}));
}

}  // namespace casefolding_test
}  // namespace app
