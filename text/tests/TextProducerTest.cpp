// Vector text and the text producer over the made-up fonts of FakeVectorizer.h, whose outlines
// and metrics are known exactly: glyph metrics taken from outlines, line extents, layout,
// rendering sizes, alignment, leaning glyphs, colours, underline, cancelling, and the per-glyph
// bitmaps with their word numbers.
#include "text/kvTextProducer2.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Foundation.h"
#include "imaging/Imaging.h"
#include "imaging/kvBitmap.h"
#include "text/Text.h"
#include "text/tests/FakeVectorizer.h"
#include "text/tests/GlyphPlaceChecks.h"

namespace app::testing {
namespace {

TFontParams Fake(float Size = 20) { return MakeFontParams(u"Fake", Size, 0, TFColor(), MakeFColor(255, 255, 255), true); }

bool Same(const TFloatPoint& A, const TFloatPoint& B) { return A.X == B.X && A.Y == B.Y; }

uint32_t PixelOf(TBitmap* B, int32_t X, int32_t Y) {
  uint32_t P = 0;
  B->GetPixels32(std::span<uint32_t>(&P, 1), 0, X, Y, 1);
  return P;
}
uint32_t AlphaOf(TBitmap* B, int32_t X, int32_t Y) { return PixelOf(B, X, Y) >> 24; }
uint32_t Pixel(TImage* Image, int32_t X, int32_t Y) { return PixelOf(Image->GetBitmap(), X, Y); }
uint32_t Alpha(TImage* Image, int32_t X, int32_t Y) { return Pixel(Image, X, Y) >> 24; }

// Sum of the alpha of every pixel, in whole pixels.
double Coverage(TBitmap* B) {
  double Sum = 0;
  std::vector<uint32_t> Row(size_t(B->Width));
  for (int32_t Y = 0; Y < B->Height; ++Y) {
    B->GetPixels32(Row, 0, 0, Y, B->Width);
    for (uint32_t P : Row) Sum += double(P >> 24) / 255.0;
  }
  return Sum;
}

class VectorText : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Initialize_foundation();
    Initialize_imaging();
    Initialize_text();
  }

  static RefPtr<TSimpleVectorText> Text(std::vector<std::u16string> Lines, float Size = 20) {
    return CreateSimpleVectorText(Fake(Size), Lines);
  }
  static RefPtr<TTextProducer> Producer(RefPtr<TVectorText> T, uint8_t Alignment = 0) {
    RefPtr<TTextProducer> P = New<TTextProducer>();
    P->SetVectorText(std::move(T));
    P->Alignment = Alignment;
    return P;
  }

  FakeVectorizerScope Fakes;
};

TEST_F(VectorText, GlyphMetricsComeFromTheOutline) {
  RefPtr<TSimpleVectorText> T = Text({u"a f"});
  EXPECT_EQ(T->LineGlyphCount(0), 3);
  EXPECT_EQ(T->Metrics.Ascent, 16);
  EXPECT_EQ(T->Metrics.Descent, 4);
  struct TCase {
    int32_t Glyph, A, B, C, Advance, Ascent, Descent, X, Points;
  };
  const TCase Cases[] = {
      {0, 2, 16, 2, 20, 16, 4, 0, 5},     // box from 2 to 18, 14 high
      {1, 0, 0, 10, 10, 16, 4, 20, 0},    // a space keeps what the element said
      {2, -6, 21, 5, 20, 16, 4, 30, 4},   // the foot at -5.2 (A the pixel left of it), top right at 15
  };
  for (const TCase& C : Cases) {
    TGlyphInfoEx* G = T->GetGlyph(0, C.Glyph);
    ASSERT_NE(G, nullptr);
    EXPECT_EQ(G->Info.A, C.A) << C.Glyph;
    EXPECT_EQ(G->Info.B, C.B) << C.Glyph;
    EXPECT_EQ(G->Info.C, C.C) << C.Glyph;
    EXPECT_EQ(G->Info.Advance, C.Advance) << C.Glyph;
    EXPECT_EQ(G->Info.Ascent, C.Ascent) << C.Glyph;
    EXPECT_EQ(G->Info.Descent, C.Descent) << C.Glyph;
    EXPECT_EQ(G->Info.Height, C.Ascent + C.Descent) << C.Glyph;
    EXPECT_EQ(G->Info.X, C.X) << C.Glyph;
    EXPECT_EQ(G->Path.Count, C.Points) << C.Glyph;
  }
  EXPECT_EQ(T->GetGlyph(0, 3), nullptr);
  EXPECT_EQ(T->GetGlyph(1, 0), nullptr);
  EXPECT_EQ(T->GetGlyph(0, -1), nullptr);
  // Asked again, the glyph is the one made before.
  EXPECT_EQ(T->GetGlyph(0, 0), T->GetGlyph(0, 0));
}

