// Vector text on GDI: outlines, metrics and renderings of a TrueType face made by the tests
// (testsupport/TestFontWriter) and installed for this process only, whose every outline and
// advance is known (75 points is 100 pixels per em at 96 pixels per inch, so a font unit is a
// tenth of a pixel); an italic face of the system; and a cached text rendered by a second
// process, which never had the face.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/Foundation.h"
#include "foundation/SysInfo.h"
#include "foundation/kvStream.h"
#include "foundation/win/WinApi.h"
#include "imaging/Imaging.h"
#include "imaging/kvBitmap.h"
#include "testsupport/TestFontWriter.h"
#include "testsupport/win/TestChildProcess.h"
#include "testsupport/win/TestPrivateFont.h"
#include "text/Text.h"
#include "text/kvGlyphCache.h"
#include "text/kvTextProducer2.h"
#include "text/tests/GlyphPlaceChecks.h"
#include "text/win/winFontUtils.h"
#include "text/win/winTextVectorizer.h"

namespace app::testing {
namespace {

using testsupport::TPrivateFont;
using testsupport::TTestFont;
using testsupport::TTestFontGlyph;
using testsupport::TTestFontPoint;

// The family name stored in the test font. Glyph IDs and font caches name it with a colon and the
// style after it, so the plain face appears below as Face + ":".
constexpr const char16_t* Face = u"Qor Glyph Test";
// SetUpTestSuite repeats this name as a narrow literal when it makes the bitmap font; the two have
// to stay equal, or GDI will pick another face.
constexpr const char16_t* RasterFace = u"Qor Raster Test";  // a face without outlines

// A rectangle from 100 to 500 font units across, with an advance of 600. At 10 units per pixel
// that is A = 10, B = 40 and C = 10, the numbers the tests below expect.
TTestFontGlyph Box(char16_t C, int16_t Height) {
  return {C, 600, {{{100, 0}, {100, Height}, {500, Height}, {500, 0}}}};
}

// a c e: 40 x 50 pixel boxes, b d g: 40 x 70, each 60 wide with 10 on either side; f: a
// parallelogram whose foot starts 20 left of the pen; o: a round shape of curves; space: 30.
TTestFont GlyphTestFont() {
  TTestFont F;
  F.Family = Face;
  // A point marked false is off the curve, a quadratic control point. The 'f' reaches from -200 to
  // 500 with an advance of 500, so A = -20, B = 70 and C = 0. Changing a coordinate or an advance
  // here shifts the expected numbers in most tests below.
  F.Glyphs = {Box(u'a', 500), Box(u'b', 700), Box(u'c', 500), Box(u'd', 700), Box(u'e', 500), Box(u'g', 700),
              {u'f', 500, {{{-200, 0}, {0, 700}, {500, 700}, {300, 0}}}},
              {u'o', 600,
               {{{300, 0}, {100, 0, false}, {100, 250}, {100, 500, false}, {300, 500}, {500, 500, false}, {500, 250},
                 {500, 0, false}}}},
              {u' ', 300, {}}};
  return F;
}

// The default of 75 points is what makes one em 100 pixels: 75 * 96 / 72. The exact pixel values
// below hold at 96 dpi.
TFontParams Font(const std::u16string& Name = Face, float Size = 75, uint8_t Style = 0) {
  return MakeFontParams(Name, Size, Style, TFColor(), MakeFColor(255, 255, 255), true);
}

// The face GDI picks for a name.
std::u16string ChosenFace(const std::u16string& Name) {
  // GDI answers a request for a missing face with a substitute, so the name is read back from the
  // selected font. The result equals Name just when that face is really there.
  ScreenDC DC;
  SelectedFont Selected(DC.Get(), CreateFontFromParams(Font(Name)));
  wchar_t Buffer[LF_FACESIZE] = {};
  GetTextFaceW(DC.Get(), LF_FACESIZE, Buffer);
  return FromWide(Buffer, int32_t(wcslen(Buffer)));
}

// Reads a single pixel through the row interface, as a row of length 1; the top byte of the result
// is its alpha.
uint32_t PixelOf(TBitmap* B, int32_t X, int32_t Y) {
  uint32_t P = 0;
  B->GetPixels32(std::span<uint32_t>(&P, 1), 0, X, Y, 1);
  return P;
}
uint32_t AlphaOf(TBitmap* B, int32_t X, int32_t Y) { return PixelOf(B, X, Y) >> 24; }

std::string RgbaOf(TBitmap* B) {
  // The size goes in front, as in "62x102:", so that images of different shapes never compare
  // equal through their bytes alone. The pixels follow raw and may hold zero bytes, so the string
  // has to be stored and read back in binary.
  std::string R = std::to_string(B->Width) + "x" + std::to_string(B->Height) + ":";
  std::vector<uint32_t> Row(size_t(B->Width));
  for (int32_t Y = 0; Y < B->Height; ++Y) {
    B->GetPixels32(Row, 0, 0, Y, B->Width);
    R.append(reinterpret_cast<const char*>(Row.data()), Row.size() * 4);
  }
  return R;
}

struct TBounds {
  // The extremes start inverted, so the first point replaces all four. A path without points keeps
  // them, and a comparison with real coordinates then fails.
  float MinX = 1e9f, MinY = 1e9f, MaxX = -1e9f, MaxY = -1e9f;
};
// Control points count like points on the curve. For the 'o' this changes nothing, as its curve
// touches the same box as its control points.
TBounds BoundsOf(const TPath& P) {
  TBounds B;
  for (int32_t I = 0; I < P.Count; ++I) {
    B.MinX = std::min(B.MinX, P.Points[size_t(I)].X);
    B.MaxX = std::max(B.MaxX, P.Points[size_t(I)].X);
    B.MinY = std::min(B.MinY, P.Points[size_t(I)].Y);
    B.MaxY = std::max(B.MaxY, P.Points[size_t(I)].Y);
  }
  return B;
}

// Installs both test fonts for the whole suite and builds texts, producers and glyph IDs from
// them. GlyphCacheWin inherits the suite set-up, so the fonts are installed again for it and the
// Initialize calls have to bear being repeated in one process.
class VectorTextWin : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Initialize_foundation();
    Initialize_imaging();
    Initialize_SysInfo();
    Initialize_text();
    TheFont = new TPrivateFont(testsupport::MakeTestFont(GlyphTestFont()));
    TheRasterFont = new TPrivateFont(testsupport::MakeTestBitmapFont("Qor Raster Test", 16));
  }
  static void TearDownTestSuite() {
    delete TheFont;
    delete TheRasterFont;
    // Cleared so that no pointer to a deleted font remains between this suite and a derived one,
    // which shares the same two variables.
    TheFont = TheRasterFont = nullptr;
  }
  // Runs before each test: without the faces GDI would substitute others, and the checks would
  // measure the wrong font.
  void SetUp() override {
    ASSERT_TRUE(TheFont->Installed());
    ASSERT_TRUE(TheRasterFont->Installed());
  }

