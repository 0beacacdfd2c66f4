// Byte strings: sharing, number reading, the builder and its number formatting, code-point
// decoding and comparison.
#include "foundation/kvByteString.h"
#include "foundation/kvByteStringUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/tests/TextTestSupport.h"

namespace app {
namespace bytestring_test {

// Exercises byte strings by feeding literals through BS and comparing results with expected
// values, mostly in tables whose rows name themselves on failure. Ranges in a byte string are a
// zero-based start and a count that is clipped to the bytes present, while UTF-16 ranges start at
// one. Later tests follow ownership: copies and slices keep their storage alive, and TWatchedBytes
// counts the frees so that early, missing and double releases show up. The builder collects bytes
// until Extract hands them to a string and leaves it empty for the next round.
TByteString BS(std::string_view S) { return TByteString::FromString(S); }

class kvByteStringTest : public TextTest {};

// The default of 99 is none of the valid results, so a refused text can't pass for a number. A
// space or \x08 may lead the number, yet a tab may not, nor may a space trail it. The tab literal
// is split because \x0912 would be read as one escape.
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
  // Start 1 and Count 2 pick "12" out of the middle, so the bytes around the range don't spoil the
  // number.
  EXPECT_EQ(BS("x12y").ToIntDef(99, 1, 2), 12);
  EXPECT_EQ(BS("x12y").ToIntDef(99, -5, 3), 99);  // clipped to "x1"
  EXPECT_EQ(BS("12").ToInt(), 12);
  EXPECT_EQ(BS("9223372036854775807").ToInt64Def(5), INT64_MAX);
  EXPECT_EQ(BS("-9223372036854775807").ToInt64Def(5), -INT64_MAX);
  // The accepted range ends at -INT64_MAX, and one lower gives the default; the 32-bit reader
  // above does take its own minimum, -2147483648.
  EXPECT_EQ(BS("-9223372036854775808").ToInt64Def(5), 5);
  EXPECT_EQ(BS("99999999999999999999").ToInt64Def(5), 5);
}

// An exponent needs digits, so "1.5e" gives the default, but a space or a plus may stand before
// them: "1e 2" is 100. A lone "." reads as zero, whereas "-" and "" are no numbers. Results are
// compared exactly, so "2E-2" must give the very double that 0.02 denotes.
TEST_F(kvByteStringTest, ToFloatDefAndOthers) {
  const struct {
    std::string_view Text;
    double Result;  // Default is 7
  } Cases[] = {
      {"1.5e3", 1500}, {"1.5e", 7}, {".", 0},     {"1.2.3", 7},  {"-0.25", -0.25}, {"", 7},
      {"-", 7},        {"2E-2", 0.02}, {"1e 2", 100}, {"1e+2", 100}, {"3x", 7},      {" 42", 42},
  };
  for (const auto& C : Cases) EXPECT_EQ(BS(C.Text).ToFloatDef(7), C.Result) << C.Text;
  // Overflow counts as a number: the result is infinity and not the default 7.
  EXPECT_EQ(BS("1e400").ToFloatDef(7), INFINITY);
  // Multiplying 0 by an overflowed power of ten would be 0 times infinity, a NaN, so a zero
  // mantissa has to win over its exponent.
  EXPECT_EQ(BS("0e648").ToFloatDef(7), 0.0) << "zero by a power beyond a double is zero, not no number";
  EXPECT_EQ(BS("0.000e999").ToFloatDef(7), 0.0);
  EXPECT_TRUE(BS("1").IsOne());
  EXPECT_FALSE(BS("11").IsOne());
  // The count of 5 runs past the end and is clipped to the single byte "1".
  EXPECT_TRUE(BS("x1").IsOne(1, 5));
  // Empty text gives 0 here and not the default, unlike the decimal readers. A "0x" prefix is
  // refused, and digits beyond eight push the high ones out: "100000001" keeps its low 32 bits, 1.
  const struct {
    std::string_view Text;
    int32_t Result;  // Default is -5
  } Hex[] = {{"1A", 0x1A}, {"ff", 255}, {"", 0}, {"0x1", -5}, {"FFFFFFFF", -1}, {"100000001", 1}};
  for (const auto& C : Hex) EXPECT_EQ(BS(C.Text).HexToIntDef(-5), C.Result) << C.Text;
}

TEST_F(kvByteStringTest, BuilderFormatsNumbers) {
  // Decimals is an upper limit, since trailing zeros are dropped: 3 with two decimals is "3". The
  // zeros of 100 stay because they stand before the point. 0.125 is an exact tie at two decimals
  // and goes to the even digit, "0.12".
  const struct {
    double Value;
    int32_t Decimals;
    std::string_view Text;
  } Floats[] = {{2.5, 4, "2.5"}, {3, 2, "3"}, {-1.25, 3, "-1.25"}, {100, 0, "100"}, {0.125, 2, "0.12"},
                {1e-9, 3, "0"},  {1234.5678, 2, "1234.57"}};
  for (const auto& C : Floats) EXPECT_EQ(FloatToByteString(C.Value, C.Decimals).ToString(), C.Text) << C.Value;
  // Digits is an exact width: 0x1A is padded to "001A", 0x12345 is cut to its low digits "45", and
  // a width of 0 writes nothing.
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
  // The magnitude of this value does not fit an int32_t, so the digits can't come from simply
  // negating it in that type.
  EXPECT_EQ(IntToByteString(-2147483647 - 1).ToString(), "-2147483648");
  EXPECT_EQ(IntToByteString(0).ToString(), "0");
  // The first two bytes of the array form the fourth group, 0001, and the other six form the last,
  // 0203040506FF.
  TGUID G{0x01234567, 0x89AB, 0xCDEF, {0, 1, 2, 3, 4, 5, 6, 0xFF}};
  EXPECT_EQ(GUIDToByteString(G).ToString(), "{01234567-89AB-CDEF-0001-0203040506FF}");
}

TEST_F(kvByteStringTest, BuilderInsertsGrowsAndExtracts) {
  TByteStringBuilder B;
  EXPECT_EQ(B.Length(), 0);
  // Position -1 appends, and the insert calls return the byte index where the new text begins.
  EXPECT_EQ(B.InsertByteString(-1, BS("abc")), 0);
  EXPECT_EQ(B.Data.size(), 16u);
  EXPECT_EQ(B.Length(), 3);
  TByteString S;
  // Extract sets the length back to 0, so the second call below replaces "abc" in S with an empty
  // string.
  B.Extract(S);
  EXPECT_EQ(S.ToString(), "abc");
  EXPECT_EQ(B.Length(), 0);
  B.Extract(S);  // nothing built: empty
  EXPECT_TRUE(S.IsEmpty());

  B.InsertUnicode(-1, u"ac");
  // Positions count bytes, not characters. The euro sign takes three, so "ac" grows to five bytes
  // and the append on the next line reports index 5, not 100.
  EXPECT_EQ(B.InsertUnicode(1, u"\u20AC"), 1);
  EXPECT_EQ(B.Insert(100, 2, '.'), 5);  // beyond Len appends
  EXPECT_EQ(B.InsertInt(0, -7), 0);
  EXPECT_EQ(B.Insert(3, 0, 'x'), 3);     // Count 0 inserts nothing
  // Here 9 is the last valid index of the buffer, 8 the start and 100 the count, which is clipped
  // to the two bytes "89".
  B.InsertBuf(-1, reinterpret_cast<const uint8_t*>("0123456789"), 9, 8, 100);
  B.Extract(S);
  // The expected literal is split after \xAC because the c that follows is a hex digit and would
  // join the escape.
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
  // With false as last argument a copy of the whole range may share the array; true forces an
  // array of its own, as the next pair shows.
  A.Copy(C, 0, 100, false);
  EXPECT_TRUE(C.SharesBytesWith(A));
  A.Copy(C, 0, 100, true);
  EXPECT_FALSE(C.SharesBytesWith(A));
  EXPECT_TRUE(A.SameAs(C));
  A.Copy(C, 1, 3, false);
  EXPECT_EQ(C.ToString(), "ell");
  EXPECT_TRUE(C.SameAs(A, 1, 3));
  // A start past the end empties the target, so the "ell" left from the copy before must not
  // survive.
  A.Copy(C, 9, 1, false);
  EXPECT_TRUE(C.IsEmpty());
  // A slice shares the bytes of any range: it reads, compares and hashes as a copy would, and
  // slices of slices stay within their range.
  const TByteString S = A.Slice(1, 3);
  EXPECT_EQ(S.ToString(), "ell");
  EXPECT_EQ(S.Length(), 3);
  EXPECT_EQ(S.ByteAt(0), 'e');
  // The byte after the slice is A's 'o', still there in the shared storage, but reading must stop
  // at the slice's own length and give 0.
  EXPECT_EQ(S.ByteAt(3), 0);
  EXPECT_TRUE(S.SameAs(A, 1, 3));
  EXPECT_TRUE(A.SameAs(BS("hello")));
  // SharesBytesWith is false although the slice reads A's storage, so it can't be used to ask
  // whether two strings hold the same owner.
  EXPECT_FALSE(S.SharesBytesWith(A));
  EXPECT_EQ(S.Hash(), BS("ell").Hash());
  EXPECT_EQ(S.HashNoCase(), BS("ELL").HashNoCase());
  EXPECT_EQ(S.CompareText(u"ELL"), 0);
  EXPECT_EQ(S.Slice(1, 100).ToString(), "ll");
  EXPECT_TRUE(S.Slice(3, 1).IsEmpty());
  EXPECT_EQ(A.Slice(3, 2).ToIntDef(-1), -1);
  EXPECT_EQ(BS("x123y").Slice(1, 3).ToIntDef(-1), 123);
  EXPECT_EQ(A.ClampCount(3, 10), 2);
  // A negative start is taken as 0 and costs nothing of the count; counting the missing byte would
  // have left 1.
  EXPECT_EQ(A.ClampCount(-1, 2), 2);
  EXPECT_EQ(A.ByteAt(5), 0);
  uint8_t Buf[4] = {};
  // Four bytes are available from index 1, but the buffer's last index is 3 and writing starts at
  // 1, so three fit: "ell". Buf[0] keeps its zero, which is why the next line gives the length 4
  // explicitly.
  EXPECT_EQ(A.ReadBytes(1, 10, Buf, 3, 1), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Buf), 4), std::string("\0ell", 4));
  const CharSet Vowels = CharSet::Of("aeiou");
  // ScanSet gives the first position at or after the start whose byte is in the set, SkipSet the
  // first whose byte is not. With no match the result is the length, 5 here, and not -1.
  EXPECT_EQ(A.ScanSet(0, Vowels), 1);
  EXPECT_EQ(A.ScanSet(2, Vowels), 4);
  EXPECT_EQ(A.SkipSet(0, CharSet::Of("he")), 2);
  EXPECT_EQ(A.ScanSet(0, CharSet::Of("z")), 5);
  TByteString D;
  // Start 2 is the second UTF-16 unit, so two units from there are the accented e and y, three
  // bytes in UTF-8.
  D.SetUnicode(u"x\u00E9yz", 2, 2);
  EXPECT_EQ(D.ToString(), "\xC3\xA9y");
  EXPECT_EQ(EmptyByteString.Length(), 0);
}

