// Base utilities: number and GUID texts, clamping, buffers and index ranges.
#include "foundation/BaseUtils.h"

#include <gtest/gtest.h>

#include <cmath>

namespace app {
namespace baseutils_test {

// Digits is a minimum width: 0x12345 with 2 digits keeps all five, and zero or negative widths
// still give one digit.
TEST(BaseUtilsTest, IntToHexStr) {
  const struct {
    uint64_t V;
    int32_t Digits;
    const char16_t* R;
  } Cases[] = {{0x1A, 4, u"001A"},
               {0x12345, 2, u"12345"},
               {0, 0, u"0"},
               {0, -3, u"0"},
               {0xABCDEF, 0, u"ABCDEF"},
               {0xFFFFFFFFFFFFFFFFull, 1, u"FFFFFFFFFFFFFFFF"},
               {0x1, 18, u"000000000000000001"}};
  for (const auto& C : Cases) EXPECT_EQ(IntToHexStr(C.V, C.Digits), C.R);
}

TEST(BaseUtilsTest, IntToStrAndPad) {
  EXPECT_EQ(IntToStr(0), u"0");
  // Written as a subtraction because 2147483648 does not fit an int literal.
  EXPECT_EQ(IntToStr(-2147483647 - 1), u"-2147483648");
  // The sign counts towards the width and the padding goes before it, hence "00-5".
  EXPECT_EQ(IntToStrPad(-5, 4, u'0'), u"00-5");
  EXPECT_EQ(IntToStrPad(7, 3, u' '), u"  7");
  EXPECT_EQ(IntToStrPad(12345, 3, u'0'), u"12345");
}

// Digits limits the decimals and trailing zeros of the fraction are dropped, but 100 keeps its own
// zeros. A value that rounds to zero loses its minus sign: -0.001 gives "0".
TEST(BaseUtilsTest, FloatToTrimmedStr) {
  const struct {
    double V;
    int32_t Digits;
    const char16_t* R;
  } Cases[] = {{1.5, 16, u"1.5"},  {2, 3, u"2"},         {0, 2, u"0"},        {2.5, 2, u"2.5"},
               {2, 0, u"2"},       {-1.26, 1, u"-1.3"},  {1.35, 1, u"1.4"},   {-0.001, 2, u"0"},
               {100, 2, u"100"},   {100, 0, u"100"},   {0.126, 2, u"0.13"},  {1234.5678, 3, u"1234.568"}};
  for (const auto& C : Cases) EXPECT_EQ(FloatToTrimmedStr(C.V, C.Digits), C.R) << C.V << " " << C.Digits;
}

TEST(BaseUtilsTest, GuidTexts) {
  EXPECT_EQ(GUIDToString(TGUID{}), u"{00000000-0000-0000-0000-000000000000}");
  const TGUID G{0x9213AB40, 0x1A2B, 0x3C4D, {0x5E, 0x6F, 0x70, 0x81, 0x92, 0xA3, 0xB4, 0xC5}};
  EXPECT_EQ(GUIDToString(G), u"{9213AB40-1A2B-3C4D-5E6F-708192A3B4C5}");
  const TGUID N1 = CreateGUID(), N2 = CreateGUID();
  EXPECT_FALSE(IsEqualGUID(N1, N2));
  EXPECT_TRUE(IsEqualGUID(G, G));
  // 32 hex digits, 4 dashes and 2 braces make 38.
  EXPECT_EQ(Length(GUIDToString(N1)), 38);
}

TEST(BaseUtilsTest, ClampAndMulDiv) {
  // With crossed bounds the lower one wins.
  EXPECT_EQ(Clamp(5, 10, 0), 10);
  EXPECT_EQ(Clamp(-1, 0, 10), 0);
  EXPECT_EQ(Clamp(11, 0, 10), 10);
  EXPECT_EQ(Clamp(7, 0, 10), 7);
  // The product 6000000000 exceeds 32 bits, so it must be formed in a wider type.
  EXPECT_EQ(MulDiv(2000000000, 3, 4), 1500000000);
  // The exact quotient is -3.5, and -3 is expected whichever operand carries the sign. A zero
  // divisor gives -1.
  EXPECT_EQ(MulDiv(-7, 1, 2), -3);
  EXPECT_EQ(MulDiv(7, 1, -2), -3);
  EXPECT_EQ(MulDiv(1, 2, 0), -1);
}

TEST(BaseUtilsTest, BufferAccess) {
  uint8_t Buf[12] = {0xFF, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0, 0, 0};
  // Offset 1 checks reads at an unaligned address.
  EXPECT_EQ(GetLE32(Buf, 1), 0x04030201u);
  EXPECT_EQ(GetBE32(Buf, 1), 0x01020304u);
  EXPECT_EQ(GetLE64(Buf, 1), 0x0807060504030201ull);
  PutLE32(0xA1B2C3D4u, Buf, 8);
  EXPECT_EQ(Buf[8], 0xD4);
  EXPECT_EQ(Buf[11], 0xA1);
  PutSingle(1.5f, Buf, 2);
  EXPECT_EQ(GetSingle(Buf, 2), 1.5f);
  // 1.5f has the bit pattern 0x3FC00000, so this shows the float is stored low byte first.
  EXPECT_EQ(GetLE32(Buf, 2), 0x3FC00000u);
  EXPECT_TRUE(SameMem(Buf, Buf, 12));
  EXPECT_TRUE(SameMem(Buf, Buf + 1, 0));
  EXPECT_FALSE(SameMem(Buf, Buf + 1, 2));
}

TEST(BaseUtilsTest, IndexRanges) {
  TIndexRange R, O;
  MakeRange(R, 2, 5);
  MakeRange(O, 4, 10);
  // 2..6 and 4..13 share 4..6, that is start 4 and count 3.
  IntersectRange(R, O);
  EXPECT_EQ(R, (TIndexRange{4, 3}));
  EXPECT_EQ(RangeLast(R), 6);

  MakeRange(R, 0, 2);
  MakeRange(O, 5, 2);
  IntersectRange(R, O);
  EXPECT_EQ(R.Start, 5);
  // Ranges that do not meet give a count of zero or less, so emptiness has to be tested with <= 0.
  EXPECT_LE(R.Count, 0);

  // Both bounds are inclusive: 3..7 holds five indices.
  SetRangeBounds(R, 3, 7);
  EXPECT_EQ(R, (TIndexRange{3, 5}));
  ExtendRange(R, 1);
  EXPECT_EQ(R, (TIndexRange{1, 7}));
  ExtendRange(R, 9);
  EXPECT_EQ(R, (TIndexRange{1, 9}));
  MakeRange(R, 10, 0);
  // An empty range has no position to extend from: it becomes the single index 4, not 4..10.
  ExtendRange(R, 4);
  EXPECT_EQ(R, (TIndexRange{4, 1}));
}

}  // namespace baseutils_test
}  // namespace app
