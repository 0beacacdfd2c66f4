// The text-parameter names: encoding and decoding of "Text: " and "VectTxt2: " names, the
// case markup of their text, and damaged names, which fill what they reach and nothing else.
#include "textobjects/kvTextParamsCodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/Foundation.h"

namespace app::testing {
namespace {

// Checks the codec by plain value comparison: names are built and read back, or broken names are
// fed in and the record is inspected afterwards. The full path is lines, case markup, name, markup
// removed, fields and lines again; RoundTrip runs it in that order, while the damage tests hand
// raw names straight to the decoder. Decoders write into records and lists the caller owns, so
// what those held beforehand is part of each expectation. The foundation is initialized once for
// the suite, before the first string list is made.
class TextParamsCodec : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Initialize_foundation(); }
};

RefPtr<TStringList> ListOf(std::vector<std::u16string> Lines) {
  RefPtr<TStringList> L = New<TStringList>();
  for (const std::u16string& S : Lines) L->Add(S);
  return L;
}

std::vector<std::u16string> Items(TStringList* L) {
  std::vector<std::u16string> R;
  for (int32_t I = 0; I < L->Count(); ++I) R.push_back(L->Get(I));
  return R;
}

// Encodes Lines (marked up) with Params and decodes the name as the text store does.
std::vector<std::u16string> RoundTrip(const std::vector<std::u16string>& Lines, const TTextParams& Params,
                                      bool PerGlyph, TTextParams& Out, bool& OutPerGlyph) {
  RefPtr<TStringList> In = ListOf(Lines);
  // Only the text is marked up, before it goes into the name. On the way back the markup is
  // removed from the whole name, which leaves the unbracketed capitals of the header as they are.
  RefPtr<TStringList> Marked = EncodeTextMarkup(In.Get());
  std::u16string Name;
  EncodeTextResName(Name, Marked.Get(), Params, PerGlyph);
  RefPtr<TStringList> Back = New<TStringList>();
  Out = DefaultTextParams;
  // Starts as the opposite of the expected flag, so a decoder that never wrote it would be
  // noticed.
  OutPerGlyph = !PerGlyph;
  DecodeTextResName(DecodeTextMarkup(Name), Back.Get(), Out, OutPerGlyph);
  return Items(Back.Get());
}

TEST_F(TextParamsCodec, HelloWorldGivesTheKnownName) {
  RefPtr<TStringList> Marked = EncodeTextMarkup(ListOf({u"Hello World"}).Get());
  std::u16string Name;
  EncodeTextResName(Name, Marked.Get(), DefaultTextParams, false);
  // Fields after the prefix: font, scale, two offsets, style words, alignment, height ratio, line
  // spacing, per-glyph flag, quoted text. The style is empty here, hence the two colons in a row.
  EXPECT_EQ(Name, u"Text: Arial:1:0:0::1:1:0:0:\"<H>ello <W>orld\"");
  // The vector name keeps just font, style and text; the numeric fields are dropped.
  EXPECT_EQ(TextResNameToVectorName(Name), u"VectTxt2: Arial::\"<H>ello <W>orld\"");
}

TEST_F(TextParamsCodec, EveryFieldSurvivesARoundTrip) {
  TTextParams P;
  // Each value differs from the one in the default name, so a field the decoder skipped would show
  // up as its default. The fractions are exact in binary and short in decimal, so writing them as
  // text loses nothing.
  P.FontName = u"Times New Roman";
  P.FontStyle = fs_Bold | fs_StrikeOut;
  P.TextAlign = 2;
  P.LineSpacing = -4;
  P.Scale = 2.5;
  P.HeightRatio = 0.125;
  P.OffsetX = -1.5f;
  P.OffsetY = 3.25f;
  TTextParams Out;
  bool PerGlyph = false;
  const auto Lines = RoundTrip({u"First: line", u"Second <line>"}, P, true, Out, PerGlyph);
  EXPECT_EQ(Lines, (std::vector<std::u16string>{u"First: line", u"Second <line>"}));
  EXPECT_EQ(Out.FontName, P.FontName);
  EXPECT_EQ(Out.FontStyle, P.FontStyle);
  EXPECT_EQ(Out.TextAlign, 2);
  EXPECT_EQ(Out.LineSpacing, -4);
  EXPECT_DOUBLE_EQ(Out.Scale, 2.5);
  EXPECT_DOUBLE_EQ(Out.HeightRatio, 0.125);
  EXPECT_FLOAT_EQ(Out.OffsetX, -1.5f);
  EXPECT_FLOAT_EQ(Out.OffsetY, 3.25f);
  EXPECT_TRUE(PerGlyph);
}

