// Byte strings: sharing, number reading, the builder and its number formatting, code-point
// decoding and comparison.
#include "foundation/kvByteString.h"
#include "foundation/kvByteStringUtils.h"

#include <gtest/gtest.h>

#include <cmath>

#include "foundation/tests/TextTestSupport.h"

namespace app {
namespace bytestring_test {

TByteString BS(std::string_view S) { return TByteString::FromString(S); }

class kvByteStringTest : public TextTest {};

TEST_F(kvByteStringTest, ToIntDef) {
  const struct {
    std::string_view Text;
    int32_t Result;  // Default is 99
  } Cases[] = {
      {" -12", -12},          {"12 ", 99},      {"\x09" "12", 99},      {"+", 99},
      {"2147483648", 99},     {"-2147483648", -2147483647 - 1},         {"2147483647", 2147483647},
      {"\x08 +7", 7},         {"", 99},         {"1x", 99},             {"007", 7},
  };
  for (const auto& C : Cases) EXPECT_EQ(BS(C.Text).ToIntDef(99), C.Result) << C.Text;
  EXPECT_EQ(BS("x12y").ToIntDef(99, 1, 2), 12);
  EXPECT_EQ(BS("x12y").ToIntDef(99, -5, 3), 99);  // clipped to "x1"
  EXPECT_EQ(BS("12").ToInt(), 12);
  EXPECT_EQ(BS("9223372036854775807").ToInt64Def(5), INT64_MAX);
  EXPECT_EQ(BS("-9223372036854775807").ToInt64Def(5), -INT64_MAX);
  EXPECT_EQ(BS("-9223372036854775808").ToInt64Def(5), 5);
  EXPECT_EQ(BS("99999999999999999999").ToInt64Def(5), 5);
}

TEST_F(kvByteStringTest, ToFloatDefAndOthers) {
  const struct {
    std::string_view Text;
    double Result;  // Default is 7
  } Cases[] = {
      {"1.5e3", 1500}, {"1.5e", 7}, {".", 0},     {"1.2.3", 7},  {"-0.25", -0.25}, {"", 7},
      {"-", 7},        {"2E-2", 0.02}, {"1e 2", 100}, {"1e+2", 100}, {"3x", 7},      {" 42", 42},
  };
  for (const auto& C : Cases) EXPECT_EQ(BS(C.Text).ToFloatDef(7), C.Result) << C.Text;
  EXPECT_EQ(BS("1e400").ToFloatDef(7), INFINITY);
  EXPECT_TRUE(BS("1").IsOne());
  EXPECT_FALSE(BS("11").IsOne());
  EXPECT_TRUE(BS("x1").IsOne(1, 5));
  const struct {
    std::string_view Text;
    int32_t Result;  // Default is -5
  } Hex[] = {{"1A", 0x1A}, {"ff", 255}, {"", 0}, {"0x1", -5}, {"FFFFFFFF", -1}, {"100000001", 1}};
  for (const auto& C : Hex) EXPECT_EQ(BS(C.Text).HexToIntDef(-5), C.Result) << C.Text;
}

TEST_F(kvByteStringTest, BuilderFormatsNumbers) {
  const struct {
    double Value;
    int32_t Decimals;
    std::string_view Text;
  } Floats[] = {{2.5, 4, "2.5"}, {3, 2, "3"}, {-1.25, 3, "-1.25"}, {100, 0, "100"}, {0.125, 2, "0.12"},
                {1e-9, 3, "0"},  {1234.5678, 2, "1234.57"}};
  for (const auto& C : Floats) EXPECT_EQ(FloatToByteString(C.Value, C.Decimals).ToString(), C.Text) << C.Value;
  const struct {
    uint64_t Value;
    int32_t Digits;
    std::string_view Text;
  } Hexes[] = {{0x1A, 4, "001A"}, {0x12345, 2, "45"}, {0xABC, 0, ""}, {0xDEADBEEF, 8, "DEADBEEF"}};
  for (const auto& C : Hexes) {
    TByteStringBuilder B;
    B.InsertHex(-1, C.Value, C.Digits);
    TByteString S;
    B.Extract(S);
    EXPECT_EQ(S.ToString(), C.Text);
  }
  EXPECT_EQ(IntToByteString(-2147483647 - 1).ToString(), "-2147483648");
  EXPECT_EQ(IntToByteString(0).ToString(), "0");
  TGUID G{0x01234567, 0x89AB, 0xCDEF, {0, 1, 2, 3, 4, 5, 6, 0xFF}};
  EXPECT_EQ(GUIDToByteString(G).ToString(), "{01234567-89AB-CDEF-0001-0203040506FF}");
}

TEST_F(kvByteStringTest, BuilderInsertsGrowsAndExtracts) {
  TByteStringBuilder B;
  EXPECT_EQ(B.Length(), 0);
  EXPECT_EQ(B.InsertByteString(-1, BS("abc")), 0);
  EXPECT_EQ(B.Data.size(), 16u);
  EXPECT_EQ(B.Length(), 3);
  TByteString S;
  B.Extract(S);
  EXPECT_EQ(S.ToString(), "abc");
  EXPECT_EQ(B.Length(), 0);
  B.Extract(S);  // nothing built: empty
  EXPECT_TRUE(S.IsEmpty());

  B.InsertUnicode(-1, u"ac");
  EXPECT_EQ(B.InsertUnicode(1, u"\u20AC"), 1);
  EXPECT_EQ(B.Insert(100, 2, '.'), 5);  // beyond Len appends
  EXPECT_EQ(B.InsertInt(0, -7), 0);
  EXPECT_EQ(B.Insert(3, 0, 'x'), 3);     // Count 0 inserts nothing
  B.InsertBuf(-1, reinterpret_cast<const uint8_t*>("0123456789"), 9, 8, 100);
  B.Extract(S);
  EXPECT_EQ(S.ToString(), "-7a\xE2\x82\xAC" "c..89");
  for (int I = 0; I < 17; ++I) B.AddByte('z');
  EXPECT_EQ(B.Data.size(), 32u);  // 16 doubled once
  EXPECT_EQ(B.Data[17], 0);       // bytes past Len stay zero
}

TEST_F(kvByteStringTest, SharingCopyAndAccess) {
  const TByteString A = BS("hello");
  TByteString B = A;
  EXPECT_TRUE(B.SharesBytesWith(A));
  EXPECT_TRUE(A.SameAs(B));
  EXPECT_FALSE(A.SameAs(B, 1, 5));  // shared array: only the whole range is the same
  TByteString C;
  A.Copy(C, 0, 100, false);
  EXPECT_TRUE(C.SharesBytesWith(A));
  A.Copy(C, 0, 100, true);
  EXPECT_FALSE(C.SharesBytesWith(A));
  EXPECT_TRUE(A.SameAs(C));
  A.Copy(C, 1, 3, false);
  EXPECT_EQ(C.ToString(), "ell");
  EXPECT_TRUE(C.SameAs(A, 1, 3));
  A.Copy(C, 9, 1, false);
  EXPECT_TRUE(C.IsEmpty());
  // A slice shares the bytes of any range: it reads, compares and hashes as a copy would, and
  // slices of slices stay within their range.
  const TByteString S = A.Slice(1, 3);
  EXPECT_EQ(S.ToString(), "ell");
  EXPECT_EQ(S.Length(), 3);
  EXPECT_EQ(S.ByteAt(0), 'e');
  EXPECT_EQ(S.ByteAt(3), 0);
  EXPECT_TRUE(S.SameAs(A, 1, 3));
  EXPECT_TRUE(A.SameAs(BS("hello")));
  EXPECT_FALSE(S.SharesBytesWith(A));
  EXPECT_EQ(S.Hash(), BS("ell").Hash());
  EXPECT_EQ(S.HashNoCase(), BS("ELL").HashNoCase());
  EXPECT_EQ(S.CompareText(u"ELL"), 0);
  EXPECT_EQ(S.Slice(1, 100).ToString(), "ll");
  EXPECT_TRUE(S.Slice(3, 1).IsEmpty());
  EXPECT_EQ(A.Slice(3, 2).ToIntDef(-1), -1);
  EXPECT_EQ(BS("x123y").Slice(1, 3).ToIntDef(-1), 123);
  EXPECT_EQ(A.ClampCount(3, 10), 2);
  EXPECT_EQ(A.ClampCount(-1, 2), 2);
  EXPECT_EQ(A.ByteAt(5), 0);
  uint8_t Buf[4] = {};
  EXPECT_EQ(A.ReadBytes(1, 10, Buf, 3, 1), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Buf), 4), std::string("\0ell", 4));
  const CharSet Vowels = CharSet::Of("aeiou");
  EXPECT_EQ(A.ScanSet(0, Vowels), 1);
  EXPECT_EQ(A.ScanSet(2, Vowels), 4);
  EXPECT_EQ(A.SkipSet(0, CharSet::Of("he")), 2);
  EXPECT_EQ(A.ScanSet(0, CharSet::Of("z")), 5);
  TByteString D;
  D.SetUnicode(u"x\u00E9yz", 2, 2);
  EXPECT_EQ(D.ToString(), "\xC3\xA9y");
  EXPECT_EQ(EmptyByteString.Length(), 0);
}