TEST_F(kvByteStringTest, EveryWayToNothingGivesTheEmptyString) {
  const TByteString Hello = BS("hello");
  // The targets begin as "hello", so a call that left its target untouched would fail the checks
  // below.
  TByteString Copied = Hello;
  Hello.Copy(Copied, 7, 2, true);
  TByteString FromNullArray = Hello;
  FromNullArray.SetBytes(nullptr);
  TByteString FromEmptyArray = Hello;
  FromEmptyArray.SetBytes(std::make_shared<const std::vector<uint8_t>>());
  // Four real bytes with a length of 0 show that the length alone makes a string empty. The array
  // deleter matches new[].
  const std::shared_ptr<const uint8_t> Owner(new uint8_t[4](), std::default_delete<uint8_t[]>());
  const struct {
    const char* What;
    TByteString S;
  } Cases[] = {
      {"default", TByteString()},
      {"FromString", BS("")},
      {"FromUnicode", TByteString::FromUnicode(u"")},
      {"Adopt", TByteString::Adopt(std::vector<uint8_t>())},
      {"Share of null", TByteString::Share(nullptr, 4)},
      {"Share of no bytes", TByteString::Share(Owner, 0)},
      {"Slice past the end", Hello.Slice(5, 3)},
      {"Slice of none", Hello.Slice(1, 0)},
      {"Copy past the end", Copied},
      {"SetBytes of null", FromNullArray},
      {"SetBytes of none", FromEmptyArray},
      {"the shared empty one", EmptyByteString},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    EXPECT_TRUE(C.S.IsEmpty());
    EXPECT_EQ(C.S.Length(), 0);
    EXPECT_EQ(C.S.Data(), nullptr);
    EXPECT_EQ(C.S.ToString(), "");
    EXPECT_EQ(C.S.ByteAt(0), 0);
    EXPECT_TRUE(C.S.SameAs(EmptyByteString));
    // Having no bytes, an empty string doesn't share any even with itself.
    EXPECT_FALSE(C.S.SharesBytesWith(C.S));
    EXPECT_EQ(C.S.Hash(), EmptyByteString.Hash());
    EXPECT_TRUE(C.S.Slice(0, 10).IsEmpty());
  }
}