  static RefPtr<TSimpleVectorText> Text(std::vector<std::u16string> Lines, const TFontParams& F = Font()) {
    return CreateSimpleVectorText(F, Lines);
  }
  // A fresh producer per call, so LineRects and other results of one rendering do not mix with
  // another's. Alignment is 0 for left, 1 for centre and 2 for right.
  static RefPtr<TTextProducer> Producer(RefPtr<TVectorText> T, uint8_t Alignment = 0) {
    RefPtr<TTextProducer> P = New<TTextProducer>();
    P->SetVectorText(std::move(T));
    P->Alignment = Alignment;
    return P;
  }
  // Lets the vectorizer lay out a text of one character and takes the ID of its first glyph, which
  // is what GetGlyphPath asks for. The ID carries the font name and size, so the same character in
  // another size gives another outline.
  static TGlyphID GlyphOf(char16_t C, const TFontParams& F = Font()) {
    RefPtr<TVectorizer> V = CreateVectorizer();
    RefPtr<TTextElementEx> E = V->CreateTextElement(F, std::u16string(1, C));
    TGlyphInfo Info;
    E->GetGlyphInfo(0, Info);
    return Info.ID;
  }

  static inline TPrivateFont* TheFont = nullptr;
  static inline TPrivateFont* TheRasterFont = nullptr;
};