TEST_F(VectorText, LineExtents) {
  RefPtr<TSimpleVectorText> T = Text({u"fa", u"a ", u""});
  struct TCase {
    int32_t Line, InkLeft, InkWidth, RightSpace, Advance;
  };
  const TCase Cases[] = {
      {0, -6, 46, 0, 40},  // the foot of "f" reaches 5.2 left of the pen start
      {1, 0, 30, 0, 30},   // the pen positions count as edges of the ink too
      {2, 0, 0, 0, 0},
  };
  for (const TCase& C : Cases) {
    TLineExtent E;
    T->GetLineExtent(C.Line, E);
    EXPECT_EQ(E.InkLeft, C.InkLeft) << C.Line;
    EXPECT_EQ(E.InkWidth, C.InkWidth) << C.Line;
    EXPECT_EQ(E.RightSpace, C.RightSpace) << C.Line;
    EXPECT_EQ(E.Advance, C.Advance) << C.Line;
    EXPECT_EQ(E.Ascent, 16) << C.Line;
    EXPECT_EQ(E.Descent, 4) << C.Line;
    EXPECT_EQ(E.Height, 20) << C.Line;
  }
}

TEST_F(VectorText, OneEmptyLineRendersTwoPixelsWideAndLineHeightPlusTwoHigh) {
  for (double Scale : {1.0, 1.5, 0.5}) {
    RefPtr<TSimpleVectorText> T = Text({u""});
    const int32_t H = int32_t(std::nearbyint(20 * Scale));
    const TFloatPoint Size = T->GetBitmapSize(Scale, 0);
    EXPECT_EQ(Size.X, 2) << Scale;
    EXPECT_EQ(Size.Y, H + 2) << Scale;
    RefPtr<TImage> Image = Producer(T)->Render(0xFF000000u, 0x00000000u, Scale);
    ASSERT_NE(Image, nullptr);
    EXPECT_EQ(Image->GetBitmap()->Width, 2) << Scale;
    EXPECT_EQ(Image->GetBitmap()->Height, H + 2) << Scale;
  }
}

TEST_F(VectorText, LayoutWithSpacingAndTextRect) {
  RefPtr<TSimpleVectorText> T = Text({u"f", u"aa"});
  std::vector<TRect> Rects(2);
  std::vector<TFloatPoint> Positions(2);
  TVectorLayout L;
  T->ComputeLayout(2, 100, Rects, Positions, L);
  EXPECT_EQ(Rects[0], (TRect{0, -32, 40, 8}));
  EXPECT_EQ(Rects[1], (TRect{0, -32, 80, 8}));
  EXPECT_EQ(Positions[0].Y, 0);
  EXPECT_EQ(Positions[1].Y, 40 + 20);  // a line, then spacing 100 of half a line
  EXPECT_EQ(L.Size.X, 80);
  EXPECT_EQ(L.Size.Y, 100);
  EXPECT_EQ(L.MaxLeft, 12);
  EXPECT_EQ(L.MaxRight, 0);
  TFloatRect R;
  T->GetTextRect(R, 2, 100);
  EXPECT_EQ(R.Left, 12);
  EXPECT_EQ(R.Top, 0);
  EXPECT_EQ(R.Right, 92);
  EXPECT_EQ(R.Bottom, 100);
  const TFloatPoint Size = T->GetBitmapSize(2, 100);
  EXPECT_EQ(Size.X, 80 + 12 + 2);
  EXPECT_EQ(Size.Y, 100 + 2);
  EXPECT_DOUBLE_EQ(T->GetLineHeight(2), 40);
  // Arrays of another length than the text's lines are a fault of the caller.
  std::vector<TRect> Short(1);
  EXPECT_THROW(T->ComputeLayout(1, 0, Short, Positions, L), EAssertionFailed);
}