TEST_F(kvByteStringTest, AMovedFromStringIsEmpty) {
  TByteString A = BS("moved");
  // Kept to prove that the move hands over the same storage: B must point at this address
  // afterwards.
  const uint8_t* Bytes = A.Data();
  TByteString B(std::move(A));
  EXPECT_TRUE(A.IsEmpty());  // NOLINT(bugprone-use-after-move): what a move leaves is specified
  EXPECT_EQ(A.Data(), nullptr);
  EXPECT_EQ(B.Data(), Bytes);
  EXPECT_EQ(B.ToString(), "moved");
  TByteString C = BS("old");
  C = std::move(B);
  EXPECT_TRUE(B.IsEmpty());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(B.Data(), nullptr);
  EXPECT_EQ(C.ToString(), "moved");
  // Through this reference C is assigned to itself; letting go of the old bytes before taking the
  // new ones would lose them.
  const TByteString& Same = C;
  C = Same;
  EXPECT_EQ(C.ToString(), "moved");
  // B now reads from the storage that C holds, so the move below must keep that storage alive
  // while C gives up its old value.
  B = C.Slice(1, 2);
  C = std::move(B);
  EXPECT_EQ(C.ToString(), "ov");
}

// Bytes held by a shared owner report when the last string that reads them is gone.
struct TWatchedBytes {
  std::shared_ptr<std::atomic<int>> Frees = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<const uint8_t> Owner;
  explicit TWatchedBytes(std::string_view Text) {
    uint8_t* P = new uint8_t[Text.size()];
    std::memcpy(P, Text.data(), Text.size());
    // The deleter holds its own reference to the counter and doesn't point at the struct, so it
    // can still count when the bytes outlive the struct.
    auto Counter = Frees;
    Owner = std::shared_ptr<const uint8_t>(P, [Counter](const uint8_t* Q) {
      delete[] Q;
      ++*Counter;
    });
  }
};