TEST_F(VectorTextWin, TheTestFaceIsThere) {
  EXPECT_TRUE(ChosenFace(Face) == Face);
  RefPtr<TVectorizer> V = CreateVectorizer();
  ASSERT_NE(V, nullptr);
  EXPECT_TRUE(V->IsOutlineFont(Font()));
  EXPECT_TRUE(V->IsOutlineFont(Font(u"Liberation Serif")));
  EXPECT_TRUE(ChosenFace(RasterFace) == RasterFace);
  // The face is known to be selected at this point, so the false answer comes from its lack of
  // outlines and not from a substitute.
  EXPECT_FALSE(V->IsOutlineFont(Font(RasterFace, 12)));
  TOutlineMetrics M;
  V->GetOutlineMetrics(M, Font());
  EXPECT_EQ(M.Ascent, 80);
  EXPECT_EQ(M.Descent, 20);
  // Negative positions lie below the baseline, although y in the outlines grows downwards.
  EXPECT_EQ(M.UnderlinePosition, -10);
  EXPECT_EQ(M.UnderlineSize, 5);
  EXPECT_GT(M.StrikeoutPosition, 0);
}

TEST_F(VectorTextWin, GlyphOutlines) {
  RefPtr<TVectorizer> V = CreateVectorizer();
  struct TCase {
    char16_t Char;
    // A lower bound, because GDI may describe the same shape with additional points; the bounds
    // below pin the shape itself.
    int32_t Points;  // at least
    float MinX, MinY, MaxX, MaxY;
  };
  const TCase Cases[] = {
      {u'a', 4, 10, -50, 50, 0},   // y grows downwards from the baseline
      {u'b', 4, 10, -70, 50, 0},
      {u'f', 4, -20, -70, 50, 0},  // starts where its A width says: left of the pen
      {u'o', 9, 10, -50, 50, 0},
  };
  for (const TCase& C : Cases) {
    const TGlyphID ID = GlyphOf(C.Char);
    // No style is set, so nothing follows the colon.
    EXPECT_TRUE(ID.FontName == std::u16string(Face) + u":");
    TPath P;
    EXPECT_TRUE(V->GetGlyphPath(ID, P));
    ASSERT_GE(P.Count, C.Points) << char(C.Char);
    EXPECT_EQ(P.Points[0].Kind, pk_MoveTo) << char(C.Char);
    const TBounds B = BoundsOf(P);
    EXPECT_NEAR(B.MinX, C.MinX, 0.01) << char(C.Char);
    EXPECT_NEAR(B.MinY, C.MinY, 0.01) << char(C.Char);
    EXPECT_NEAR(B.MaxX, C.MaxX, 0.01) << char(C.Char);
    EXPECT_NEAR(B.MaxY, C.MaxY, 0.01) << char(C.Char);
  }
  // The round glyph is made of curves.
  TPath O;
  V->GetGlyphPath(GlyphOf(u'o'), O);
  bool Curves = false;
  // Either kind of curve will do, as the test asks that the round shape was not flattened into
  // lines.
  for (int32_t I = 0; I < O.Count; ++I) Curves = Curves || O.Points[size_t(I)].Kind == pk_Cubic || O.Points[size_t(I)].Kind == pk_Quad;
  EXPECT_TRUE(Curves);
  // A space has no outline; twice the size, twice the outline.
  TPath Space;
  // True with no points: the result tells that the glyph was read, not that it has ink.
  EXPECT_TRUE(V->GetGlyphPath(GlyphOf(u' '), Space));
  EXPECT_EQ(Space.Count, 0);
  TPath Large;
  // 150 points are 200 pixels per em, so the left edge at 100 units lands on 20 and the top at 500
  // units on -100.
  V->GetGlyphPath(GlyphOf(u'a', Font(Face, 150)), Large);
  EXPECT_NEAR(BoundsOf(Large).MinX, 20, 0.01);
  EXPECT_NEAR(BoundsOf(Large).MinY, -100, 0.01);
}