TEST_F(VectorText, LeaningGlyphWidensTheRenderingInsteadOfBeingCut) {
  RefPtr<TImage> Upright = Producer(Text({u"a"}))->Render(0xFF000000u, 0, 1);
  RefPtr<TImage> Leaning = Producer(Text({u"f"}))->Render(0xFF000000u, 0, 1);
  EXPECT_EQ(Upright->GetBitmap()->Width, 20 + 2);
  EXPECT_EQ(Leaning->GetBitmap()->Width, 20 + 6 + 2);
  // The whole parallelogram (15 wide, 14 high) is there, its foot in the column after the
  // rendering's empty first one.
  EXPECT_NEAR(Coverage(Leaning->GetBitmap()), 15 * 14, 1);
  for (int32_t Y = 0; Y < Leaning->GetBitmap()->Height; ++Y) EXPECT_EQ(Alpha(Leaning.Get(), 0, Y), 0u) << Y;
  EXPECT_GT(Alpha(Leaning.Get(), 1, 16), 0u);
  // Ten times as large, the foot's fraction of a pixel is ten times as wide: it still fits,
  // since the room left of the pen is the whole pixel at or beyond the ink (6, not 5).
  RefPtr<TImage> Large = Producer(Text({u"f"}))->Render(0xFF000000u, 0, 10);
  EXPECT_EQ(Large->GetBitmap()->Width, 200 + 60 + 2);
  EXPECT_NEAR(Coverage(Large->GetBitmap()), 150 * 140, 2);
  for (int32_t Y = 0; Y < Large->GetBitmap()->Height; ++Y) EXPECT_EQ(Alpha(Large.Get(), 0, Y), 0u) << Y;
}

TEST_F(VectorText, AlignmentOfLinesOfDifferentWidths) {
  struct TCase {
    uint8_t Alignment;
    int32_t SecondLeft;
  };
  // The first line is 60 wide, the second 20; the rendering starts one pixel in.
  const TCase Cases[] = {{0, 1}, {1, 21}, {2, 41}};
  for (const TCase& C : Cases) {
    RefPtr<TTextProducer> P = Producer(Text({u"aaa", u"a"}), C.Alignment);
    RefPtr<TImage> Image = P->Render(0xFF000000u, 0, 1);
    ASSERT_EQ(P->LineRects.Count, 2);
    EXPECT_EQ(P->LineRects.Items[0], (TRect{1, 1, 61, 21})) << int(C.Alignment);
    EXPECT_EQ(P->LineRects.Items[1], (TRect{C.SecondLeft, 21, C.SecondLeft + 20, 41})) << int(C.Alignment);
    // The second line's box ink (2 to 18 of its cell, 14 high above the baseline at 37).
    EXPECT_EQ(Alpha(Image.Get(), C.SecondLeft + 2, 30), 255u) << int(C.Alignment);
    EXPECT_EQ(Alpha(Image.Get(), C.SecondLeft + 17, 30), 255u) << int(C.Alignment);
    EXPECT_EQ(Alpha(Image.Get(), C.SecondLeft + 1, 30), 0u) << int(C.Alignment);
    EXPECT_EQ(Alpha(Image.Get(), C.SecondLeft + 18, 30), 0u) << int(C.Alignment);
  }
}