TEST_F(TextParamsCodec, TextEdgeCasesSurvive) {
  struct Case {
    std::vector<std::u16string> Lines;
    std::vector<std::u16string> Expected;
  };
  // A list without lines and a list with one empty line both encode to the same empty quoted text,
  // so the decoder cannot tell them apart and returns no lines for either.
  const Case Cases[] = {
      {{}, {}},                                          // field 10 is two double quotes
      {{u""}, {}},                                       // one empty line comes back as none
      {{u"\"quoted\""}, {u"\"quoted\""}},                // only the encoder's own quotes go
      {{u"\"starts"}, {u"\"starts"}},
      {{u"ends\""}, {u"ends\""}},
      {{u"a", u""}, {u"a", u""}},                        // a last empty line stays
      {{u"A<b>C"}, {u"A<b>C"}},
      {{u"x:y:z", u"ÄÖ ü"}, {u"x:y:z", u"ÄÖ ü"}},         // colons only matter before the text
      {{u"<<>>"}, {u"<<>>"}},
  };
  for (const Case& C : Cases) {
    TTextParams Out;
    bool PerGlyph = false;
    EXPECT_EQ(RoundTrip(C.Lines, DefaultTextParams, false, Out, PerGlyph), C.Expected);
  }
  RefPtr<TStringList> Marked = EncodeTextMarkup(ListOf({}).Get());
  std::u16string Name;
  EncodeTextResName(Name, Marked.Get(), DefaultTextParams, false);
  EXPECT_EQ(Name.substr(Name.size() - 3), u":\"\"");
}

TEST_F(TextParamsCodec, MarkupTable) {
  struct Case {
    std::u16string Plain, Marked;
  };
  // Runs of capitals are put in single angle brackets and literal brackets are doubled. A capital
  // followed by a literal closing bracket therefore gives three in a row: the first ends the run,
  // the other two stand for the character.
  const Case Cases[] = {
      {u"A<b>C", u"<A><<b>><C>"}, {u"Hello World", u"<H>ello <W>orld"}, {u"ABc", u"<AB>c"},
      {u"abc", u"abc"},           {u"<", u"<<"},                         {u">", u">>"},
      {u"A<", u"<A><<"},          {u"A>", u"<A>>>"},                     {u"ÄÖ", u"<ÄÖ>"},
  };
  for (const Case& C : Cases) {
    // The label narrows each UTF-16 unit to a char, so umlauts are garbled in a failure message;
    // the comparison itself is unaffected.
    EXPECT_EQ(EncodeLineMarkup(C.Plain), C.Marked) << std::string(C.Plain.begin(), C.Plain.end());
    EXPECT_EQ(DecodeTextMarkup(C.Marked), C.Plain);
  }
  // Unmatched brackets decode without fault.
  EXPECT_EQ(DecodeTextMarkup(u"<abc"), u"abc");
  // A single bracket at the very end is kept, whereas one with text after it is dropped, as in the
  // check before.
  EXPECT_EQ(DecodeTextMarkup(u"a<"), u"a<");
  EXPECT_EQ(DecodeTextMarkup(u"a>"), u"a>");
  EXPECT_EQ(DecodeTextMarkup(u"<>"), u"");
}

TEST_F(TextParamsCodec, DamagedFieldsFallBackOneByOne) {
  struct Case {
    std::u16string Name;
    std::u16string Font;
    double Scale;
    uint8_t Style;
    uint8_t Align;
    int32_t Spacing;
    double HeightRatio;
    bool PerGlyph;
    std::vector<std::u16string> Lines;
  };
  // The record before decoding: everything differs from the defaults.
  TTextParams Before;
  Before.FontName = u"Before";
  Before.Scale = 7;
  Before.FontStyle = fs_Italic;
  Before.TextAlign = 0;
  Before.LineSpacing = 9;
  Before.HeightRatio = 3;
  // A missing field leaves the record's value alone, but a field that is present and unreadable
  // gets the default: scale "x" gives 1, not the earlier 7. In the row with 1e400, alignment -1
  // becomes 255, spacing 2147483648 exceeds int32 and becomes 0, and flag "11" is false because it
  // is not exactly "1".
  const Case Cases[] = {
      {u"Text: ", u"", 7, fs_Italic, 0, 9, 3, true, {}},  // an empty font name and nothing else
      {u"Text", u"Before", 7, fs_Italic, 0, 9, 3, true, {}},
      {u"", u"Before", 7, fs_Italic, 0, 9, 3, true, {}},
      {u"Text: F:2", u"F", 2, fs_Italic, 0, 9, 3, true, {}},  // fewer fields: the rest as it was
      {u"Text: F:x:0:0:Bold, Italic:256:y:z:1:\"t\"", u"F", 1, fs_Bold, 0, 0, 1, true, {u"t"}},
      // A number too large for a double counts as no number.
      {u"Text: F:1e400:0:0:Underline,,StrikeOut,bold:-1:1:2147483648:11:\"a\rb\n\rc\"", u"F", 1,
       fs_Underline | fs_StrikeOut, 255, 0, 1, false, {u"a", u"b", u"c"}},
      {u"Xxxx: F:2:0:0::1:1:0:0:a:b:c", u"F", 2, 0, 1, 0, 1, false, {u"a:b:c"}},  // prefix not examined
      {u"Text: F:o:o:1:2:3:4:5:6:7:8:9", u"F", 1, 0, 3, 5, 4, false, {u"7:8:9"}},  // a colon in the font shifts fields
  };
  for (const Case& C : Cases) {
    TTextParams P = Before;
    // Starts true, so rows whose name ends before the flag must still show true, and false proves
    // the field was read.
    bool PerGlyph = true;
    RefPtr<TStringList> Lines = New<TStringList>();
    DecodeTextResName(C.Name, Lines.Get(), P, PerGlyph);
    const std::string Label(C.Name.begin(), C.Name.end());
    EXPECT_EQ(P.FontName, C.Font) << Label;
    EXPECT_DOUBLE_EQ(P.Scale, C.Scale) << Label;
    EXPECT_EQ(P.FontStyle, C.Style) << Label;
    EXPECT_EQ(P.TextAlign, C.Align) << Label;
    EXPECT_EQ(P.LineSpacing, C.Spacing) << Label;
    EXPECT_DOUBLE_EQ(P.HeightRatio, C.HeightRatio) << Label;
    EXPECT_EQ(PerGlyph, C.PerGlyph) << Label;
    EXPECT_EQ(Items(Lines.Get()), C.Lines) << Label;
  }
}