TEST_F(VectorTextWin, GlyphInfoOfTheElements) {
  RefPtr<TSimpleVectorText> T = Text({u"af o"});
  ASSERT_EQ(T->LineGlyphCount(0), 4);
  struct TCase {
    int32_t Glyph, X, A, B, C;
  };
  // X adds up the advances before the glyph: 'f' starts at 60, the space at 60 + 50 = 110 and 'o'
  // at 110 + 30 = 140. A + B + C is the glyph's own advance, for 'f' -20 + 70 + 0 = 50.
  const TCase Cases[] = {{0, 0, 10, 40, 10}, {1, 60, -20, 70, 0}, {3, 140, 10, 40, 10}};
  for (const TCase& C : Cases) {
    TGlyphInfoEx* G = T->GetGlyph(0, C.Glyph);
    ASSERT_NE(G, nullptr);
    EXPECT_EQ(G->Info.X, C.X) << C.Glyph;
    EXPECT_EQ(G->Info.A, C.A) << C.Glyph;
    EXPECT_EQ(G->Info.B, C.B) << C.Glyph;
    EXPECT_EQ(G->Info.C, C.C) << C.Glyph;
    EXPECT_EQ(G->Info.Ascent, 80) << C.Glyph;
    EXPECT_EQ(G->Info.Descent, 20) << C.Glyph;
  }
  EXPECT_EQ(T->GetGlyph(0, 2)->Path.Count, 0);
}

TEST_F(VectorTextWin, OneEmptyLineRendersTwoWideAndLineHeightPlusTwoHigh) {
  for (double Scale : {1.0, 0.5, 0.25}) {
    RefPtr<TImage> Image = Producer(Text({u""}))->Render(0xFF000000u, 0, Scale);
    ASSERT_NE(Image, nullptr);
    EXPECT_EQ(Image->GetBitmap()->Width, 2) << Scale;
    // The extra 2 is a margin of one pixel on each side, which is not scaled: the heights are 102,
    // 52 and 27.
    EXPECT_EQ(Image->GetBitmap()->Height, int32_t(std::nearbyint(100 * Scale)) + 2) << Scale;
  }
}

TEST_F(VectorTextWin, RightAndCentreAlignmentOfTwoLines) {
  struct TCase {
    uint8_t Alignment;
    int32_t SecondLeft;  // where the 60-wide second line's cell starts beside the 180-wide first
  };
  // The second line has 180 - 60 = 120 pixels to spare. None, half or all of it goes to the left,
  // after the margin of 1: 1, 61 or 121.
  const TCase Cases[] = {{0, 1}, {1, 61}, {2, 121}};
  for (const TCase& C : Cases) {
    RefPtr<TTextProducer> P = Producer(Text({u"aca", u"e"}), C.Alignment);
    RefPtr<TImage> Image = P->Render(0xFF000000u, 0, 1);
    TBitmap* B = Image->GetBitmap();
    EXPECT_EQ(B->Width, 182);
    EXPECT_EQ(B->Height, 202);
    ASSERT_EQ(P->LineRects.Count, 2);
    EXPECT_EQ(P->LineRects.Items[0], (TRect{1, 1, 181, 101}));
    EXPECT_EQ(P->LineRects.Items[1], (TRect{C.SecondLeft, 101, C.SecondLeft + 60, 201}));
    // The second line's box: 10 in from its cell, 40 wide, 50 high above the baseline at 181.
    const int32_t Ink = C.SecondLeft + 10;
    // The first and the last column of the box are solid and their outer neighbours empty, so a
    // shift by one pixel fails. The baseline is at 1 + 100 + 80 = 181 and the box fills rows 131
    // to 180, which leaves row 130 blank.
    EXPECT_EQ(AlphaOf(B, Ink, 150), 255u) << int(C.Alignment);
    EXPECT_EQ(AlphaOf(B, Ink + 39, 180), 255u) << int(C.Alignment);
    EXPECT_EQ(AlphaOf(B, Ink - 1, 150), 0u) << int(C.Alignment);
    EXPECT_EQ(AlphaOf(B, Ink + 40, 150), 0u) << int(C.Alignment);
    EXPECT_EQ(AlphaOf(B, Ink, 130), 0u) << int(C.Alignment);
  }
}