TEST_F(kvByteStringTest, SlicesOutliveTheirSource) {
  TByteString Kept, KeptOfAdopted, KeptOfShared;
  TWatchedBytes Watched("shared bytes");
  {
    const TByteString Source = BS("a=b");
    Kept = Source.Slice(2, 1);
    EXPECT_EQ(Kept.Data(), Source.Data() + 2);  // in place, not a copy
    // The adopted string is a temporary that dies with this statement; the slice of its slice must
    // hold the storage by itself, and its count of 5 is clipped to "y".
    KeptOfAdopted = TByteString::Adopt(std::vector<uint8_t>{'x', 'y', 'z'}).Slice(1, 1).Slice(0, 5);
    // Moving Owner out leaves the strings as the sole holders. Otherwise Watched would keep a
    // reference and the count could not reach 1 below.
    const TByteString Shared = TByteString::Share(std::move(Watched.Owner), 12);
    KeptOfShared = Shared.Slice(7, 5);
    EXPECT_EQ(Watched.Frees->load(), 0);
  }
  EXPECT_EQ(Kept.ToString(), "b");
  EXPECT_EQ(KeptOfAdopted.ToString(), "y");
  EXPECT_EQ(KeptOfShared.ToString(), "bytes");
  EXPECT_EQ(Watched.Frees->load(), 0);
  KeptOfShared = TByteString();
  EXPECT_EQ(Watched.Frees->load(), 1);
}

