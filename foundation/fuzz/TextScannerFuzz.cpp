// Text scanners over outside text (style sheets, skins, effect libraries read token by token):
// ANSI, UTF-8 and UTF-16 in either byte order, chosen from the byte-order mark. A tokenizer's
// walk over any input keeps moving forward, ends, and extracts every token it passes.
#include <string>

#include "foundation/Foundation.h"
#include "foundation/kvStream.h"
#include "foundation/kvTextScanner2.h"
#include "foundation/kvUTF8.h"
#include "testsupport/fuzzing/FuzzTarget.h"

namespace app::fuzz {
namespace {

constexpr CharSet Blanks = CharSet::Of(" \t\r\n");
constexpr CharSet Delimiters = CharSet::Of(" \t\r\n;,=[]{}()\"");

TBytes Utf16(std::u16string_view S, bool BigEndian) {
  TBytes B = BigEndian ? TBytes{0xFE, 0xFF} : TBytes{0xFF, 0xFE};
  for (const char16_t C : S) {
    const uint8_t Lo = static_cast<uint8_t>(C), Hi = static_cast<uint8_t>(C >> 8);
    B.push_back(BigEndian ? Hi : Lo);
    B.push_back(BigEndian ? Lo : Hi);
  }
  return B;
}

}  // namespace

void SetUp() { Initialize_foundation(); }

std::vector<TSeed> Seeds() {
  const std::u16string Sheet = u"[Button]\r\nFace = \"caf\u00E9\", 12; colour=(255, 0, 0)\r\n{ \U0001F600 }\r\n";
  TBytes Long = BytesOf(std::string(33000, 'a') + ";tail =x");  // across the 32 KB window
  return {
      {"ansi.txt", BytesOf("[Button]\r\nFace = \"caf\xE9\", 12; colour=(255, 0, 0)\r\n")},
      {"utf8.txt", BytesOf("\xEF\xBB\xBF" + UnicodeToUtf8(Sheet))},
      {"utf16le.txt", Utf16(Sheet, false)},
      {"utf16be.txt", Utf16(Sheet, true)},
      {"window.txt", Long},
  };
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  RefPtr<TStream> S = New<TStringStream>(std::string(reinterpret_cast<const char*>(Data), Size));
  RefPtr<TTextScanner> T = CreateTextScanner(S.Get(), false);
  const int64_t End = static_cast<int64_t>(Size);
  int64_t Last = -1;
  for (;;) {
    T->SkipWhile(Blanks);
    const int64_t Start = T->GetPosition();
    Check(Start >= T->DataStart && Start <= End, "the scanner left the text");
    if (T->AtEnd || T->CurrentChar() == '\0') break;
    Check(Start > Last, "the tokenizer stopped moving");
    Last = Start;
    T->SkipTo(Delimiters);
    int64_t Stop = T->GetPosition();
    if (Stop == Start) {  // a delimiter token
      T->Skip(1);
      Stop = T->GetPosition();
      if (Stop == Start) break;  // a character the scanner cannot step over ends the walk
    }
    Check(Stop > Start && Stop <= End, "a token ends outside the text");
    std::u16string Token;
    std::string Token8;
    T->GetText(Start, static_cast<int32_t>(Stop - Start), Token);
    T->GetTextUtf8(Start, static_cast<int32_t>(Stop - Start), Token8);
    T->SetPosition(Stop);
  }
  // Text anywhere, whole and past the end, after a reset.
  T->Reset();
  std::u16string All;
  T->GetText(T->DataStart, static_cast<int32_t>(End - T->DataStart), All);
  T->GetText(End / 2, static_cast<int32_t>(End), All);
  T->Skip(static_cast<int32_t>(End));
}

}  // namespace app::fuzz