TEST_F(VectorTextWin, GlyphLeaningLeftOfThePenWidensTheRendering) {
  RefPtr<TImage> Upright = Producer(Text({u"a"}))->Render(0xFF000000u, 0, 1);
  RefPtr<TImage> Leaning = Producer(Text({u"f"}))->Render(0xFF000000u, 0, 1);
  EXPECT_EQ(Upright->GetBitmap()->Width, 60 + 2);
  // The advance of 50, the 20 pixels left of the pen, and the margins.
  EXPECT_EQ(Leaning->GetBitmap()->Width, 50 + 20 + 2);
  TBitmap* B = Leaning->GetBitmap();
  // The outermost columns have to stay empty in every row; ink there would mean the lean was cut
  // off or ate into the margin.
  for (int32_t Y = 0; Y < B->Height; ++Y) {
    EXPECT_EQ(AlphaOf(B, 0, Y), 0u) << Y;
    EXPECT_EQ(AlphaOf(B, B->Width - 1, Y), 0u) << Y;
  }
  EXPECT_GT(AlphaOf(B, 2, 79), 0u);  // the foot, just above the baseline at 81
}

TEST_F(VectorTextWin, ItalicTextOfTheSystemIsNotCut) {
  // Every outline point of every glyph lies inside the rendering, whatever the face's overhangs
  // and the scale: the per-glyph boxes are the extremes of the drawn points.
  for (const std::u16string& S : {std::u16string(u"fff"), std::u16string(u"jf"), std::u16string(u"Wf")})
    for (double Scale : {1.0, 4.0, 0.3}) {
      RefPtr<TSimpleVectorText> T = Text({S}, Font(u"Liberation Serif", 72, fs_Italic));
      // The size is that of the whole text at this scale, against which the place of each glyph's
      // bitmap is checked.
      const TFloatPoint Size = T->GetBitmapSize(Scale, 0);
      RefPtr<TTextProducer> P = Producer(T);
      TTxtBmpList List;
      P->RenderGlyphBitmaps(0xFF000000u, 0x00000000u, Scale, false, false, {0, 0}, List);
      // One bitmap per character: these strings hold no spaces, and the loop below would otherwise
      // skip a glyph unnoticed.
      ASSERT_EQ(TxtBmpListCount(List), Length(S));
      for (int32_t I = 0; I < TxtBmpListCount(List); ++I) {
        const TTxtBmpItem* Item = TxtBmpListItem(List, I);
        EXPECT_GE(Item->Position.X, 0) << I << " at " << Scale;
        EXPECT_GE(Item->Position.Y, 0) << I << " at " << Scale;
        EXPECT_LE(Item->Position.X + Item->Bitmap->Width, Size.X) << I << " at " << Scale;
        EXPECT_LE(Item->Position.Y + Item->Bitmap->Height, Size.Y) << I << " at " << Scale;
      }
      TxtBmpListClear(List);
    }
}

TEST_F(VectorTextWin, BackgroundOfTheTextColourWithAlphaZeroLeavesTheCoverage) {
  const uint32_t Color = 0xFF2060A0u;
  // The background has the text's RGB and alpha 0, so blending an edge pixel changes its alpha and
  // leaves its colour alone. With another background colour the edges would be tinted.
  RefPtr<TImage> Image = Producer(Text({u"o"}))->Render(Color, Color & 0x00FFFFFFu, 1);
  TBitmap* B = Image->GetBitmap();
  bool Partial = false;
  for (int32_t Y = 0; Y < B->Height; ++Y)
    for (int32_t X = 0; X < B->Width; ++X) {
      const uint32_t P = PixelOf(B, X, Y);
      ASSERT_EQ(P & 0x00FFFFFFu, Color & 0x00FFFFFFu) << X << "," << Y;
      Partial = Partial || ((P >> 24) > 0 && (P >> 24) < 255);
    }
  EXPECT_TRUE(Partial);
  // The middle of the 'o': 1 + 30 across, and 25 above the baseline at 81.
  EXPECT_EQ(PixelOf(B, 31, 56), Color);  // inside the round glyph
}

