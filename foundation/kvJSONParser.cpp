// The relaxed JSON reader; see kvJSONParser.h.
#include "foundation/kvJSONParser.h"

#include "foundation/kvUTF8.h"

namespace app {

namespace {

constexpr bool IsDigit(uint8_t B) { return B >= '0' && B <= '9'; }
// Bytes from 128 up belong to multi-byte UTF-8 characters, so names in any script pass without
// being decoded.
constexpr bool IsIdentStart(uint8_t B) {
  return B == '$' || (B >= 'A' && B <= 'Z') || B == '_' || (B >= 'a' && B <= 'z') || B >= 128;
}
constexpr bool IsIdentByte(uint8_t B) { return IsIdentStart(B) || IsDigit(B); }

int32_t HexValue(uint8_t B) {
  if (IsDigit(B)) return B - '0';
  if (B >= 'A' && B <= 'F') return B - 'A' + 10;
  if (B >= 'a' && B <= 'f') return B - 'a' + 10;
  return 0;
}

// Q-quoted expected characters in the messages.
std::u16string Quoted(char16_t C) { return std::u16string(u"\"") + C + u"\""; }

// Only the text is folded to lower case, so Word must be given in lower case. The final test
// refuses longer identifiers: "nullable" matches all four letters of "null" but has Count 8.
bool SameIdent(const TByteString& T, int32_t Start, int32_t Count, const char* Word) {
  int32_t I = 0;
  for (; Word[I]; ++I) {
    if (I >= Count) return false;
    uint8_t B = T.ByteAt(Start + I);
    if (B >= 'A' && B <= 'Z') B = static_cast<uint8_t>(B + 32);
    if (B != static_cast<uint8_t>(Word[I])) return false;
  }
  return I == Count;
}

}  // namespace

// Returns false so that callers can report and leave in one statement. A later call overwrites the
// message, which is how a bad quoted member name ends up as "Wait Ident".
bool TJSONParser::Fail(std::u16string Message) {
  ErrorText = std::move(Message);
  return false;
}

void TJSONParser::SkipWhite() {
  while (Pos < EndPos && Text.ByteAt(Pos) <= 32) ++Pos;
}

// Chooses the form by the first byte and calls itself for members. Scalars are reported once read
// in full, containers at their opening and closing. On success Pos is just after the value.
bool TJSONParser::ParseValue(const TByteString& Name) {
  SkipWhite();
  if (Pos >= EndPos) return Fail(u"Wait for Value");
  const uint8_t B = Text.ByteAt(Pos);
  if (B == '"') {
    TByteString S;
    if (!ParseString(S)) return false;
    Builder->AddValue(Name, S, jk_String);
    return true;
  }
  if (B == '+' || B == '-' || B == '.' || IsDigit(B)) {
    TByteString S;
    bool IsFloat = false;
    if (!ParseNumber(S, IsFloat)) return false;
    Builder->AddValue(Name, S, IsFloat ? jk_Float : jk_Integer);
    return true;
  }
  if (B == '{' || B == '[') {
    const bool IsObj = B == '{';
    const uint8_t Closer = IsObj ? '}' : ']';
    // Tested before the container is opened: with the limit at 512, the 512th nested container is
    // accepted and the 513th fails.
    if (Depth >= MaxJSONDepth) return Fail(u"Nesting Too Deep");
    ++Depth;
    Builder->BeginContainer(Name, IsObj);
    ++Pos;
    for (;;) {
      SkipWhite();
      // Testing for the closer at the top of the loop accepts both an empty container and a
      // trailing comma: in "[1,]" the comma leads back here and the bracket ends the loop.
      if (Pos < EndPos && Text.ByteAt(Pos) == Closer) break;
      TByteString Member;
      if (IsObj) {
        if (Pos >= EndPos) return Fail(u"Wait for Ident or " + Quoted(Closer));
        if (Text.ByteAt(Pos) == '"') {
          if (!ParseString(Member)) return Fail(u"Wait Ident");
        } else {
          int32_t S = 0, N = 0;
          if (!ParseIdent(S, N)) return false;
          // Unquoted names are taken byte for byte; escapes work only in quoted ones.
          Text.Copy(Member, S, N, false);
        }
        SkipWhite();
        if (Pos >= EndPos || Text.ByteAt(Pos) != ':') return Fail(u"Wait for " + Quoted(u':'));
        ++Pos;
      } else if (Pos >= EndPos) {
        return Fail(u"Wait for Value or " + Quoted(Closer));
      }
      // For an array Member is still empty, so the builder adds the value without a name.
      if (!ParseValue(Member)) return false;
      SkipWhite();
      const std::u16string SepMessage = u"Wait for " + Quoted(u',') + u" or " + Quoted(Closer);
      if (Pos >= EndPos) return Fail(SepMessage);
      const uint8_t C = Text.ByteAt(Pos);
      if (C == Closer) break;
      if (C != ',') return Fail(SepMessage);
      ++Pos;
    }
    // Both exits from the loop leave Pos on the closer, which is stepped over here. Error returns
    // skip this, so a builder may be left with containers open.
    Builder->EndContainer();
    ++Pos;
    --Depth;
    return true;
  }
  // Whatever is left must be one of the three words; a byte that cannot start an identifier fails
  // in ParseIdent.
  int32_t S = 0, N = 0;
  if (!ParseIdent(S, N)) return false;
  if (SameIdent(Text, S, N, "null")) {
    Builder->AddValue(Name, TByteString(), jk_Null);
  } else if (SameIdent(Text, S, N, "true")) {
    Builder->AddValue(Name, TByteString::FromString("1"), jk_Bool);
  } else if (SameIdent(Text, S, N, "false")) {
    Builder->AddValue(Name, TByteString::FromString("0"), jk_Bool);
  } else {
    return Fail(u"Invaliv Value");
  }
  return true;
}

// Works in two passes: the first finds the closing quote and notes whether there are escapes, the
// second decodes them.
bool TJSONParser::ParseString(TByteString& Out) {
  Out = TByteString();
  SkipWhite();
  if (Pos >= EndPos || Text.ByteAt(Pos) != '"') return Fail(u"Wait for String");
  const int32_t Start = ++Pos;
  bool Escaped = false;
  for (;;) {
    if (Pos >= EndPos) return Fail(u"Unterminated String");
    const uint8_t B = Text.ByteAt(Pos);
    if (B == '"') break;
    if (B == '\\') {
      if (Pos + 1 >= EndPos) return Fail(u"Wait for Escaped Char");
      Escaped = true;
      // Skips the escaped byte along with the backslash, so an escaped quote does not end the
      // string.
      Pos += 2;
    } else {
      ++Pos;
    }
  }
  const int32_t End = Pos++;
  // Without escapes the bytes can be copied in one piece.
  if (!Escaped) {
    Text.Copy(Out, Start, End - Start, false);
    return true;
  }
  std::vector<uint8_t> R;
  R.reserve(static_cast<size_t>(End - Start));
  for (int32_t I = Start; I < End; ++I) {
    const uint8_t B = Text.ByteAt(I);
    if (B != '\\') {
      R.push_back(B);
      continue;
    }
    // Cannot run past End, because the first pass made sure that a byte follows each backslash
    // inside the string.
    const uint8_t E = Text.ByteAt(++I);
    switch (E) {
      case '0': R.push_back(0); break;
      case 'a': R.push_back(7); break;
      case 'b': R.push_back(8); break;
      case 'e': R.push_back(27); break;
      case 'f': R.push_back(12); break;
      case 'n': R.push_back(10); break;
      case 'r': R.push_back(13); break;
      case 't': R.push_back(9); break;
      case 'v': R.push_back(11); break;
      case 'u': {
        if (End - (I + 1) < 4) break;  // the backslash and the u are dropped
        uint32_t U = 0;
        for (int32_t K = 1; K <= 4; ++K) U = U * 16 + static_cast<uint32_t>(HexValue(Text.ByteAt(I + K)));
        // Stops on the last hex digit; the loop's own step then moves past it.
        I += 4;
        if (U < 0x80) {
          R.push_back(static_cast<uint8_t>(U));
        } else if (U < 0x800) {
          R.push_back(static_cast<uint8_t>(0xC0 | (U >> 6)));
          R.push_back(static_cast<uint8_t>(0x80 | (U & 0x3F)));
        } else {
          R.push_back(static_cast<uint8_t>(0xE0 | (U >> 12)));
          R.push_back(static_cast<uint8_t>(0x80 | ((U >> 6) & 0x3F)));
          R.push_back(static_cast<uint8_t>(0x80 | (U & 0x3F)));
        }
        break;
      }
      // Any other escaped byte stands for itself, which covers the quote, the backslash and the
      // slash.
      default: R.push_back(E); break;
    }
  }
  Out = TByteString::Adopt(std::move(R));
  return true;
}

bool TJSONParser::ParseNumber(TByteString& Out, bool& IsFloat) {
  Out = TByteString();
  IsFloat = false;
  SkipWhite();
  if (Pos >= EndPos) return Fail(u"Wait for Number");
  const int32_t Start = Pos;
  if (Text.ByteAt(Pos) == '+' || Text.ByteAt(Pos) == '-') ++Pos;
  // Counts digits on both sides of the point together, so ".5" and "5." are numbers but "." or a
  // lone sign is not.
  int32_t Digits = 0;
  while (Pos < EndPos && IsDigit(Text.ByteAt(Pos))) ++Pos, ++Digits;
  if (Pos < EndPos && Text.ByteAt(Pos) == '.') {
    IsFloat = true;
    ++Pos;
    while (Pos < EndPos && IsDigit(Text.ByteAt(Pos))) ++Pos, ++Digits;
  }
  if (Digits == 0) return Fail(u"Wait for Number");
  if (Pos < EndPos && (Text.ByteAt(Pos) == 'E' || Text.ByteAt(Pos) == 'e')) {
    // An exponent alone makes the number a float: "1e3" is jk_Float although it has no point.
    IsFloat = true;
    ++Pos;
    if (Pos < EndPos && (Text.ByteAt(Pos) == '+' || Text.ByteAt(Pos) == '-')) ++Pos;
    int32_t ExpDigits = 0;
    while (Pos < EndPos && IsDigit(Text.ByteAt(Pos))) ++Pos, ++ExpDigits;
    if (ExpDigits == 0) return Fail(u"Wait for Exponent");
  }
  // Out is the source spelling, sign included; conversion is left to the builder.
  Text.Copy(Out, Start, Pos - Start, false);
  return true;
}

bool TJSONParser::ParseIdent(int32_t& Start, int32_t& Count) {
  SkipWhite();
  Start = Pos;
  Count = 0;
  if (Pos >= EndPos || !IsIdentStart(Text.ByteAt(Pos))) return Fail(u"Wait for Ident");
  ++Pos;
  while (Pos < EndPos && IsIdentByte(Text.ByteAt(Pos))) ++Pos;
  Count = Pos - Start;
  return true;
}

RefPtr<TJSONItem> ParseJSON(const TByteString& Text, std::u16string* ErrorText) {
  if (ErrorText) ErrorText->clear();
  // Empty text gives null with no message, while text of blanks only fails with "Wait for Value".
  if (Text.IsEmpty()) return nullptr;
  RefPtr<TJSONBuilder> Builder = New<TJSONBuilder>();
  TJSONParser P;
  P.Text = Text;
  P.Pos = 0;
  P.EndPos = Text.Length();
  P.Builder = Builder;
  const bool Ok = P.ParseValue(TByteString());
  if (ErrorText) *ErrorText = P.ErrorText;
  RefPtr<TJSONItem> Root = std::move(Builder->Root);
  // After a failure this still points at an open container inside the tree, which is freed
  // together with Root.
  Builder->CurrentList = nullptr;
  if (!Ok) return nullptr;  // the partial tree goes with Root
  return Root;
}

RefPtr<TJSONItem> ParseJSON(std::u16string_view Text, std::u16string* ErrorText) {
  TByteString B;
  B.SetUnicode(Text);
  return ParseJSON(B, ErrorText);
}

}  // namespace app
