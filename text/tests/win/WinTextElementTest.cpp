// The GDI text element over the system's fonts (under Wine, Debian's fonts through fontconfig,
// whose coverage is known: Liberation Sans has Latin and Hebrew, Ezra SIL Latin and Hebrew,
// Lohit Devanagari Latin and Devanagari, none of them Han ideographs), with these faces as the
// fallbacks: runs, fallback sizes, visual order, carets, clusters, placeholders, glyph
// information, text insertion, and the font-enumeration worker.
#include "text/win/winTextElement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "foundation/Lang.h"
#include "foundation/SysInfo.h"
#include "imaging/Imaging.h"
#include "text/Text.h"
#include "text/win/winFontSubstitute.h"
#include "text/win/winFontUtils.h"
#include "text/win/winGdiTextFuncs.h"

namespace app {
namespace wintextelement_test {

const std::u16string Hebrew = u"\u05D0\u05D1\u05D2";                             // alef bet gimel
// Six UTF-16 units, two of them combining marks (the virama U+094D and the vowel sign U+0947), so
// its length is not the number of letters a reader sees.
const std::u16string Namaste = u"\u0928\u092E\u0938\u094D\u0924\u0947";           // a Devanagari word
constexpr const char16_t* StandIn = u"DejaVu Sans Mono";                          // Wine has no Wingdings

// Colours stay the same in all the tests, so two fonts made here differ only by face, size or
// style.
TFontParams Font(const std::u16string& Face, float Size = 12, uint8_t Style = 0) {
  return MakeFontParams(Face, Size, Style, TFColor(), MakeFColor(255, 255, 255), true);
}

TFontMetrics MetricsOf(const TFontParams& F) {
  TFontMetrics M;
  GetFontMetrics(M, F);
  return M;
}

// The glyph GDI gives one character in a font.
uint16_t GlyphOf(const TFontParams& F, char16_t C) {
  // DC is declared first and so destroyed last: the font selection ends while the device context
  // still exists. TextWidth relies on the same order.
  ScreenDC DC;
  SelectedFont Selected(DC.Get(), CreateFontFromParams(F));
  WORD G = 0;
  const wchar_t W = wchar_t(C);
  GetGlyphIndicesW(DC.Get(), &W, 1, &G, 0);
  return G;
}

// The yardstick for the widths below: GDI's own extent of the string in one font, obtained without
// the text element.
int32_t TextWidth(const TFontParams& F, const std::u16string& S) {
  ScreenDC DC;
  SelectedFont Selected(DC.Get(), CreateFontFromParams(F));
  SIZE Size{};
  GetTextExtentPoint32W(DC.Get(), AsWide(S), int(S.size()), &Size);
  return Size.cx;
}

class WinTextElement : public ::testing::Test {
protected:
  // Runs once, before the first test of the suite. The WinTextElementSize test calls
  // Initialize_text again, so within one process the initializers must bear being repeated.
  static void SetUpTestSuite() {
    Initialize_imaging();
    Initialize_SysInfo();
    Initialize_text();
  }

  // The fallback list and the placeholder face belong to the process, not to an element, so each
  // test puts its own in place and TearDown undoes both. The order of the list matters:
  // ARunTheHookRefusesGoesToTheNextFace expects "Ezra SIL" because it stands first.
  void SetUp() override {
    Previous = SetFontReplacer(MakeGdiFontReplacer({u"Ezra SIL", u"Lohit Devanagari", u"Liberation Sans"}));
    PlaceholderFace = StandIn;
  }
  void TearDown() override {
    // The WinTextElementPlaceholder test runs without this fixture and expects exactly this face.
    PlaceholderFace = u"Wingdings";
    SetFontReplacer(std::move(Previous));
  }

  // Inserts the whole of Text at position 1 of an empty element. Positions given to SetText count
  // from 1, for the target and for the source alike.
  static RefPtr<TWinTextElement> Element(const std::u16string& Text, const TFontParams& F, uint32_t Flags = 0) {
    RefPtr<TWinTextElement> E = New<TWinTextElement>(F, Flags);
    E->SetText(1, Text, 1, Length(Text));
    return E;
  }