TEST_F(VectorTextWin, PerGlyphBitmapsCarryWordNumbers) {
  RefPtr<TTextProducer> P = Producer(Text({u"ab cd", u"eg"}));
  TTxtBmpList List;
  P->RenderGlyphBitmaps(0xFF000000u, 0x00000000u, 1, false, false, {0, 0}, List);
  // Line, word, glyph index within the line, then the position. Words are numbered on across
  // lines, so "eg" is word 2, while the glyph index starts again. The 'c' has index 3 because the
  // space counts, and stands at 1 + 60 + 60 + 30 = 151.
  const TGlyphPlace Want[] = {{0, 0, 0, 1, 1}, {0, 0, 1, 61, 1}, {0, 1, 3, 151, 1}, {0, 1, 4, 211, 1},
                        {1, 2, 0, 1, 101}, {1, 2, 1, 61, 101}};
  ASSERT_EQ(TxtBmpListCount(List), int32_t(std::size(Want)));  // the space makes none
  for (int32_t I = 0; I < TxtBmpListCount(List); ++I) {
    const TTxtBmpItem* Item = TxtBmpListItem(List, I);
    ExpectGlyphPlace(*Item, Want[I], I);
    // Each bitmap is the glyph's cell without a margin, so ink starts at column 10 and the last
    // row above the baseline is 79.
    EXPECT_EQ(Item->Bitmap->Width, 60) << I;
    EXPECT_EQ(Item->Bitmap->Height, 100) << I;
    EXPECT_EQ(AlphaOf(Item->Bitmap.Get(), 10, 79), 255u) << I;
    EXPECT_EQ(AlphaOf(Item->Bitmap.Get(), 9, 79), 0u) << I;
  }
  TxtBmpListClear(List);
}

// ---------------------------------------------------------------------------------------------
// The glyph cache with GDI outlines

class GlyphCacheWin : public VectorTextWin {
protected:
  void SetUp() override {
    VectorTextWin::SetUp();
    // The exact glyph counts below need a cache without glyphs from earlier tests, hence a new
    // name for each one. Round is raised before use, so the letters begin at B and repeat after 26
    // tests.
    GetGlyphCache()->SetName(u"win test " + std::u16string(1, char16_t(u'A' + ++Round % 26)));
  }
  // Returns -1 when there is no cache for the font name at all, which is different from 0 for a
  // cache without glyphs.
  static int32_t GlyphsOf(const std::u16string& FontName) {
    int32_t Index = 0;
    TFontCache* F = GetGlyphCache()->FindFontCache(FontName, Index);
    return F ? int32_t(F->Glyphs.size()) : -1;
  }
  // F is taken by value because CreateCachedVectorText may change the font it is given; the
  // caller's copy stays as it was.
  static RefPtr<TCachedVectorText> Build(std::vector<std::u16string> Lines, TFontParams F = Font()) {
    return CreateCachedVectorText(F, Lines);
  }
  // RendersTheStoredStreams repeats these RenderEx arguments in the second process. Both calls
  // have to change together, or the pixels will differ for that reason alone.
  static std::string Render(RefPtr<TVectorText> T) {
    RefPtr<TImage> Image = Producer(std::move(T))->RenderEx(0xFF000000u, 0x00FFFFFFu, 1, true, false, {0, 0}, u"");
    return RgbaOf(Image->GetBitmap());
  }
  static inline int32_t Round = 0;
};

TEST_F(GlyphCacheWin, TheSameTextTwiceAddsNoGlyphAndRendersLikeTheLiveText) {
  const std::u16string FontName = std::u16string(Face) + u":";
  RefPtr<TCachedVectorText> First = Build({u"abc", u"of a"});
  // Distinct characters, with the space among them: a, b, c, o, f and the space. The 'a' of the
  // second line is found again, and "abd" below adds just the d.
  EXPECT_EQ(GlyphsOf(FontName), 6);
  RefPtr<TCachedVectorText> Second = Build({u"abc", u"of a"});
  EXPECT_EQ(GlyphsOf(FontName), 6);
  Build({u"abd"});
  EXPECT_EQ(GlyphsOf(FontName), 7);
  const std::string Live = Render(Text({u"abc", u"of a"}));
  EXPECT_EQ(Render(First), Live);
  EXPECT_EQ(Render(Second), Live);
}