TEST_F(VectorText, BackgroundOfTheTextColourWithAlphaZeroLeavesTheCoverage) {
  const uint32_t TextColor = 0xFF336699u;
  RefPtr<TImage> Raw = Producer(Text({u"f"}))->Render(TextColor, TextColor & 0x00FFFFFFu, 1);
  // Inside the ink the text colour, outside it the text colour fully transparent, on the
  // slanted edge the text colour with the coverage as alpha.
  EXPECT_EQ(Pixel(Raw.Get(), 10, 10), TextColor);
  EXPECT_EQ(Pixel(Raw.Get(), 0, 0), 0x00336699u);
  bool Partial = false;
  for (int32_t X = 0; X < Raw->GetBitmap()->Width; ++X) {
    const uint32_t P = Pixel(Raw.Get(), X, 10);
    EXPECT_EQ(P & 0x00FFFFFFu, 0x00336699u) << X;
    Partial = Partial || ((P >> 24) > 0 && (P >> 24) < 255);
  }
  EXPECT_TRUE(Partial);

  // Over an opaque background every pixel is opaque: ink in the text colour, the rest the
  // background, the edges between.
  RefPtr<TImage> Over = Producer(Text({u"f"}))->Render(TextColor, 0xFFFFFFFFu, 1);
  EXPECT_EQ(Pixel(Over.Get(), 10, 10), TextColor);
  EXPECT_EQ(Pixel(Over.Get(), 0, 0), 0xFFFFFFFFu);
  for (int32_t X = 0; X < Over->GetBitmap()->Width; ++X) {
    const uint32_t Was = Pixel(Raw.Get(), X, 10), Is = Pixel(Over.Get(), X, 10);
    EXPECT_EQ(Is >> 24, 255u) << X;
    uint32_t Want = 0xFFFFFFFFu;
    BlendColorAOver(Want, Was);
    if ((Was >> 24) == 255) Want = Was;
    EXPECT_EQ(Is, Want) << X;
  }
}

TEST_F(VectorText, UnderlineAndStrikeOutBars) {
  RefPtr<TTextProducer> P = Producer(Text({u"a"}));
  RefPtr<TImage> Plain = P->RenderEx(0xFF000000u, 0, 1, false, false, {0, 0}, u"plain");
  RefPtr<TImage> Lined = P->RenderEx(0xFF000000u, 0, 1, true, true, {0, 0}, u"lined");
  EXPECT_TRUE(Lined->Params.Name == u"lined");
  // The baseline is at 1 + 16. The underline lies 2 to 3 below it, the strike-out 6 to 5 above;
  // both run from the pen start (1) for the ink width and right space (20).
  for (int32_t X = 1; X < 21; ++X) {
    EXPECT_EQ(Alpha(Lined.Get(), X, 19), 255u) << X;
    EXPECT_EQ(Alpha(Plain.Get(), X, 19), 0u) << X;
  }
  EXPECT_EQ(Alpha(Lined.Get(), 21, 19), 0u);
  EXPECT_EQ(Alpha(Lined.Get(), 1, 11), 255u);   // the strike-out left of the box's ink
  EXPECT_EQ(Alpha(Plain.Get(), 1, 11), 0u);
  EXPECT_EQ(Alpha(Lined.Get(), 1, 12), 0u);
}

TEST_F(VectorText, OffsetMovesEveryLine) {
  RefPtr<TTextProducer> P = Producer(Text({u"a"}));
  RefPtr<TImage> Image = P->RenderEx(0xFF000000u, 0, 1, false, false, {-1, -1}, u"");
  ASSERT_EQ(P->LineRects.Count, 1);
  EXPECT_EQ(P->LineRects.Items[0], (TRect{0, 0, 20, 20}));
  EXPECT_EQ(Alpha(Image.Get(), 2, 15), 255u);
  EXPECT_EQ(Alpha(Image.Get(), 3, 16), 0u);
}

TEST_F(VectorText, CancelStopsAfterTheLine) {
  struct Canceller {
    int32_t Calls = 0;
    void Progress(TTextProducer*, bool& Cancel) {
      ++Calls;
      Cancel = true;
    }
  } C;
  RefPtr<TTextProducer> P = Producer(Text({u"a", u"a"}));
  P->OnProgress = BindMethod<&Canceller::Progress>(&C);
  RefPtr<TImage> Image = P->Render(0xFF000000u, 0, 1);
  ASSERT_NE(Image, nullptr);
  EXPECT_EQ(C.Calls, 1);
  EXPECT_EQ(Alpha(Image.Get(), 10, 10), 255u);  // the first line is there
  EXPECT_EQ(Alpha(Image.Get(), 10, 30), 0u);    // the second is not
  P->OnProgress = {};
}

TEST_F(VectorText, NoTextRendersNothing) {
  RefPtr<TTextProducer> P = New<TTextProducer>();
  EXPECT_EQ(P->Render(0xFF000000u, 0, 1), nullptr);
  TTxtBmpList List;
  P->RenderGlyphBitmaps(0xFF000000u, 0, 1, false, false, {0, 0}, List);
  EXPECT_EQ(TxtBmpListCount(List), 0);
}