TEST_F(kvByteStringTest, CopiesMadeAndDroppedOnSeveralThreadsAtOnce) {
  TWatchedBytes Watched("0123456789");
  TByteString Source = TByteString::Share(std::move(Watched.Owner), 10);
  const TByteString Inline = BS("inline bytes");
  constexpr int Threads = 4;
  constexpr int Rounds = 2000;
  std::atomic<int> Wrong{0};
  std::vector<std::thread> Pool;
  for (int T = 0; T < Threads; ++T) {
    // Each thread gets its own copy, and the last of them to drop it frees the bytes.
    Pool.emplace_back([&Wrong, &Inline, T, Mine = Source]() mutable {
      std::vector<TByteString> Held;
      for (int R = 0; R < Rounds; ++R) {
        Held.push_back(R % 2 ? Mine : Mine.Slice(T, 3));
        Held.push_back(Inline.Slice(R % 7, 2));
        // Two strings are added per round, so the list reaches 18, drops its oldest 8 and goes on
        // from 10. References are thus released all the while other threads take new ones, and
        // front() always has an element.
        if (Held.size() > 16) Held.erase(Held.begin(), Held.begin() + 8);
        if (Held.front().IsEmpty() || Held.front().ByteAt(0) == 0) ++Wrong;
      }
      if (Mine.ToString() != "0123456789") ++Wrong;
      Mine = TByteString();
    });
  }
  // Dropped before the joins, so the final release falls to whichever holder finishes last, on any
  // thread.
  Source = TByteString();
  for (std::thread& T : Pool) T.join();
  EXPECT_EQ(Wrong.load(), 0);
  // Zero would mean a leaked reference, and more than one a double free.
  EXPECT_EQ(Watched.Frees->load(), 1);
  EXPECT_EQ(Inline.ToString(), "inline bytes");
}

// A text that is a prefix of the other gives -1 or 1, while a mismatch gives the difference of the
// two code points, such as 'a' - 'A' = 32.
TEST_F(kvByteStringTest, ComparisonResults) {
  EXPECT_EQ(BS("abc").CompareText(u"ABCD"), -1);
  EXPECT_EQ(BS("abc").CompareText(u"ABC"), 0);
  EXPECT_EQ(BS("abcd").CompareText(u"ABC"), 1);
  EXPECT_EQ(BS("abc").CompareStr(u"ABC"), 'a' - 'A');
  // Bytes 1 to 3 of the first text are "aBc"; the UTF-16 start of 2 counts from one and picks
  // "ABC".
  EXPECT_EQ(BS("xaBcx").CompareTextAt(1, 3, u"-ABC-", 2, 3), 0);
  EXPECT_EQ(BS("xaBcx").CompareStrAt(1, 3, u"-aBc-", 2, 3), 0);
  EXPECT_EQ(BS("abc").CompareTextWith(BS("xABCx"), 1, 3), 0);
  EXPECT_EQ(BS("\xFF").CompareStr(u"a"), -1 - 'a');  // invalid UTF-8 counts as -1
  EXPECT_EQ(BS("Key").Hash(), BS("Key").Hash(0, 3));
  EXPECT_NE(BS("Key").Hash(), BS("key").Hash());
}

TEST_F(kvByteStringTest, DecodeUtf8Char) {
  // Pos is both input and output: a failed decode also moves it on where it consumed bytes. The
  // two three-byte sequences ED A0 BD and ED B8 80 are the surrogates D83D and DE00, which join to
  // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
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
  // Five digits from index 2 would end at index 6, past the last index 5, so the result is the
  // needed length made negative.
  EXPECT_EQ(IntToBuf(12345, Buf, 5, 2, 6), -5);
}

}  // namespace bytestring_test
}  // namespace app
