// Number and bit utilities: character-set scanning, trimming, argument formatting, integer,
// hexadecimal and GUID parsing, bit counts and the bit set.
#include "foundation/BaseUtils.h"
#include "foundation/kvBitUtils.h"
#include "foundation/kvStringUtils.h"

#include <gtest/gtest.h>

namespace app {
namespace stringbit_test {

// The code-page tables live until their modules end; later tests count live instances.
class StringUtilsTest : public ::testing::Test {
protected:
  static void TearDownTestSuite() { FinalizeModules(); }
};

TEST_F(StringUtilsTest, ScanAndSkip) {
  Initialize_kvStringUtils();
  constexpr CharSet Blanks = CharSet::Of(" \t");
  // Positions count from 1: blanks at 1, 2, 5 and 7, "c" at 8. A plain scan that finds nothing
  // returns length + 1, here 9. The Ex forms take a first and last position, and true searches
  // backwards from the last, so a miss over 1..2 gives 3 forwards but 0 backwards.
  const std::u16string S = u"  ab \u0416 c";
  const struct {
    int32_t Got, Want;
  } Cases[] = {
      {SkipCharSet(S, Blanks, 1), 3},          {ScanCharSet(S, Blanks, 3), 5},
      {ScanCharSet(S, Blanks, 8), 9},         {SkipCharSet(u"   ", Blanks, 0), 4},
      {ScanCharSet(S, CharSet::Of("c"), 1), 8},
      {SkipCharSetEx(S, Blanks, 1, 2, false), 3}, {SkipCharSetEx(S, Blanks, 1, 2, true), 0},
      {ScanCharSetEx(S, Blanks, 3, 7, true), 7},  {ScanCharSetEx(S, Blanks, 3, 4, false), 5},
      {SkipCharSetEx(S, Blanks, 5, 100, false), 6},
  };
  for (const auto& C : Cases) EXPECT_EQ(C.Got, C.Want);
  // A character from U+0100 up is never in a set, even one holding every byte.
  EXPECT_FALSE(CharInSet(u'\u0416', CharSet::Range(0, 255)));
  // Pairs with the check above, so a CharInSet that rejects everything would not pass.
  EXPECT_TRUE(CharInSet(u'a', CharSet::Of("a")));
}

TEST_F(StringUtilsTest, TrimAndFormat) {
  // TrimSpaces strips only spaces, so the leading tab stays; TrimRight below also takes tabs and
  // carriage returns, but only at the end.
  EXPECT_EQ(TrimSpaces(u"\t a  "), u"\t a");
  EXPECT_EQ(TrimSpaces(u"   "), u"");
  EXPECT_EQ(TrimRight(u" a\t \r"), u" a");
  // The second argument looks like a placeholder itself, so "%1 and %2" proves that inserted text
  // is not expanded again.
  const std::u16string Args[] = {u"one", u"%2"};
  const struct {
    const char16_t* Fmt;
    const char16_t* Want;
  } Cases[] = {{u"%1 and %2", u"one and %2"}, {u"100%%", u"100%"}, {u"%3x", u"x"},
               {u"a%bc", u"abc"},             {u"%", u""},         {u"%01%1", u"oneone"}};
  for (const auto& C : Cases) EXPECT_EQ(FormatArgs(C.Fmt, Args), C.Want) << std::u16string(C.Fmt).size();
}

TEST_F(StringUtilsTest, Numbers) {
  EXPECT_EQ(StrToInt(u"-2147483648"), INT32_MIN);
  EXPECT_EQ(StrToInt(u"+17"), 17);
  // One above INT32_MAX, so the default comes back instead of a wrapped value.
  EXPECT_EQ(StrToIntDef(u"2147483648", -1), -1);
  EXPECT_EQ(StrToIntDef(u"1x", 5), 5);
  EXPECT_EQ(StrToIntDef(u"", 5), 5);
  try {
    StrToInt(u"abc");
    // Reached only if StrToInt returns without throwing; without it the test would pass silently.
    FAIL();
  } catch (const EConvertError& E) {
    EXPECT_EQ(E.GetMessage(), u"\"abc\" is not a valid integer value");
  }
  uint32_t L = 0;
  // The numbers are a 1-based start and a digit count: 3 digits from position 2 read "1aF" and
  // leave out the "x".
  EXPECT_TRUE(TryHexToLong(u"x1aF", 2, 3, L));
  EXPECT_EQ(L, 0x1AFu);
  uint16_t W = 7;
  EXPECT_FALSE(TryHexToWord(u"12G4", 1, 4, W));
  // A failed parse leaves the output as it was.
  EXPECT_EQ(W, 7);
  uint8_t B = 0;
  EXPECT_TRUE(TryHexToByte(u"ff", 1, 2, B));
  EXPECT_EQ(B, 0xFF);
  const std::u16string G = u"{01234567-89AB-CDEF-0123-456789abcdef}";
  TGUID Guid;
  ASSERT_TRUE(TryStringToGUID(G, Guid));
  EXPECT_EQ(Guid.Data1, 0x01234567u);
  EXPECT_EQ(Guid.Data2, 0x89AB);
  EXPECT_EQ(Guid.Data3, 0xCDEF);
  EXPECT_EQ(Guid.Data4[0], 0x01);
  EXPECT_EQ(Guid.Data4[7], 0xEF);
  // Characters 1 to 36 drop both braces, which the parser requires.
  EXPECT_FALSE(TryStringToGUID(G.substr(1, 36), Guid));
  EXPECT_FALSE(TryStringToGUID(u"{01234567-89AB-CDEF-0123+456789abcdef}", Guid));
}

TEST(BitUtilsTest, CountsAndPowers) {
  Initialize_kvBitUtils();
  const uint32_t Values[] = {0, 1, 0x80000000u, 0xFFFFFFFFu, 0x12345678u};
  const int32_t Bits[] = {0, 1, 1, 32, 13};
  for (int I = 0; I < 5; ++I) {
    EXPECT_EQ(PopCount32(Values[I]), Bits[I]);
    EXPECT_EQ(BitCount(Values[I]), Bits[I]);
  }
  EXPECT_EQ(CeilPowerOfTwo(5), 8u);
  EXPECT_EQ(CeilPowerOfTwo(8), 8u);
  EXPECT_EQ(CeilPowerOfTwo(1), 1u);
}

TEST(BitUtilsTest, BitSet) {
  RefPtr<TBitSet> S = New<TBitSet>(20);
  S->SetBit(12, true);
  S->SetBit(15, true);
  // Shrinking below bits 12 and 15 must discard them, or growing back to 20 would bring them back
  // as set.
  S->SetCount(10);
  S->SetCount(20);
  EXPECT_FALSE(S->GetBit(12));
  EXPECT_FALSE(S->GetBit(15));
  S->SetBit(-1, true);
  S->SetBit(20, true);
  EXPECT_FALSE(S->GetBit(20));
  S->SetCount(100);
  S->SetBit(70, true);
  // The third argument is a length, and a miss returns the end of the range cut to Count: 71 + 100
  // gives 100, while -5 + 20 gives 15.
  EXPECT_EQ(S->FindNext(true, 0, 100), 70);
  EXPECT_EQ(S->FindNext(true, 71, 100), 100);
  EXPECT_EQ(S->FindNext(true, -5, 20), 15);
  EXPECT_EQ(S->FindNext(false, 70, 5), 71);
  EXPECT_EQ(S->FindLast(true), 70);
  EXPECT_EQ(S->FindLast(false), 99);
  S->Clear();
  // With Count at 0 there is no last bit, and the result is 0, the same as for a hit at index 0.
  EXPECT_EQ(S->FindLast(true), 0);
  EXPECT_EQ(S->Count, 0);
}

}  // namespace stringbit_test
}  // namespace app