TEST_F(kvByteStringTest, ComparisonResults) {
  EXPECT_EQ(BS("abc").CompareText(u"ABCD"), -1);
  EXPECT_EQ(BS("abc").CompareText(u"ABC"), 0);
  EXPECT_EQ(BS("abcd").CompareText(u"ABC"), 1);
  EXPECT_EQ(BS("abc").CompareStr(u"ABC"), 'a' - 'A');
  EXPECT_EQ(BS("xaBcx").CompareTextAt(1, 3, u"-ABC-", 2, 3), 0);
  EXPECT_EQ(BS("xaBcx").CompareStrAt(1, 3, u"-aBc-", 2, 3), 0);
  EXPECT_EQ(BS("abc").CompareTextWith(BS("xABCx"), 1, 3), 0);
  EXPECT_EQ(BS("\xFF").CompareStr(u"a"), -1 - 'a');  // invalid UTF-8 counts as -1
  EXPECT_EQ(BS("Key").Hash(), BS("Key").Hash(0, 3));
  EXPECT_NE(BS("Key").Hash(), BS("key").Hash());
}

TEST_F(kvByteStringTest, DecodeUtf8Char) {
  const struct {
    std::string In;
    int32_t Start;
    uint32_t Cp;
    int32_t PosAfter;
  } Cases[] = {
      {"A", 0, 'A', 1},
      {"\xC3\xA9", 0, 0xE9, 2},
      {"\xF0\x9F\x98\x80", 0, 0x1F600, 4},
      {"\xED\xA0\xBD\xED\xB8\x80", 0, 0x1F600, 6},
      {"\xED\xA0\xBDx", 0, 0xD83D, 3},                 // high surrogate alone
      {"\x80\x80\x80x", 0, InvalidCodePoint, 3},       // stray continuation bytes skipped
      {"\xFFx", 0, InvalidCodePoint, 1},
      {"\xE2\x82", 0, InvalidCodePoint, 3},            // past High: would-be end
      {"\xE2" "AB", 0, InvalidCodePoint, 1},           // offending byte not consumed
      {"\xF8\x88\x80\x80\x80", 0, 0x200000, 5},        // 5-byte form decodes (beyond Unicode)
      {"a", 1, InvalidCodePoint, 1},                   // Pos > High
  };
  for (const auto& C : Cases) {
    int32_t Pos = C.Start;
    EXPECT_EQ(DecodeUtf8Char(reinterpret_cast<const uint8_t*>(C.In.data()), Length(C.In) - 1, Pos), C.Cp) << C.In;
    EXPECT_EQ(Pos, C.PosAfter) << C.In;
  }
  uint8_t Buf[6] = {};
  EXPECT_EQ(IntToBuf(-123, Buf, 5, 1, 6), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Buf + 1), 4), "-123");
  EXPECT_EQ(IntToBuf(12345, Buf, 5, 2, 6), -5);
}

}  // namespace bytestring_test
}  // namespace app