TEST_F(TextParamsCodec, AlignmentKeepsTheLowByte) {
  TTextParams P;
  bool PerGlyph = false;
  RefPtr<TStringList> Lines = New<TStringList>();
  DecodeTextResName(u"Text: Arial:1:0:0::256:1:0:0:\"\"", Lines.Get(), P, PerGlyph);
  // 256 is a valid number whose low byte is 0; 258 is 256 + 2 and leaves 2.
  EXPECT_EQ(P.TextAlign, 0);
  DecodeTextResName(u"Text: Arial:1:0:0::258:1:0:0:\"\"", Lines.Get(), P, PerGlyph);
  EXPECT_EQ(P.TextAlign, 2);
}

TEST_F(TextParamsCodec, StyleWords) {
  EXPECT_EQ(FontStyleToText(fs_Bold | fs_Italic | fs_Underline | fs_StrikeOut), u"Bold,Italic,Underline,StrikeOut");
  EXPECT_EQ(FontStyleToText(fs_Italic | fs_StrikeOut), u"Italic,StrikeOut");
  EXPECT_EQ(FontStyleToText(0), u"");
  // Words must match exactly: the space after the comma makes the second word unknown, and unknown
  // words are skipped without spoiling the others. Case counts too.
  EXPECT_EQ(TextToFontStyle(u"Bold, Italic"), fs_Bold);
  EXPECT_EQ(TextToFontStyle(u"bold"), 0);
  EXPECT_EQ(TextToFontStyle(u"StrikeOut,Bold"), fs_Bold | fs_StrikeOut);
  EXPECT_TRUE(ResTextToBool(u"1"));
  EXPECT_FALSE(ResTextToBool(u"01"));
  EXPECT_FALSE(ResTextToBool(u"true"));
}

TEST_F(TextParamsCodec, VectorNameFillsTheFont) {
  TFontParams F;
  F.Name = u"Old";
  F.Size = 72;
  F.Style = fs_Underline;
  RefPtr<TStringList> Lines = New<TStringList>();
  DecodeVectorTextName(u"VectTxt2: Verdana:Bold,Italic:\"one\r\ntwo\"", Lines.Get(), F);
  EXPECT_EQ(F.Name, u"Verdana");
  EXPECT_EQ(F.Style, fs_Bold | fs_Italic);
  // A vector name has no size field, so the caller's size must survive.
  EXPECT_EQ(F.Size, 72);
  EXPECT_EQ(Items(Lines.Get()), (std::vector<std::u16string>{u"one", u"two"}));
  // Lines are appended, not replaced.
  DecodeVectorTextName(u"VectTxt2: ::\"three\"", Lines.Get(), F);
  EXPECT_EQ(Lines->Count(), 3);
  EXPECT_EQ(F.Name, u"");
  // Fields absent from the source are written as empty ones, so both separators still appear.
  EXPECT_EQ(TextResNameToVectorName(u"Text: "), u"VectTxt2: ::");
}

TEST_F(TextParamsCodec, TextToLinesBreaks) {
  struct Case {
    std::u16string Text;
    std::vector<std::u16string> Lines;
  };
  // One quote is stripped from each end only when there is a pair, so a lone quote stays. CR LF
  // and LF CR are one break, but CR CR is two and leaves an empty line between; a break at the end
  // adds a last empty line.
  const Case Cases[] = {
      {u"", {}},
      {u"\"", {u"\""}},
      {u"\"\"", {}},
      {u"a\r\nb", {u"a", u"b"}},
      {u"a\n\rb", {u"a", u"b"}},
      {u"a\r\rb", {u"a", u"", u"b"}},
      {u"a\n", {u"a", u""}},
      {u"\"a\"\"", {u"a\""}},
  };
  for (const Case& C : Cases) {
    RefPtr<TStringList> L = New<TStringList>();
    TextToLines(C.Text, L.Get());
    EXPECT_EQ(Items(L.Get()), C.Lines);
  }
}

}  // namespace
}  // namespace app::testing
