/*
 * Packs a text's parameters and lines into one colon-separated name and reads them back by field
 * position. The text is the last field, so its own colons do no harm. Markup is a separate layer:
 * the name functions neither add nor remove it, so a caller runs DecodeTextMarkup on a name before
 * decoding the fields. TextResNameToVectorName works on the name as it stands and keeps the markup
 * for the later decoding.
 */
#include "textobjects/kvTextParamsCodec.h"

#include <cmath>
#include <vector>

#include "foundation/BaseUtils.h"
#include "foundation/Lang.h"
#include "foundation/kvByteString.h"
#include "foundation/kvStringUtils.h"
#include "foundation/kxStringUtils.h"

namespace app {

const TTextParams DefaultTextParams{};

namespace {

// Must agree with the fields EncodeTextResName writes, the cases in DecodeTextResName and the
// indexes in TextResNameToVectorName.
constexpr int32_t TextFieldCount = 10;
constexpr int32_t VectorFieldCount = 3;

// The colon-separated fields of a name from the 1-based Start; the last wanted field runs to
// the end of the name, colons included. A name that ends before a field gives fewer fields.
std::vector<std::u16string> SplitFields(const std::u16string& Name, int32_t Start, int32_t Wanted) {
  std::vector<std::u16string> Fields;
  const std::u16string S = Name + u":";  // every field now ends with a colon
  int32_t P = Start;
  while (P <= Length(S) && Length(Fields) < Wanted) {
    // Taken from Name rather than S, to leave out the added colon. With three fields wanted,
    // "a:b:c:d" gives "a", "b" and "c:d"; "a:b:" gives an empty third field, and "a:b" gives two
    // fields.
    if (Length(Fields) == Wanted - 1) {
      Fields.push_back(SubStr1(Name, P, Length(Name) - P + 1));
      break;
    }
    int32_t Colon = P;
    while (S[size_t(Colon - 1)] != u':') ++Colon;
    Fields.push_back(SubStr1(S, P, Colon - P));
    P = Colon + 1;
  }
  return Fields;
}

// A number beyond the range of a double (an infinite result) is no number either.
double FieldToFloat(const std::u16string& Field, double Default) {
  const double V = TByteString::FromUnicode(Field).ToFloatDef(Default);
  return std::isfinite(V) ? V : Default;
}

// A character counts as upper case when lowering changes it, so digits, spaces and punctuation end
// a run.
bool IsUpperRun(char16_t C) {
  const std::u16string One(1, C);
  return LowerCase(One) != One;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Helpers

std::u16string QuoteLines(TStringList* Lines) {
  // A null list, an empty one and a single empty line all give a bare pair of quotes, which
  // TextToLines reads back as no lines.
  std::u16string R = u"\"";
  const int32_t N = Lines ? Lines->Count() : 0;
  for (int32_t I = 0; I < N; ++I) {
    if (I > 0) R += u"\r\n";
    R += Lines->Get(I);
  }
  return R + u"\"";
}

std::u16string FontStyleToText(uint8_t Style) {
  // In the order of the style bits from bit 0: a Style of 5 gives "Bold,Underline". Higher bits
  // are dropped.
  static constexpr const char16_t* Words[] = {u"Bold", u"Italic", u"Underline", u"StrikeOut"};
  std::u16string R;
  for (int32_t Bit = 0; Bit < 4; ++Bit) {
    if ((Style & (1u << Bit)) == 0) continue;
    if (!R.empty()) R += u",";
    R += Words[Bit];
  }
  return R;
}

uint8_t TextToFontStyle(const std::u16string& Text) {
  uint8_t Style = 0;
  int32_t P = 1;
  while (P <= Length(Text) + 1) {
    int32_t Comma = P;
    while (Comma <= Length(Text) && Text[size_t(Comma - 1)] != u',') ++Comma;
    const std::u16string Item = SubStr1(Text, P, Comma - P);
    // Words must match exactly, case and spaces included; an unknown or empty item sets no bit.
    if (Item == u"Bold") Style |= fs_Bold;
    else if (Item == u"Italic") Style |= fs_Italic;
    else if (Item == u"Underline") Style |= fs_Underline;
    else if (Item == u"StrikeOut") Style |= fs_StrikeOut;
    P = Comma + 1;
  }
  return Style;
}

std::u16string BoolToResText(bool B) { return B ? u"1" : u"0"; }
bool ResTextToBool(const std::u16string& Text) { return Text == u"1"; }

void TextToLines(const std::u16string& Text, IStrings* Lines) {
  std::u16string T = Text;
  // Each outer quote is removed on its own, so a text lacking one of them still reads. Quotes
  // inside stay, and a lone quote character is kept as text.
  if (Length(T) >= 2) {
    if (T.front() == u'"') T.erase(0, 1);
    if (!T.empty() && T.back() == u'"') T.pop_back();
  }
  if (T.empty()) return;
  int32_t LineStart = 1;
  int32_t I = 1;
  while (I <= Length(T)) {
    const char16_t C = T[size_t(I - 1)];
    if (C != u'\r' && C != u'\n') {
      ++I;
      continue;
    }
    Lines->Add(SubStr1(T, LineStart, I - LineStart));
    // A pair of two different break characters is one break.
    const char16_t Next = I < Length(T) ? T[size_t(I)] : u'\0';
    // "A\r\nB" breaks once and gives two lines; "A\n\nB" breaks twice, with an empty line between.
    I += (Next == u'\r' || Next == u'\n') && Next != C ? 2 : 1;
    LineStart = I;
  }
  // Runs after a final break too: "A\r\n" gives "A" and an empty line, so QuoteLines' empty last
  // line survives the way back.
  Lines->Add(SubStr1(T, LineStart, Length(T) - LineStart + 1));
}

// ---------------------------------------------------------------------------------------------
// Markup

std::u16string EncodeLineMarkup(const std::u16string& Line) {
  // Wraps each run of capitals in angle brackets and doubles literal brackets: "New YORK" becomes
  // "<N>ew <YORK>". An open run is closed before a literal bracket, because the decoder ends a run
  // at the first closing one: "A>b" becomes "<A>>>b".
  std::u16string R;
  bool InRun = false;
  for (const char16_t C : Line) {
    if (C == u'<') {
      R += InRun ? u"><<" : u"<<";
      InRun = false;
    } else if (C == u'>') {
      R += InRun ? u">>>" : u">>";
      InRun = false;
    } else if (IsUpperRun(C)) {
      if (!InRun) R += u'<';
      R += C;
      InRun = true;
    } else {
      if (InRun) R += u'>';
      R += C;
      InRun = false;
    }
  }
  if (InRun) R += u'>';
  return R;
}

RefPtr<TStringList> EncodeTextMarkup(TStringList* Lines) {
  // A null list gives an empty one, not null; the caller's lines are left unchanged.
  RefPtr<TStringList> R = New<TStringList>();
  const int32_t N = Lines ? Lines->Count() : 0;
  for (int32_t I = 0; I < N; ++I) R->Add(EncodeLineMarkup(Lines->Get(I)));
  return R;
}

std::u16string DecodeTextMarkup(const std::u16string& S) {
  std::u16string R;
  const int32_t N = Length(S);
  int32_t I = 1;
  while (I <= N) {
    const char16_t C = S[size_t(I - 1)];
    if (C == u'<' && I < N) {
      if (S[size_t(I)] == u'<') {
        R += u'<';
        I += 2;
        continue;
      }
      // The run is copied without its brackets. If no closing bracket follows, Close ends one past
      // the text and the rest of S is taken.
      int32_t Close = I + 1;
      while (Close <= N && S[size_t(Close - 1)] != u'>') ++Close;
      R += SubStr1(S, I + 1, Close - I - 1);
      I = Close + 1;
    } else if (C == u'>' && I < N && S[size_t(I)] == u'>') {
      R += u'>';
      I += 2;
    } else {
      // Also reached by a single closing bracket and by an opening one at the very end, which are
      // kept as they are.
      R += C;
      ++I;
    }
  }
  return R;
}

// ---------------------------------------------------------------------------------------------
// Names

void EncodeTextResName(std::u16string& Name, TStringList* Lines, const TTextParams& Params, bool PerGlyph) {
  Name = TextResPrefix;
  Name += Params.FontName + u":";
  Name += FloatToTrimmedStr(Params.Scale, 6) + u":";
  Name += FloatToTrimmedStr(Params.OffsetX, 6) + u":";
  Name += FloatToTrimmedStr(Params.OffsetY, 6) + u":";
  Name += FontStyleToText(Params.FontStyle) + u":";
  Name += IntToStr(int32_t(Params.TextAlign)) + u":";
  Name += FloatToTrimmedStr(Params.HeightRatio, 6) + u":";
  Name += FloatToTrimmedStr(double(Params.LineSpacing), 2) + u":";
  Name += BoolToResText(PerGlyph) + u":";
  Name += QuoteLines(Lines);
}

void DecodeTextResName(const std::u16string& Name, TStringList* Lines, TTextParams& Params, bool& PerGlyph) {
  // The prefix is not examined: the first six characters are skipped whatever they are.
  const std::vector<std::u16string> F = SplitFields(Name, Length(std::u16string(TextResPrefix)) + 1, TextFieldCount);
  // A short name leaves the remaining parameters and PerGlyph as the caller set them, so the
  // caller fills in defaults first. A number that is there but cannot be read gets its default
  // here.
  for (int32_t I = 0; I < Length(F); ++I) {
    const std::u16string& V = F[size_t(I)];
    switch (I + 1) {
      case 1: Params.FontName = V; break;
      case 2: Params.Scale = FieldToFloat(V, DefaultTextParams.Scale); break;
      case 3: Params.OffsetX = float(FieldToFloat(V, DefaultTextParams.OffsetX)); break;
      case 4: Params.OffsetY = float(FieldToFloat(V, DefaultTextParams.OffsetY)); break;
      case 5: Params.FontStyle = TextToFontStyle(V); break;
      // Keeps the low byte: 258 becomes 2 and -1 becomes 255.
      case 6: Params.TextAlign = uint8_t(uint32_t(StrToIntDef(V, DefaultTextParams.TextAlign)) & 0xFFu); break;
      case 7: Params.HeightRatio = FieldToFloat(V, 1.0); break;
      case 8: Params.LineSpacing = StrToIntDef(V, DefaultTextParams.LineSpacing); break;
      case 9: PerGlyph = ResTextToBool(V); break;
      // Lines are added to what the list already holds.
      case 10: TextToLines(V, Lines); break;
    }
  }
}

std::u16string TextResNameToVectorName(const std::u16string& Name) {
  std::vector<std::u16string> F = SplitFields(Name, Length(std::u16string(TextResPrefix)) + 1, TextFieldCount);
  // Fills up a short name with empty fields, so that the indexes below exist.
  F.resize(TextFieldCount);
  // Font name, style and text alone make the vector name. Texts that differ just in scale, offset,
  // alignment or spacing therefore share one vector text.
  return VectorTextResPrefix + F[0] + u":" + F[4] + u":" + F[9];
}

void DecodeVectorTextName(const std::u16string& Name, TStringList* Lines, TFontParams& Font) {
  const std::vector<std::u16string> F = SplitFields(Name, Length(std::u16string(VectorTextResPrefix)) + 1, VectorFieldCount);
  // A field the name lacks leaves Font's value untouched, so Font must come in with usable
  // defaults.
  if (F.size() > 0) Font.Name = F[0];
  if (F.size() > 1) Font.Style = TextToFontStyle(F[1]);
  if (F.size() > 2) TextToLines(F[2], Lines);
}

}  // namespace app