TEST_F(GlyphCacheWin, TextInAFaceWithoutOutlinesIsBuiltInArial) {
  // Passed directly and not through Build, so that the change of the name to Arial can be seen
  // here.
  TFontParams F = Font(RasterFace, 12);
  RefPtr<TCachedVectorText> T = CreateCachedVectorText(F, std::vector<std::u16string>{u"ab"});
  EXPECT_TRUE(F.Name == u"Arial");
  ASSERT_EQ(T->LineGlyphCount(0), 2);
  EXPECT_TRUE(T->Lines[0]->Glyphs[0]->FontName == u"Arial:");
  // The raster face must not leave even an empty cache behind.
  EXPECT_EQ(GlyphsOf(std::u16string(RasterFace) + u":"), -1);
  TPath P;
  T->LineGlyphPath(0, 0, P);
  EXPECT_GT(P.Count, 0);
}

TEST_F(GlyphCacheWin, GlyphCachedAt36PointsAndUsedAt72DoublesWithIts36PointMetrics) {
  // The order matters: the 36-point text puts the glyph into the cache, and the 72-point text then
  // finds it there, as the size is not part of what a cached glyph is looked up by.
  RefPtr<TCachedVectorText> Small = Build({u"b"}, Font(Face, 36));
  RefPtr<TCachedVectorText> Large = Build({u"b"}, Font(Face, 72));
  TPath P36, P72;
  Small->LineGlyphPath(0, 0, P36);
  Large->LineGlyphPath(0, 0, P72);
  ASSERT_GT(P36.Count, 0);
  ASSERT_EQ(P72.Count, P36.Count);
  for (int32_t I = 0; I < P36.Count; ++I) {
    EXPECT_FLOAT_EQ(P72.Points[size_t(I)].X, 2 * P36.Points[size_t(I)].X);
    EXPECT_FLOAT_EQ(P72.Points[size_t(I)].Y, 2 * P36.Points[size_t(I)].Y);
  }
  // 36 points are 48 pixels per em: 0.7 * 48 = 33.6, and twice that is 67.2.
  EXPECT_NEAR(BoundsOf(P72).MinY, -67.2, 0.05);  // 0.7 em of 48 pixels, doubled
  TGlyphInfo I36, I72;
  Small->LineGlyphInfo(0, 0, I36);
  Large->LineGlyphInfo(0, 0, I72);
  // The path is scaled to the size asked for but the glyph info is not: both texts report the
  // advance of 29 measured at 48 pixels per em.
  EXPECT_EQ(I72.Advance, I36.Advance);
  EXPECT_EQ(I72.B, I36.B);
  EXPECT_EQ(I72.Ascent, I36.Ascent);
  EXPECT_NEAR(I36.Advance, 29, 1);  // 0.6 em of 48 pixels
}

// The cached text and the font cache its glyphs need, as files for the second process.
std::filesystem::path StreamFolder() { return std::filesystem::path(APP_TEST_TMP) / "glyphcache"; }

void WriteFile(const std::filesystem::path& P, TMemoryStream* S) {
  std::ofstream F(P, std::ios::binary);
  F.write(reinterpret_cast<const char*>(S->Data.data()), std::streamsize(S->Size));
}

// A missing file gives an empty stream and no error. Writing leaves the position at the end, so it
// is set back for the reader.
RefPtr<TMemoryStream> ReadFile(const std::filesystem::path& P) {
  std::ifstream F(P, std::ios::binary);
  const std::string Bytes((std::istreambuf_iterator<char>(F)), std::istreambuf_iterator<char>());
  RefPtr<TMemoryStream> S = New<TMemoryStream>();
  if (!Bytes.empty()) S->WriteData(Bytes.data(), int32_t(Bytes.size()));
  S->SetPosition(0);
  return S;
}

// Binary mode matters on Windows, where text mode would change line ends inside the pixel data. A
// missing file reads as an empty string, which never equals an image, since that begins with its
// size.
std::string ReadText(const std::filesystem::path& P) {
  std::ifstream F(P, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(F)), std::istreambuf_iterator<char>());
}

// Passed by the parent case and asked for by the child case, which skips itself without it in an
// ordinary run.
constexpr const char16_t* ChildMarker = u"QOR_GLYPH_CACHE_CHILD";

