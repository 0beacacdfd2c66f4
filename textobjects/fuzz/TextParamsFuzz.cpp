// "Text: " and "VectTxt2: " names from show data (the input's bytes taken as UTF-16 units, so
// that lone surrogates and every control character occur): decoding fills a record and a line
// list without fault; the lines it gives survive encoding and decoding again, and so do the
// whole-number fields; the vector name and the case markup decode without fault too. What the
// slide host makes of the name (a text store, in the made-up faces of the tests) is drawn in a
// view of 320 x 180 as the show targets draw: a picture at the level shown, or the glyphs of an
// animated text, each within what one rendering of a text may paint, whatever glyph count, line
// spacing and scale the name announces.
#include <string>
#include <vector>

#include "foundation/Foundation.h"
#include "imaging/PictureSizing.h"
#include "testsupport/fuzzing/FuzzTarget.h"
#include "text/fuzz/GlyphFuzzSupport.h"
#include "textobjects/kvTextImage.h"
#include "textobjects/kvTextParamsCodec.h"

namespace app::fuzz {
namespace {

std::vector<std::u16string> Items(TStringList* L) {
  std::vector<std::u16string> R;
  for (int32_t I = 0; I < L->Count(); ++I) R.push_back(L->Get(I));
  return R;
}

TSeed SeedOf(const std::string& Name, const std::u16string& Text) {
  TSeed S{Name, {}};
  for (const char16_t C : Text) {
    S.Data.push_back(uint8_t(C & 0xFF));
    S.Data.push_back(uint8_t(C >> 8));
  }
  return S;
}

// The route of a text object whose lines of "W" (5,000 here: 20,000 take most of the time an
// input may have under the sanitizers) lie on one another (line spacing -200), at
// the scale that fills a screen's height with one line. As one picture: animated glyph by glyph
// the same name paints its glyphs up to MaxTextInkPixels, which under the sanitizers takes longer
// than an input may (the text store's tests cover it).
std::u16string GlyphsOnOneAnother() {
  RefPtr<TStringList> L = New<TStringList>();
  for (int32_t I = 0; I < 5000; ++I) L->Add(u"W");
  TTextParams P;
  P.FontName = u"Fake";
  P.LineSpacing = -200;
  P.Scale = 15;
  std::u16string Name;
  EncodeTextResName(Name, EncodeTextMarkup(L.Get()).Get(), P, false);
  return Name;
}

void DrawSmall(const std::u16string& Name) {
  RefPtr<TTextBitmapStore> Store = CreateTextBitmapStore(Name, TShowFileOpener());
  const TShownPixels Shown =
      ShownPixels(Store.Get(), FittedSize({Store->Params.Width, Store->Params.Height}, 320, 180));
  Check(Shown.Bitmap != nullptr, "a text store gave no level");
  double Painted = 0;
  for (int32_t I = 0; I < TxtBmpListCount(Store->GlyphItems); ++I)
    if (const TTxtBmpItem* G = TxtBmpListItem(Store->GlyphItems, I); G && G->Bitmap)
      Painted += double(G->Bitmap->Width) * G->Bitmap->Height;
  Check(Painted <= MaxTextInkPixels, "a text's glyphs painted more than one rendering may");
}

}  // namespace

void SetUp() {
  SetUpGlyphs();
  // Texts are vectorized in the made-up faces for the whole run.
  static const testing::FakeVectorizerScope Fake;
  SetMemoryCeilings(TextAllocationCeilingMb, TextResidentCeilingMb);
  UseDictionary(TDictionary::ShowWordsUtf16);
}

std::vector<TSeed> Seeds() {
  std::vector<TSeed> R;
  const std::vector<std::vector<std::u16string>> Texts = {{u"Hello World"}, {}, {u"A<b>C", u"\"x\""}, {u"a", u""}};
  TTextParams P;
  P.FontName = u"Times New Roman";
  P.FontStyle = fs_Bold | fs_Underline;
  P.LineSpacing = -3;
  P.Scale = 1.75;
  int32_t N = 0;
  for (const auto& Lines : Texts) {
    RefPtr<TStringList> L = New<TStringList>();
    for (const std::u16string& S : Lines) L->Add(S);
    std::u16string Name;
    EncodeTextResName(Name, EncodeTextMarkup(L.Get()).Get(), N % 2 ? P : DefaultTextParams, N % 2 != 0);
    R.push_back(SeedOf("text" + std::to_string(N), Name));
    R.push_back(SeedOf("vector" + std::to_string(N++), TextResNameToVectorName(Name)));
  }
  R.push_back(SeedOf("glyphs-on-one-another", GlyphsOnOneAnother()));
  return R;
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  std::u16string Name;
  for (size_t I = 0; I + 1 < Size; I += 2) Name += char16_t(Data[I] | (Data[I + 1] << 8));

  TTextParams P;
  bool PerGlyph = false;
  RefPtr<TStringList> Lines = New<TStringList>();
  DecodeTextResName(DecodeTextMarkup(Name), Lines.Get(), P, PerGlyph);
  TFontParams F;
  RefPtr<TStringList> VectorLines = New<TStringList>();
  DecodeVectorTextName(DecodeTextMarkup(TextResNameToVectorName(Name)), VectorLines.Get(), F);
  DecodeVectorTextName(Name, VectorLines.Get(), F);
  DrawSmall(Name);

  // What was read is written again and reads back the same, but for what the format cannot
  // carry: a single empty line, and a font name that holds a colon or markup brackets.
  const std::vector<std::u16string> Read = Items(Lines.Get());
  if (Read.size() == 1 && Read[0].empty()) return;
  if (P.FontName.find_first_of(u":<>") != std::u16string::npos) return;
  std::u16string Again;
  EncodeTextResName(Again, EncodeTextMarkup(Lines.Get()).Get(), P, PerGlyph);
  TTextParams Q;
  bool QPerGlyph = !PerGlyph;
  RefPtr<TStringList> Back = New<TStringList>();
  DecodeTextResName(DecodeTextMarkup(Again), Back.Get(), Q, QPerGlyph);
  Check(Items(Back.Get()) == Read, "the lines changed on a second round");
  Check(Q.FontName == P.FontName, "the font name changed on a second round");
  Check(Q.FontStyle == P.FontStyle, "the style changed on a second round");
  Check(Q.TextAlign == P.TextAlign, "the alignment changed on a second round");
  Check(Q.LineSpacing == P.LineSpacing, "the line spacing changed on a second round");
  Check(QPerGlyph == PerGlyph, "the animation flag changed on a second round");
}

}  // namespace app::fuzz