TEST_F(VectorText, PerGlyphBitmapsCarryLineWordAndGlyphNumbers) {
  RefPtr<TTextProducer> P = Producer(Text({u"ab cd", u" eg"}));
  TTxtBmpList List;
  P->RenderGlyphBitmaps(0xFF000000u, 0x00000000u, 1, true, true, {0, 0}, List);
  // Cells start one pixel in; the second line 20 lower; the space makes no item and ends a word.
  const TGlyphPlace Want[] = {{0, 0, 0, 1, 1}, {0, 0, 1, 21, 1}, {0, 1, 3, 51, 1}, {0, 1, 4, 71, 1},
                        {1, 2, 1, 11, 21}, {1, 2, 2, 31, 21}};
  ASSERT_EQ(TxtBmpListCount(List), int32_t(std::size(Want)));
  for (int32_t I = 0; I < TxtBmpListCount(List); ++I) {
    TTxtBmpItem* Item = TxtBmpListItem(List, I);
    const TGlyphPlace& C = Want[I];
    ExpectGlyphPlace(*Item, C, I);
    // The bitmap is the glyph's cell: its advance wide and the line high.
    ASSERT_NE(Item->Image, nullptr);
    EXPECT_EQ(Item->Bitmap->Width, 20) << I;
    EXPECT_EQ(Item->Bitmap->Height, 20) << I;
    EXPECT_TRUE(Same(Item->CellTopLeft, TFloatPoint{float(C.X), float(C.Y)})) << I;
    EXPECT_TRUE(Same(Item->CellBottomRight, TFloatPoint{float(C.X + 20), float(C.Y + 20)})) << I;
    // The box's ink (2 to 18 across, 2 to 16 down) in the item, nothing around it.
    EXPECT_EQ(AlphaOf(Item->Bitmap.Get(), 2, 2), 255u) << I;
    EXPECT_EQ(AlphaOf(Item->Bitmap.Get(), 17, 15), 255u) << I;
    EXPECT_EQ(AlphaOf(Item->Bitmap.Get(), 1, 2), 0u) << I;
    EXPECT_EQ(AlphaOf(Item->Bitmap.Get(), 18, 16), 0u) << I;
    EXPECT_NEAR(Coverage(Item->Bitmap.Get()), 16 * 14, 0.01) << I;
  }
  EXPECT_EQ(TxtBmpListItem(List, 6), nullptr);
  EXPECT_EQ(List.Items.size(), 16u);
  TxtBmpListClear(List);
  EXPECT_EQ(TxtBmpListCount(List), 0);
  EXPECT_EQ(TxtBmpListItem(List, 0), nullptr);
}

TEST_F(VectorText, SpacesMakeNoItemAndLeaningInkIsKept) {
  RefPtr<TTextProducer> P = Producer(Text({u"  ", u"f"}));
  TTxtBmpList List;
  P->RenderGlyphBitmaps(0xFF102030u, 0xFFFFFFFFu, 1, false, false, {0, 0}, List);
  ASSERT_EQ(TxtBmpListCount(List), 1);
  TTxtBmpItem* F = TxtBmpListItem(List, 0);
  EXPECT_EQ(F->Line, 1);
  EXPECT_EQ(F->Word, 1);  // the line of spaces was a line
  // The cell starts at the pen (1 + 6 for the foot) but the bitmap reaches the foot at 1.8.
  EXPECT_EQ(F->Position.X, 1);
  EXPECT_EQ(F->CellTopLeft.X, 7);
  EXPECT_EQ(F->Bitmap->Width, 26);
  // Coloured over the opaque background.
  EXPECT_EQ(PixelOf(F->Bitmap.Get(), 0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(PixelOf(F->Bitmap.Get(), 10, 10), 0xFF102030u);
}

TEST_F(VectorText, ItemsListGrowsFromSixteenByDoubling) {
  std::u16string Many(40, u'a');
  RefPtr<TTextProducer> P = Producer(Text({Many}, 4));
  TTxtBmpList List;
  P->RenderGlyphBitmaps(0xFF000000u, 0, 1, false, false, {0, 0}, List);
  EXPECT_EQ(TxtBmpListCount(List), 40);
  EXPECT_EQ(List.Items.size(), 64u);
}

}  // namespace
}  // namespace app::testing
