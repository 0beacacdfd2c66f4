// Text scanners: encoding from the byte-order mark, cursor movement across the window, text
// extraction and the decoding error texts.
#include "foundation/kvTextScanner2.h"

#include <gtest/gtest.h>

#include "foundation/kvStream.h"
#include "foundation/kxStringUtils.h"

namespace app {
namespace scanner_test {

// Turns byte strings into scanners and checks which class is chosen, how the cursor moves and what
// text or error comes out. Scan runs the initialisation before it uses the hook, then hands over a
// stream of the bytes. Positions and counts are in bytes and include the byte-order mark, so text
// starts at 3 after a UTF-8 mark and at 2 after a UTF-16 one.
RefPtr<TTextScanner> Scan(const std::string& Bytes) {
  Initialize_kvTextScanner2();
  RefPtr<TStream> S = New<TStringStream>(Bytes);
  return CreateTextScannerHook(S, true);
}

TEST(TextScanner, EncodingFromMark) {
  // The explicit lengths keep the zero bytes in the strings. The UTF-8 literal is split because
  // "abc" would otherwise be read as part of the hex escape. A lone FF is no mark, and a UTF-16
  // unit of 128 or more shows as FF.
  const struct {
    std::string Bytes;
    const char16_t* Class;
    int64_t Start;
    char First;
  } Cases[] = {
      {"\xEF\xBB\xBF" "abc", u"TUTF8Scanner", 3, 'a'},
      {"\xFF", u"TAnsiScanner", 0, '\xFF'},
      {std::string("\xFF\xFE" "a\0b\0", 6), u"TUTF16Scanner", 2, 'a'},
      {std::string("\xFE\xFF\0a\0b", 6), u"TUTF16Scanner", 2, 'a'},
      {std::string("\xFF\xFE\xE9\0", 4), u"TUTF16Scanner", 2, '\xFF'},
      {"plain", u"TAnsiScanner", 0, 'p'},
  };
  for (const auto& C : Cases) {
    RefPtr<TTextScanner> T = Scan(C.Bytes);
    EXPECT_EQ(T->ClassName(), C.Class);
    EXPECT_EQ(T->DataStart, C.Start);
    EXPECT_EQ(T->GetPosition(), C.Start);
    EXPECT_EQ(T->CurrentChar(), C.First);
  }
  RefPtr<TTextScanner> T = Scan(std::string("\xFE\xFF\0a\0b", 6));
  std::u16string S;
  EXPECT_TRUE(T->GetText(2, 4, S));
  EXPECT_EQ(S, u"ab");
}

TEST(TextScanner, DecodingErrors) {
  const struct {
    std::string Bytes;
    int64_t Pos;
    int32_t Count;
    const char16_t* Error;
  } Cases[] = {
      {std::string("\xFF\xFE" "a\0b\0", 6), 2, 3, u"TUTF16Scanner.GetText: Invalid Text Conversion Len"},
      {"\xEF\xBB\xBF\xE2\x82", 3, 2, u"TUTF8Scanner.GetText: Not Enought Data for Text Conversion"},
      {"\xEF\xBB\xBF\xC3\x28", 3, 2, u"TUTF8Scanner.GetText: Invalid Input Data Char"},
  };
  // The inputs fail in turn because 3 bytes are not whole UTF-16 units, E2 opens a three-byte
  // sequence that has only two, and 28 cannot follow C3.
  for (const auto& C : Cases) {
    RefPtr<TTextScanner> T = Scan(C.Bytes);
    std::u16string S;
    EXPECT_FALSE(T->GetText(C.Pos, C.Count, S));
    EXPECT_TRUE(T->HasError);
    EXPECT_EQ(T->ErrorText, C.Error);
    // Reset clears the flag but keeps the last error text.
    T->Reset();
    EXPECT_FALSE(T->HasError);
    EXPECT_EQ(T->ErrorText, C.Error);
  }
  RefPtr<TTextScanner> T = Scan("\xEF\xBB\xBF" "caf\xC3\xA9!");
  std::u16string S;
  EXPECT_TRUE(T->GetText(3, 5, S));
  EXPECT_EQ(S, u"caf\u00E9");
  std::string U;
  EXPECT_TRUE(T->GetTextUtf8(3, 5, U));
  EXPECT_EQ(U, "caf\xC3\xA9");
  // Only 6 bytes follow position 3, so the answer is false, yet U still receives them.
  EXPECT_FALSE(T->GetTextUtf8(3, 50, U));
  EXPECT_EQ(U, "caf\xC3\xA9!");
}

TEST(TextScanner, CursorAcrossTheWindow) {
  // The delimiter lies beyond the first 32 KB window.
  std::string Text(40000, 'a');
  Text += ";tail";
  RefPtr<TTextScanner> T = Scan(Text);
  EXPECT_TRUE(T->SkipTo(CharSet::Of(";")));
  EXPECT_EQ(T->GetPosition(), 40000);
  EXPECT_EQ(T->CurrentChar(), ';');
  EXPECT_TRUE(T->Skip(1));
  // The run of letters reaches the end of the text, which is answered with false.
  EXPECT_TRUE(T->SkipWhile(CharSet::Range('a', 'z')) == false);
  EXPECT_TRUE(T->AtEnd);
  EXPECT_EQ(T->CurrentChar(), '\0');
  // A set that is not in the text runs to the end.
  T->Reset();
  EXPECT_FALSE(T->SkipTo(CharSet::Of("#")));
  EXPECT_TRUE(T->AtEnd);
  // Skipping past the end leaves the position unchanged.
  T->SetPosition(10);
  // The text has 40005 bytes, so 10 + 50000 is too far, while 10 + 39990 lands on the delimiter.
  EXPECT_FALSE(T->Skip(50000));
  EXPECT_EQ(T->GetPosition(), 10);
  EXPECT_TRUE(T->Skip(39990));
  EXPECT_EQ(T->CurrentChar(), ';');
  std::u16string S;
  EXPECT_TRUE(T->GetText(39998, 4, S));
  EXPECT_EQ(S, u"aa;t");
  // UTF-16 units: only those below 128 can be in a set.
  std::string W("\xFE\xFF", 2);
  // The high byte goes first, to match the FE FF mark.
  for (char16_t C : std::u16string(u"x\u00E9y;")) {
    W.push_back(char(C >> 8));
    W.push_back(char(C & 255));
  }
  RefPtr<TTextScanner> T16 = Scan(W);
  EXPECT_TRUE(T16->SkipWhile(CharSet::Of("x")));
  EXPECT_EQ(T16->CurrentChar(), '\xFF');
  EXPECT_TRUE(T16->SkipTo(CharSet::Of(";")));
  // The mark and three units of two bytes each come before the semicolon: 2 + 3 * 2 = 8.
  EXPECT_EQ(T16->GetPosition(), 8);
}

}  // namespace scanner_test
}  // namespace app
