// UTF-8 encoder and the strict and tolerant decoders: byte forms, clipping, buffer limits and
// malformed input.
#include "foundation/kvUTF8.h"
#include "foundation/kvUnicodeConverter.h"
#include "foundation/kxExceptions.h"

#include <gtest/gtest.h>

namespace app {
namespace utf8_test {

std::string Bytes(std::initializer_list<int> L) {
  std::string S;
  for (int B : L) S.push_back(static_cast<char>(B));
  return S;
}
const uint8_t* U8(const std::string& S) { return reinterpret_cast<const uint8_t*>(S.data()); }

// The message of the assertion failure raised by F, empty when nothing was raised.
template <class F>
std::string AssertText(F Fn) {
  try {
    Fn();
  } catch (const EAssertionFailed& E) {
    return E.what();
  }
  return {};
}

TEST(kvUTF8Test, EncodesEachUnitByItself) {
  const struct {
    std::u16string S;
    std::string Utf8;
  } Cases[] = {
      {u"abc", "abc"},
      {u"\u00E9", Bytes({0xC3, 0xA9})},
      {u"\u20AC", Bytes({0xE2, 0x82, 0xAC})},
      {u"\xD83D\xDE00", Bytes({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80})},
      {u"", ""},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(UnicodeToUtf8(C.S), C.Utf8);
    EXPECT_EQ(Utf8LengthOfUnicode(C.S, 1, 100), static_cast<int32_t>(C.Utf8.size()));
  }
  // Ranges clip: Start below 1 counts as 1, Count is cut, nothing left is empty.
  EXPECT_EQ(UnicodeToUtf8Range(u"abc", 0, 2), "ab");
  EXPECT_EQ(UnicodeToUtf8Range(u"abc", 2, 100), "bc");
  EXPECT_EQ(UnicodeToUtf8Range(u"abc", 4, 1), "");
  EXPECT_EQ(UnicodeToUtf8Range(u"abc", 1, 0), "");
  std::vector<uint8_t> V{1, 2};
  UnicodeToUtf8Bytes(V, u"x\u00E9", 1, 2);
  EXPECT_EQ(V, (std::vector<uint8_t>{'x', 0xC3, 0xA9}));
}

TEST(kvUTF8Test, BufferEncodingStopsBeforeACharacterThatDoesNotFit) {
  uint8_t Buf[8] = {};
  int32_t Pos = 5;  // two bytes of room left below MaxPos 7
  EXPECT_EQ(UnicodeToUtf8Buf(u"a\u20AC", 1, 2, Buf, 7, Pos, 7), 1);
  EXPECT_EQ(Pos, 6);
  Pos = 0;
  EXPECT_EQ(UnicodeToUtf8Buf(u"\u20AC\u20AC\u20AC", 1, 3, Buf, 7, Pos, 100), 2);  // BufHigh limits
  EXPECT_EQ(Pos, 6);
  Pos = 0;
  EXPECT_EQ(UnicodeToUtf8Buf(u"a", 0, 1, Buf, 7, Pos, 8), 0);
  Pos = -1;
  EXPECT_EQ(UnicodeToUtf8Buf(u"a", 1, 1, Buf, 7, Pos, 8), 0);
}

TEST(kvUTF8Test, CodePointToUtf16) {
  char16_t Hi = 0, Lo = 0;
  EXPECT_FALSE(CodePointToUtf16(0x20AC, Hi, Lo));
  EXPECT_EQ(Hi, 0x20AC);
  EXPECT_TRUE(CodePointToUtf16(0x1F600, Hi, Lo));
  EXPECT_EQ(Hi, 0xD83D);
  EXPECT_EQ(Lo, 0xDE00);
  EXPECT_TRUE(CodePointToUtf16(0x10FFFF, Hi, Lo));
  EXPECT_EQ(AssertText([&] { CodePointToUtf16(0x110000, Hi, Lo); }).rfind("Invalud Unicode Range (kvUTF8.cpp, line ", 0), 0u);
  SplitSurrogates(0x10400, Hi, Lo);
  EXPECT_EQ(Hi, 0xD801);
  EXPECT_EQ(Lo, 0xDC00);
  EXPECT_EQ(AssertText([&] { SplitSurrogates(0xFFFF, Hi, Lo); }).rfind("Illegal char range for surrogates (kvUnicodeConverter.cpp, line ", 0), 0u);
}

// Every decoder over the same inputs: the strict one (result or assertion text), the
// non-raising one and the tolerant one (units converted before it stopped, and its answer).
TEST(kvUTF8Test, DecodersAgreeOnWellFormedAndMalformedInput) {
  const struct {
    std::string In;
    std::u16string Out;     // strict result, or what the tolerant decoder converts
    const char* Strict;     // assertion text of the strict decoder, null when it decodes
    int32_t Scan;           // ScanUtf8 verdict
    bool Tolerant;          // ConvertUtf8ToUnicode's answer
  } Cases[] = {
      {"plain", u"plain", nullptr, us_Ascii, true},
      {Bytes({0xF0, 0x9F, 0x98, 0x80}), u"\xD83D\xDE00", nullptr, us_Valid, true},
      {Bytes({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}), u"\xD83D\xDE00", nullptr, us_Valid, true},
      {Bytes({0xC0, 0x80}), std::u16string(1, u'\0'), nullptr, us_Valid, true},
      {Bytes({'a', 0x80}), u"a", "Invalid UTF8 Char", us_Invalid, false},
      {Bytes({'a', 0xF8}), u"a", "Invalid UTF8 Char", us_Invalid, false},
      {Bytes({'a', 0xF4, 0x90, 0x80, 0x80}), u"a", "Invalid UTF8 Char", us_Invalid, false},
      {Bytes({'a', 0xC3, 0x41}), u"a", "Invalid UTF8 Char", us_Invalid, false},
      {Bytes({'a', 0xE2, 0x82}), u"a", "Not Enought UTF8 Data", us_Truncated, true},
      {"", u"", nullptr, us_Empty, true},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.In);
    const int32_t High = static_cast<int32_t>(C.In.size()) - 1;
    int32_t Pos = 0, Units = 0;
    EXPECT_EQ(ScanUtf8(U8(C.In), High, Pos, Units, High + 1), C.Scan);
    std::u16string S = u"old";
    if (C.Strict) {
      const std::string Msg = AssertText([&] { Utf8ToUnicode(S, C.In); });
      EXPECT_EQ(Msg.rfind(std::string(C.Strict) + " (kvUTF8.cpp, line ", 0), 0u) << Msg;
      EXPECT_EQ(AssertText([&] { Utf8BytesToUnicode(S, U8(C.In), High, 0, 100); }).rfind(C.Strict, 0), 0u);
      S = u"old";
      EXPECT_FALSE(TryUtf8BytesToUnicode(U8(C.In), High, 0, 100, S));
      EXPECT_EQ(S, u"");
    } else {
      Utf8ToUnicode(S, C.In);
      EXPECT_EQ(S, C.Out);
      EXPECT_TRUE(TryUtf8BytesToUnicode(U8(C.In), High, 0, 100, S));
      EXPECT_EQ(S, C.Out);
    }
    Pos = 0;
    EXPECT_EQ(ConvertUtf8ToUnicode(U8(C.In), High, Pos, High + 1, S), C.Tolerant);
    EXPECT_EQ(S, C.Out);
  }
}

TEST(kvUTF8Test, StrictRangesClip) {
  std::u16string S = u"x";
  Utf8ToUnicodeRange(S, "abcd", 0, 2);
  EXPECT_EQ(S, u"ab");
  Utf8ToUnicodeRange(S, "abcd", 3, 100);
  EXPECT_EQ(S, u"cd");
  Utf8ToUnicodeRange(S, "abcd", 5, 1);
  EXPECT_EQ(S, u"");
  Utf8ToUnicodeRange(S, "abcd", 1, -1);
  EXPECT_EQ(S, u"");
  // The range decides: the cut sequence outside it does not matter.
  const std::string T = "a" + Bytes({0xE2, 0x82});
  Utf8BytesToUnicode(S, U8(T), 2, 0, 1);
  EXPECT_EQ(S, u"a");
  EXPECT_TRUE(TryUtf8BytesToUnicode(nullptr, -1, 0, 5, S));
  EXPECT_EQ(S, u"");
}

TEST(kvUTF8Test, TolerantCountStopsAtCutSequenceAndBadLead) {
  const std::string T = "ab" + Bytes({0xE2, 0x82});
  int32_t Pos = 0, Units = 0;
  EXPECT_TRUE(CountUtf8Units(U8(T), 3, Pos, 4, Units));
  EXPECT_EQ(Pos, 2);
  EXPECT_EQ(Units, 2);
  const std::string U = Bytes({0xF0, 0x9F, 0x98, 0x80, 0xBF, 'z'});
  Pos = 0;
  EXPECT_FALSE(CountUtf8Units(U8(U), 5, Pos, 6, Units));
  EXPECT_EQ(Pos, 4);
  EXPECT_EQ(Units, 2);
  std::u16string S;
  Pos = 0;
  EXPECT_FALSE(ConvertUtf8ToUnicode(U8(U), 5, Pos, 6, S));
  EXPECT_EQ(S, u"\xD83D\xDE00");
  EXPECT_EQ(Pos, 4);
  // End beyond the data is cut to it.
  Pos = 0;
  EXPECT_TRUE(ConvertUtf8ToUnicode(U8(T), 3, Pos, 1000, S));
  EXPECT_EQ(S, u"ab");
}

}  // namespace utf8_test
}  // namespace app