TEST_F(GlyphCacheWin, SavedTextRendersTheSamePixelsInAProcessWithoutTheFont) {
  // An empty line and a double space are included, so that lines and glyphs without ink pass
  // through the streams too.
  RefPtr<TCachedVectorText> Built = Build({u"bag of", u"", u"dog  face"});
  const std::string Pixels = Render(Built);
  RefPtr<TMemoryStream> TextStream = New<TMemoryStream>();
  Built->SaveToStream(TextStream.Get());
  RefPtr<TMemoryStream> FontStream = New<TMemoryStream>();
  int32_t Index = 0;
  // The text stream alone is not enough to draw from: its glyphs refer to the font cache, so that
  // goes into a stream of its own.
  testsupport::WriteFontCache(FontStream.Get(), GetGlyphCache()->FindFontCache(std::u16string(Face) + u":", Index));

  // Read back here first: the same lines, pointers and metrics.
  RefPtr<TCachedVectorText> Read;
  // Saving left the position at the end, and loading reads from the current one.
  TextStream->SetPosition(0);
  TCachedVectorText::LoadFromStream(Read, TextStream.Get(), {});
  ASSERT_NE(Read, nullptr);
  EXPECT_EQ(Read->Metrics, Built->Metrics);
  ASSERT_EQ(Read->LineCount, 3);
  for (int32_t L = 0; L < 3; ++L) {
    ASSERT_EQ(Read->LineGlyphCount(L), Built->LineGlyphCount(L));
    for (int32_t G = 0; G < Read->LineGlyphCount(L); ++G) {
      EXPECT_EQ(Read->Lines[size_t(L)]->Glyphs[size_t(G)]->X, Built->Lines[size_t(L)]->Glyphs[size_t(G)]->X);
      EXPECT_EQ(Read->Lines[size_t(L)]->Glyphs[size_t(G)]->Index, Built->Lines[size_t(L)]->Glyphs[size_t(G)]->Index);
    }
  }
  EXPECT_EQ(Render(Read), Pixels);

  std::filesystem::create_directories(StreamFolder());
  WriteFile(StreamFolder() / "text.bin", TextStream.Get());
  WriteFile(StreamFolder() / "font.bin", FontStream.Get());
  // Removes the result of an earlier run, which could otherwise pass for this one if the child
  // wrote nothing.
  std::filesystem::remove(StreamFolder() / "child.rgba");
  ASSERT_EQ(testsupport::RunTestChild(u"GlyphCacheWithoutTheFont.*", ChildMarker), 0u);
  // Needed besides the exit code, as a child that skipped its test would also return 0.
  EXPECT_TRUE(ReadText(StreamFolder() / "child.rgba") == Pixels);
}

// A plain TEST and not a fixture case, because VectorTextWin would install the very face this
// process has to be without.
TEST(GlyphCacheWithoutTheFont, RendersTheStoredStreams) {
  if (!testsupport::IsTestChild(ChildMarker)) GTEST_SKIP() << "run by the parent case";
  Initialize_foundation();
  Initialize_imaging();
  Initialize_SysInfo();
  Initialize_text();
  ASSERT_FALSE(ChosenFace(Face) == Face);  // this process never had the face
  GetGlyphCache()->SetName(u"child");
  // The cache has to be loaded before the text is drawn, as with the face absent nothing else can
  // supply the outlines.
  ASSERT_NE(GetGlyphCache()->LoadFontCache(ReadFile(StreamFolder() / "font.bin").Get()), nullptr);
  RefPtr<TCachedVectorText> Text;
  TCachedVectorText::LoadFromStream(Text, ReadFile(StreamFolder() / "text.bin").Get(), {});
  ASSERT_NE(Text, nullptr);
  RefPtr<TTextProducer> P = New<TTextProducer>();
  P->SetVectorText(Text);
  RefPtr<TImage> Image = P->RenderEx(0xFF000000u, 0x00FFFFFFu, 1, true, false, {0, 0}, u"");
  std::ofstream F(StreamFolder() / "child.rgba", std::ios::binary);
  // The string is written at its full length, zero bytes included, and the stream is flushed when
  // F goes out of scope, before the parent reads the file.
  F << RgbaOf(Image->GetBitmap());
}

}  // namespace
}  // namespace app::testing