  RefPtr<TFontReplacer> Previous;
};

TEST_F(WinTextElement, LatinTextIsOneRunOfTheRequestedFont) {
  const std::u16string Text = u"Hello, world";
  RefPtr<TWinTextElement> E = Element(Text, Font(u"DejaVu Sans"));
  ASSERT_EQ(E->RunCount, 1);
  EXPECT_EQ(E->Runs[0].Font.Name, u"DejaVu Sans");
  EXPECT_EQ(E->Runs[0].Font.Size, 12.0f);
  EXPECT_TRUE(E->Runs[0].Covered);
  EXPECT_EQ(E->Runs[0].Count, Length(Text));
  EXPECT_EQ(E->GlyphCount(), Length(Text));
  // Layout, range measure and last caret must all reach the same number, the one GDI reports for
  // the whole string.
  const int32_t W = TextWidth(Font(u"DejaVu Sans"), Text);
  EXPECT_EQ(E->GetWidth(), W);
  EXPECT_EQ(E->MeasureRange(1, Length(Text)), W);
  EXPECT_EQ(E->GetCaretPos(Length(Text)).After, W);
  for (int32_t I = 1; I <= Length(Text); ++I) {
    const TCaretPos C = E->GetCaretPos(I);
    EXPECT_LT(C.Before, C.After) << I;  // left to right, one glyph per character
    EXPECT_FALSE(E->IsClusterContinuation(I)) << I;
  }
  TTextExtent X;
  E->GetTextExtent(X);
  // The side bearings and the ink together make up the advance, so a bearing changes the ink's
  // share and never the total.
  EXPECT_EQ(X.InkLeft + X.InkWidth + X.RightSpace, X.Advance);
  EXPECT_GT(X.InkWidth, 0);
}

// "ab " stays in the requested font and the Devanagari word becomes a second run. The test then
// shows that the fallback size is the greatest that fits: its ascent is within the target, while
// one pixel more goes past it.
TEST_F(WinTextElement, DevanagariFallsBackAtTheSizeWhoseAscentFitsTheRequestedOne) {
  const TFontParams Requested = Font(u"Liberation Sans", 12);
  RefPtr<TWinTextElement> E = Element(u"ab " + Namaste, Requested);
  ASSERT_EQ(E->RunCount, 2);
  const TTextRun& Run = E->Runs[1];
  EXPECT_EQ(Run.Font.Name, u"Lohit Devanagari");
  // Run starts count from 0, unlike caret and range positions: the three characters of "ab " are 0
  // to 2.
  EXPECT_EQ(Run.Start, 3);
  EXPECT_EQ(Run.Count, Length(Namaste));
  EXPECT_TRUE(Run.Covered);
  // The largest whole-pixel height whose ascent does not pass the requested font's.
  const int32_t Target = MetricsOf(Requested).Ascent;
  // Points to pixels at 96 dots per inch: 12 points are 16 pixels, 9 points are 12. The result has
  // to be a whole number up to float rounding.
  const double Pixels = double(Run.Font.Size) * 96.0 / 72.0;
  EXPECT_NEAR(Pixels, std::round(Pixels), 1e-3);
  EXPECT_LE(MetricsOf(Run.Font).Ascent, Target);
  TFontParams Larger = Run.Font;
  // One pixel up and back to points: from 12 pixels, 13 * 72 / 96 gives 9.75 points.
  Larger.Size = float((std::round(Pixels) + 1) * 72.0 / 96.0);
  EXPECT_GT(MetricsOf(Larger).Ascent, Target);
  // Its glyphs are named by the fallback face and size.
  TGlyphInfo Info;
  // The last glyph belongs to the fallback run, so its ID and ascent must come from that run's
  // font and not from the requested one.
  E->GetGlyphInfo(E->GlyphCount() - 1, Info);
  EXPECT_EQ(Info.ID.FontName, u"Lohit Devanagari:");
  EXPECT_EQ(Info.ID.Size, Run.Font.Size);
  EXPECT_EQ(Info.Ascent, MetricsOf(Run.Font).Ascent);
  EXPECT_GT(Info.X, 0);
}

// The requested font has Latin but no Hebrew, so only the middle run falls back. Characters 0 to 2
// are "ab ", 3 to 5 the Hebrew letters, 6 to 8 " cd".
TEST_F(WinTextElement, LatinAndHebrewRunsInVisualOrderWithHebrewCaretsAtTheRight) {
  const std::u16string Text = u"ab " + Hebrew + u" cd";
  RefPtr<TWinTextElement> E = Element(Text, Font(u"Lohit Devanagari"));
  ASSERT_EQ(E->RunCount, 3);
  EXPECT_EQ(E->Runs[0].Start, 0);
  EXPECT_EQ(E->Runs[1].Start, 3);
  EXPECT_EQ(E->Runs[1].Font.Name, u"Ezra SIL");
  EXPECT_EQ(E->Runs[2].Start, 6);
  for (int32_t J = 0; J < Length(Text); ++J) {
    TGlyphInfo G;
    // CharToGlyph takes the character's index from 0, GetCaretPos its position from 1, hence J
    // here and J + 1 below.
    E->GetGlyphInfo(E->CharToGlyph[size_t(J)], G);
    const bool RightToLeft = J >= 3 && J < 6;
    // The caret before a character is at its glyph's right edge in Hebrew, its left edge else.
    EXPECT_EQ(E->GetCaretPos(J + 1).Before, RightToLeft ? G.X + G.Advance : G.X) << J;
  }
  // Reading order runs right to left through the Hebrew letters.
  EXPECT_GT(E->GetCaretPos(4).Before, E->GetCaretPos(5).Before);
  EXPECT_GT(E->GetCaretPos(5).Before, E->GetCaretPos(6).Before);
  // The text ends in Latin, so the caret after the last character is at the full width; the next
  // test has the opposite case.
  EXPECT_EQ(E->GetCaretPos(Length(Text)).After, E->GetWidth());
}

// When the text ends in Hebrew, the last letter read is the leftmost of its stretch, so the caret
// after it lies inside the line and not at the full width.
TEST_F(WinTextElement, HebrewAtTheEndPutsTheLastCaretAtItsLeftEdge) {
  RefPtr<TWinTextElement> E = Element(u"ab " + Hebrew, Font(u"Ezra SIL"));
  const int32_t N = E->Length;
  TGlyphInfo Last;
  E->GetGlyphInfo(E->CharToGlyph[size_t(N - 1)], Last);
  EXPECT_EQ(E->GetCaretPos(N).After, Last.X);
}

// GDI as Wine has it makes no ligatures: a placement that joins "f" and "i" into one glyph
// stands in for a font that does.
DWORD WINAPI PlaceWithLigature(HDC DC, LPCWSTR Text, int Count, int MaxExtent, LPGCP_RESULTSW R, DWORD Flags) {
  const DWORD Result = GetCharacterPlacementW(DC, Text, Count, MaxExtent, R, Flags);
  // A failed call, or one that asked for no order or no glyphs, leaves nothing to join and is
  // passed on unchanged.
  if (Result == 0 || R->lpOrder == nullptr || R->lpGlyphs == nullptr) return Result;
  for (int J = 0; J + 1 < Count; ++J) {
    if (Text[J] != L'f' || Text[J + 1] != L'i') continue;
    const UINT G = R->lpOrder[J] + 1;  // the glyph of the "i" goes
    for (UINT K = G; K + 1 < R->nGlyphs; ++K) {
      R->lpGlyphs[K] = R->lpGlyphs[K + 1];
      if (R->lpDx != nullptr) R->lpDx[K] = R->lpDx[K + 1];
    }
    R->lpGlyphs[--R->nGlyphs] = 0;
    // Every character after the "f" moves down one glyph, which makes the "i" share the glyph of
    // the "f".
    for (int K = J + 1; K < Count; ++K) R->lpOrder[K] -= 1;
  }
  return Result;
}

TEST_F(WinTextElement, TheSecondCharacterOfALigatureContinuesTheCluster) {
  const TCharacterPlacementProc Saved = std::exchange(CharacterPlacementProc, &PlaceWithLigature);
  // The placement procedure is shared by the whole process. The scope guard puts it back even when
  // an ASSERT leaves the test early.
  ScopeExit Restore([&] { CharacterPlacementProc = Saved; });
  RefPtr<TWinTextElement> E = Element(u"afit", Font(u"DejaVu Sans"));
  EXPECT_EQ(E->GlyphCount(), 3);
  EXPECT_FALSE(E->IsClusterContinuation(2));
  // Position 3 is the "i", which has no glyph of its own; the "t" at position 4 starts a new
  // cluster again.
  EXPECT_TRUE(E->IsClusterContinuation(3));
  EXPECT_FALSE(E->IsClusterContinuation(4));
  EXPECT_EQ(E->GetCaretPos(3).Before, E->GetCaretPos(2).Before);  // no caret stop inside
}

// The placement procedure is a plain function without a context argument, so the recorder reaches
// the test's vector through this pointer. It is set only while that vector exists.
std::vector<std::u16string>* Shaped = nullptr;

DWORD WINAPI RecordShaping(HDC DC, LPCWSTR Text, int Count, int MaxExtent, LPGCP_RESULTSW R, DWORD Flags) {
  // Only calls that pass in character classes and ask for advances are recorded; other placement
  // calls are forwarded without being counted.
  if ((Flags & GCP_CLASSIN) != 0 && R->lpDx != nullptr) Shaped->push_back(FromWide(Text, Count));
  return GetCharacterPlacementW(DC, Text, Count, MaxExtent, R, Flags);
}

// U+202B opens a right-to-left embedding inside the first run. GDI sees each run as a string of
// its own, so the second one gets the mark repeated in front, or its direction would be lost.
TEST_F(WinTextElement, AnEmbeddingInTheFirstRunPrefixesTheRunsAfterIt) {
  std::vector<std::u16string> Calls;
  Shaped = &Calls;
  const TCharacterPlacementProc Saved = std::exchange(CharacterPlacementProc, &RecordShaping);
  // Declared after Calls, so it runs first: the recorder is unhooked and the pointer cleared
  // before the vector is destroyed.
  ScopeExit Restore([&] {
    CharacterPlacementProc = Saved;
    Shaped = nullptr;
  });
  RefPtr<TWinTextElement> E = Element(u"x\u202By" + Namaste, Font(u"Liberation Sans"));
  ASSERT_EQ(E->RunCount, 2);
  ASSERT_EQ(Calls.size(), 2u);  // one shaping per run
  EXPECT_EQ(Calls[0], u"x\u202By");
  EXPECT_EQ(Calls[1], u"\u202B" + Namaste);
  EXPECT_EQ(E->GlyphCount(), E->Runs[0].GlyphCount + E->Runs[1].GlyphCount);
}

// None of the fonts has U+4E00, so it splits the Latin text into three runs, the middle one marked
// as not covered and drawn as an "L" of the placeholder face.
TEST_F(WinTextElement, ACharacterNoFontHasIsAPlaceholder) {
  RefPtr<TWinTextElement> E = Element(u"a\u4E00b", Font(u"Liberation Sans"));
  ASSERT_EQ(E->RunCount, 3);
  const TTextRun& Run = E->Runs[1];
  EXPECT_FALSE(Run.Covered);
  EXPECT_EQ(Run.Font.Name, StandIn);
  EXPECT_EQ(Run.Count, 1);
  EXPECT_EQ(E->Glyphs[size_t(E->CharToGlyph[1])], GlyphOf(Run.Font, u'L'));
  TGlyphInfo Info;
  E->GetGlyphInfo(E->CharToGlyph[1], Info);
  EXPECT_EQ(Info.ID.FontName, std::u16string(StandIn) + u":");
  EXPECT_EQ(Info.ID.Index, GlyphOf(Run.Font, u'L'));
  // Position 2 is the ideograph; it measures as wide as the "L" that stands for it.
  EXPECT_EQ(E->MeasureRange(2, 1), TextWidth(Run.Font, u"L"));
}

// A plain TEST without the fixture, so it sees the process-wide face and not StandIn.
TEST(WinTextElementPlaceholder, IsTheFrowningFaceOfWingdings) {
  EXPECT_EQ(std::u16string(PlaceholderFace), u"Wingdings");
  EXPECT_EQ(PlaceholderChar, u'L');
}

TEST_F(WinTextElement, SizesNotAboveZeroBecomeEightPoints) {
  // NaN compares false with everything, so a check for "at or below zero" would let it through;
  // the size has to be tested as not above zero.
  for (float Size : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()}) {
    RefPtr<TWinTextElement> E = New<TWinTextElement>(Font(u"DejaVu Sans", Size), 0);
    EXPECT_EQ(E->FontParams.Size, 8.0f) << Size;
  }
  // There is no lower limit besides zero: half a point is kept as it is.
  EXPECT_EQ(New<TWinTextElement>(Font(u"DejaVu Sans", 0.5f), 0)->FontParams.Size, 0.5f);
}

// Text goes in before the character at Pos, into "cd". With Pos 2 and "xyz" from 2 for 10, only
// "yz" is left to take, which gives "cyzd". With start 9 the start is cut to 3 and the count 5 to
// one character: "czd". A negative count or an empty source inserts nothing.
TEST_F(WinTextElement, SetTextInsertsAtAnyPosition) {
  struct Case {
    int32_t Pos;
    std::u16string Source;
    int32_t SourceStart, SourceCount;
    std::u16string Result;
  };
  const Case Cases[] = {
      {0, u"ab", 1, 2, u"abcd"},       // before the start: prepended
      {-5, u"ab", 1, 2, u"abcd"},
      {100, u"ef", 1, 2, u"cdef"},     // beyond the end: appended
      {3, u"ef", 1, 2, u"cdef"},
      {2, u"xyz", 2, 10, u"cyzd"},     // the count cut to the source
      {2, u"xyz", 0, 1, u"cxd"},       // a start below 1 counts as 1
      {2, u"xyz", 9, 5, u"czd"},       // a start beyond the source is its last character
      {2, u"xyz", 1, -4, u"cd"},
      {2, u"", 1, 3, u"cd"},
  };
  for (const Case& C : Cases) {
    RefPtr<TWinTextElement> E = Element(u"cd", Font(u"DejaVu Sans"));
    E->SetText(C.Pos, C.Source, C.SourceStart, C.SourceCount);
    EXPECT_EQ(E->Text, C.Result) << C.Pos << " " << C.SourceStart << " " << C.SourceCount;
    // Length, width and last caret must describe the joined text and not just the inserted part.
    EXPECT_EQ(E->Length, Length(C.Result));
    EXPECT_EQ(E->GetWidth(), TextWidth(Font(u"DejaVu Sans"), C.Result));
    EXPECT_EQ(E->GetCaretPos(E->Length).After, E->GetWidth());
  }
}

TEST_F(WinTextElement, EmptyTextHasNoRunsAndItsCaretAtZero) {
  RefPtr<TWinTextElement> E = New<TWinTextElement>(Font(u"DejaVu Sans"), 0);
  // The first pass sees an element that never had a text, the second one that was given an empty
  // text; both must answer alike.
  for (int Pass = 0; Pass < 2; ++Pass) {
    EXPECT_EQ(E->RunCount, 0);
    EXPECT_EQ(E->GlyphCount(), 0);
    EXPECT_EQ(E->GetCaretPos(0), (TCaretPos{0, 0}));
    // A position beyond the end is no error here and gives the same zero caret.
    EXPECT_EQ(E->GetCaretPos(3), (TCaretPos{0, 0}));
    EXPECT_EQ(E->GetWidth(), 0);
    EXPECT_EQ(E->MeasureRange(1, 2), 0);
    TTextExtent X;
    E->GetTextExtent(X);
    EXPECT_EQ(X.Advance + X.InkLeft + X.InkWidth + X.RightSpace, 0);
    TGlyphInfo Info;
    // Glyph 0 does not exist in an empty element; the call must still leave a zero index.
    E->GetGlyphInfo(0, Info);
    EXPECT_EQ(Info.ID.Index, 0);
    E->SetText(1, u"", 1, 0);
  }
}

// Positions from 1: "ab " is 1 to 3, the Hebrew 4 to 6, " cd" 7 to 9.
TEST_F(WinTextElement, RangesAreMeasuredInReadingOrderAcrossRuns) {
  const std::u16string Text = u"ab " + Hebrew + u" cd";
  const TFontParams F = Font(u"Lohit Devanagari");
  RefPtr<TWinTextElement> E = Element(Text, F);
  EXPECT_EQ(E->MeasureRange(1, 2), TextWidth(F, u"ab"));
  EXPECT_EQ(E->MeasureRange(8, 2), TextWidth(F, u"cd"));
  EXPECT_EQ(E->MeasureRange(4, 3), TextWidth(E->Runs[1].Font, Hebrew));
  // "b", the blank and alef. On screen alef is at the right end of the Hebrew, away from the
  // blank, so the result must be a sum of the characters' widths and not the distance between two
  // carets.
  EXPECT_EQ(E->MeasureRange(2, 3), TextWidth(F, u"b ") + TextWidth(E->Runs[1].Font, Hebrew.substr(0, 1)));
  EXPECT_EQ(E->GetRangeWidth(1, 2), TextWidth(F, u"ab"));
}

TEST_F(WinTextElement, ACopiedRangeKeepsFontFlagsAndMeasuringHooks) {
  RefPtr<TWinTextElement> E = Element(u"abcdef", Font(u"DejaVu Sans", 14, fs_Bold), td_LeftToRightEmbedding);
  RefPtr<TTextElement> C = E->CopyRange(2, 3);
  // CopyRange returns the base type; the cast checks that the copy is still a GDI element.
  auto* Copy = dynamic_cast<TWinTextElement*>(C.Get());
  ASSERT_NE(Copy, nullptr);
  EXPECT_EQ(Copy->Text, u"bcd");
  EXPECT_EQ(Copy->Flags, td_LeftToRightEmbedding);
  EXPECT_TRUE(SameFontFace(Copy->FontParams, E->FontParams));
  EXPECT_EQ(Copy->GetWidth(), TextWidth(E->FontParams, u"bcd"));
}

TEST_F(WinTextElement, TheLineBoxReachesOnePixelFurtherFromVistaOn) {
  RefPtr<TWinTextElement> E = Element(u"Box", Font(u"DejaVu Sans"));
  TRect Own, Base;
  E->GetLineBox(Own, {10, 20});
  // The qualified name calls the base class's version directly, past the override, to get the box
  // without the extra pixel.
  E->TTextElementEx::GetLineBox(Base, {10, 20});
  const int32_t Version = GetWindowsVersionClass();
  // Version classes 10 to 13 widen the box by one pixel on the right; below and above that range
  // it equals the base box.
  EXPECT_EQ(Own.Right - Base.Right, Version >= 10 && Version <= 13 ? 1 : 0);
  EXPECT_EQ(Own.Left, Base.Left);
  TFontMetrics M;
  E->GetMetrics(M);
  EXPECT_EQ(M.Height, MetricsOf(E->FontParams).Height);
}

// Zero is the value by which GetCharacterPlacementW reports failure.
DWORD WINAPI FailPlacement(HDC, LPCWSTR, int, int, LPGCP_RESULTSW, DWORD) { return 0; }

// With every placement failing, layout must still give one glyph per character and the same total
// width as GDI's extent.
TEST_F(WinTextElement, AFailedPlacementFallsBackOnGlyphIndicesAndABCWidths) {
  const TCharacterPlacementProc Saved = std::exchange(CharacterPlacementProc, &FailPlacement);
  ScopeExit Restore([&] { CharacterPlacementProc = Saved; });
  RefPtr<TWinTextElement> E = Element(u"Hello", Font(u"DejaVu Sans"));
  ASSERT_EQ(E->GlyphCount(), 5);
  EXPECT_EQ(E->Glyphs[0], GlyphOf(E->FontParams, u'H'));
  EXPECT_EQ(E->GetWidth(), TextWidth(E->FontParams, u"Hello"));
  for (int32_t I = 1; I <= 5; ++I) EXPECT_LT(E->GetCaretPos(I).Before, E->GetCaretPos(I).After);
}

TEST_F(WinTextElement, AnElementMeasuresOnTheDCItsHooksGive) {
  struct Hooks {
    int32_t Taken = 0, Given = 0;
    HDC Get(TWinTextElement*) {
      // Counting both sides shows a context that was taken and not released, or released twice.
      ++Taken;
      return GetDC(nullptr);
    }
    void Put(TWinTextElement*, HDC DC) {
      ++Given;
      ReleaseDC(nullptr, DC);
    }
  } H;
  RefPtr<TWinTextElement> E = New<TWinTextElement>(Font(u"DejaVu Sans"), 0);
  // The hooks are bound to H, which is declared before the elements and so outlives them. They are
  // set before SetText so that the layout it brings about uses them.
  E->OnGetDC = BindMethod<&Hooks::Get>(&H);
  E->OnReleaseDC = BindMethod<&Hooks::Put>(&H);
  E->SetText(1, u"abc", 1, 3);
  EXPECT_GT(H.Taken, 0);
  EXPECT_EQ(H.Taken, H.Given);
  RefPtr<TTextElement> Copy = E->CopyRange(1, 2);
  // Measuring the copy must raise the count above this value; otherwise it would have taken its
  // context elsewhere.
  const int32_t Before = H.Taken;
  Copy->GetWidth();
  dynamic_cast<TWinTextElement*>(Copy.Get())->MeasureRange(1, 1);
  EXPECT_GT(H.Taken, Before);  // the copy uses the same hooks
  EXPECT_EQ(H.Taken, H.Given);
}

// Refuses the requested font itself, although it has the letters, so coverage alone does not
// decide the face of a run.
TEST_F(WinTextElement, ARunTheHookRefusesGoesToTheNextFace) {
  struct Refuser {
    void Check(TWinTextElement*, const TFontParams& F, bool& Accept) { Accept = F.Name != u"Liberation Sans"; }
  } R;
  RefPtr<TWinTextElement> E = New<TWinTextElement>(Font(u"Liberation Sans"), 0);
  // Must be bound before SetText, since the faces of the runs are chosen for that text.
  E->OnFontRun = BindMethod<&Refuser::Check>(&R);
  E->SetText(1, u"abc", 1, 3);
  ASSERT_EQ(E->RunCount, 1);
  EXPECT_EQ(E->Runs[0].Font.Name, u"Ezra SIL");  // the first fallback that has Latin
}

TEST_F(WinTextElement, TheFontThreadListsTheInstalledFamilies) {
  ASSERT_NE(CreateFontThread, nullptr);
  RefPtr<TFontThread> Thread = CreateFontThread();
  // A timed wait sleeps out its whole time: short waits, until the worker has ended.
  bool Ended = false;
  // At most 1200 waits of 50 ms, so a worker that hangs fails the test after about a minute.
  for (int32_t I = 0; I < 1200 && !Ended; ++I) Ended = Thread->WaitForTimeout(50);
  ASSERT_TRUE(Ended);
  ScopedEnter<TMonitor> Guard(*Thread);
  ASSERT_TRUE(Thread->FontList);
  TStringList* List = Thread->FontList.Get();
  int32_t Sans = -1, Mono = -1;
  for (int32_t I = 0; I < List->Count(); ++I) {
    EXPECT_FALSE(List->Get(I).empty());
    // GDI puts "@" before the vertical-writing variants of a face; they must not be listed.
    EXPECT_NE(List->Get(I)[0], u'@');
    if (I > 0) {
      // Strictly less by the list's own comparison: this proves the order and the absence of
      // duplicates at once.
      EXPECT_LT(List->CompareStrings(List->Get(I - 1), List->Get(I)), 0) << I;
    }
    if (List->Get(I) == u"DejaVu Sans") Sans = I;
    if (List->Get(I) == u"DejaVu Sans Mono") Mono = I;
  }
  ASSERT_GE(Sans, 0);
  ASSERT_GE(Mono, 0);
  // DirectWrite's names come without details; those GDI alone found carry them.
  for (int32_t I = 0; I < List->Count(); ++I)
    if (auto* Info = dynamic_cast<TFontInfo*>(List->GetObject(I))) {
      EXPECT_EQ(Info->Name, List->Get(I));
      if (Info->Name == u"DejaVu Sans Mono") {
        EXPECT_TRUE(Info->FixedPitch);
      }
    }
}

// A zero wait succeeds only if the worker has already ended by the time Stop returns.
TEST_F(WinTextElement, TheFontThreadStopsWhenAsked) {
  RefPtr<TFontThread> Thread = CreateFontThread();
  Thread->Stop();
  EXPECT_TRUE(Thread->WaitForTimeout(0));
}

// Outside the fixture, so it initializes the library itself. Heights are whole pixels and 22 may
// fall between two sizes, so up to two pixels less are accepted, but nothing above.
TEST(WinTextElementSize, APixelHeightGivesASizeOfThatLineHeight) {
  Initialize_text();
  const float Size = SizeForPixelHeight(u"DejaVu Sans", 22);
  const int32_t H = MetricsOf(Font(u"DejaVu Sans", Size)).Height;
  EXPECT_LE(H, 22);
  EXPECT_GE(H, 20);
}

}  // namespace wintextelement_test
}  // namespace app
