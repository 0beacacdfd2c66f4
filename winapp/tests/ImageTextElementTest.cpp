// Image text elements over a fake font service: measurements fetched once, caret cells, and the
// three-entry picture cache kept in most-recently-used order by colour.
#include "winapp/kvImageTextElement.h"

#include <gtest/gtest.h>

#include <vector>

#include "winapp/tests/DrawTestSupport.h"

namespace app {
namespace imagetextelement_test {

using testsupport::TFakeFontUtils;
using testsupport::TFontServiceScope;

// Checks text elements against a fake font service that counts its calls, so a cached result shows
// up as a counter that stays put. Tests change the colour or background in the element's own font
// parameters and ask for its picture again; the cache entries and the list of rendered colours
// then tell hits from misses. Ranges, caret cells and boxes are compared with the fake's fixed
// measurements. The last test takes the service away to see what is left without one.
TFontParams FontIn(const TFColor& Color) {
  return MakeFontParams(u"Test", 9, 0, Color, MakeFColor(255, 255, 255), true);
}

// Four different colours, one more than the cache has entries, so that D forces a replacement.
const TFColor A = MakeFColor(255, 0, 0), B = MakeFColor(0, 255, 0), C = MakeFColor(0, 0, 255),
              D = MakeFColor(9, 9, 9);

class ImageTextElementTest : public ::testing::Test {
protected:
  void SetUp() override { Initialize_imaging(); }
  TFakeFontUtils* Fake() { return Fonts.Fake; }
  // Draws the element's picture in each colour in turn.
  void RenderIn(TImageTextElement* E, std::initializer_list<TFColor> Colors) {
    for (const TFColor& Color : Colors) {
      E->FontParams.Color = Color;
      TPoint Offset;
      // A failed ASSERT leaves only this helper, not the test that called it.
      ASSERT_NE(E->GetImage(Offset), nullptr);
      EXPECT_EQ(Offset, (TPoint{-1, 0}));
    }
  }
  // Lists the keys from the front, reading only the first CacheCount entries because the rest are
  // not filled.
  std::vector<TFColor> CacheOrder(TImageTextElement* E) {
    std::vector<TFColor> R;
    for (int32_t I = 0; I < E->CacheCount; ++I) R.push_back(E->ImageCache[I].Key.Color);
    return R;
  }
  // As a member it is constructed before SetUp and destroyed after TearDown, so it spans the whole
  // test.
  TFontServiceScope Fonts;
};

TEST_F(ImageTextElementTest, EachColourIsRenderedOnceAndHitsMoveToTheFront) {
  RefPtr<TImageTextElement> E = NewImageTextElement(u"label", 1, 5, FontIn(A), 0);
  // A new colour is added at the end and only a hit moves forward: A, then A B, the hit on A
  // changes nothing, then A B C, and the last A is again at the front already. That makes three
  // renderings for five requests.
  RenderIn(E.Get(), {A, B, A, C, A});
  EXPECT_EQ(Fake()->RenderedColors, (std::vector<TFColor>{A, B, C}));
  EXPECT_EQ(CacheOrder(E.Get()), (std::vector<TFColor>{A, B, C}));
  // The hit takes C from the third place to the first and shifts A and B back by one.
  RenderIn(E.Get(), {C});
  EXPECT_EQ(CacheOrder(E.Get()), (std::vector<TFColor>{C, A, B}));
  EXPECT_EQ(Fake()->Renders, 3);
}

TEST_F(ImageTextElementTest, AFourthColourReplacesTheThirdEntry) {
  RefPtr<TImageTextElement> E = NewImageTextElement(u"label", 1, 5, FontIn(A), 0);
  // The cache is full after C, so D takes the third place while A and B keep theirs.
  RenderIn(E.Get(), {A, B, C, D});
  EXPECT_EQ(CacheOrder(E.Get()), (std::vector<TFColor>{A, B, D}));
  RenderIn(E.Get(), {A});
  EXPECT_EQ(Fake()->Renders, 4);  // the first entry survived
  RenderIn(E.Get(), {C});
  EXPECT_EQ(Fake()->Renders, 5);  // the third did not
}

TEST_F(ImageTextElementTest, BackgroundsCountOnlyForOpaqueText) {
  RefPtr<TImageTextElement> E = NewImageTextElement(u"x", 1, 1, FontIn(A), 0);
  RenderIn(E.Get(), {A});
  // The text is transparent here, so the new background still finds the old picture.
  E->FontParams.BkColor = MakeFColor(1, 2, 3);
  RenderIn(E.Get(), {A});
  EXPECT_EQ(Fake()->Renders, 1);
  // Opaque text makes the background part of the match: this is the second rendering, and the
  // white background below is the third.
  E->FontParams.Transparent = false;
  RenderIn(E.Get(), {A});
  E->FontParams.BkColor = MakeFColor(255, 255, 255);
  RenderIn(E.Get(), {A});
  EXPECT_EQ(Fake()->Renders, 3);
}

TEST_F(ImageTextElementTest, AnEmptyElementHasNoImage) {
  // A length of 0 still makes an element; it merely has nothing to draw.
  RefPtr<TImageTextElement> E = NewImageTextElement(u"label", 3, 0, FontIn(A), 0);
  ASSERT_NE(E, nullptr);
  EXPECT_EQ(E->Length, 0);
  // Starts at 5, 5 to show that GetImage resets the offset even when it returns no picture.
  TPoint Offset{5, 5};
  EXPECT_EQ(E->GetImage(Offset), nullptr);
  EXPECT_EQ(Offset, (TPoint{0, 0}));
  EXPECT_EQ(Fake()->Renders, 0);
}

TEST_F(ImageTextElementTest, TheElementHoldsACopyOfItsRange) {
  // Positions count from 1: three characters from position 2 of "abcdef" are "bcd".
  RefPtr<TImageTextElement> E = NewImageTextElement(u"abcdef", 2, 3, FontIn(A), 2);
  EXPECT_EQ(E->Text, u"bcd");
  EXPECT_EQ(E->Length, 3);
  // Five characters are asked for, but only two remain from position 2 of "bcd".
  RefPtr<TTextElement> Copy = E->CopyRange(2, 5);
  auto* Sub = dynamic_cast<TImageTextElement*>(Copy.Get());
  ASSERT_NE(Sub, nullptr);
  EXPECT_EQ(Sub->Text, u"cd");  // clipped to the text
  EXPECT_EQ(Sub->Flags, 2u);
  EXPECT_EQ(Sub->FontParams.Name, u"Test");
  // A start of 0 gives the same text as a start of 1.
  EXPECT_EQ(NewImageTextElement(u"abc", 0, 2, FontIn(A), 0)->Text, u"ab");
}

TEST_F(ImageTextElementTest, CaretCellsAreClampedToTheText) {
  RefPtr<TImageTextElement> E = NewImageTextElement(u"abcd", 1, 4, FontIn(A), 0);
  // The fake measures 7 per character plus 3 of overhang for any non-empty range.
  EXPECT_EQ(E->GetCaretPos(0), (TCaretPos{0, 0}));
  EXPECT_EQ(E->GetCaretPos(1), (TCaretPos{0, 10}));
  // A cell reaches from the width of the text before its character to the width including it: 7 +
  // 3 = 10 and 2 * 7 + 3 = 17. For the fourth character that is 24 and 31.
  EXPECT_EQ(E->GetCaretPos(2), (TCaretPos{10, 17}));
  EXPECT_EQ(E->GetCaretPos(4), (TCaretPos{24, 31}));
  EXPECT_EQ(E->GetCaretPos(9), E->GetCaretPos(4));
  EXPECT_EQ(E->GetCaretPos(-3), E->GetCaretPos(0));
  EXPECT_FALSE(E->IsClusterContinuation(2));
}

TEST_F(ImageTextElementTest, MeasurementsAreFetchedOnce) {
  RefPtr<TImageTextElement> E = NewImageTextElement(u"abcd", 1, 4, FontIn(A), 0);
  TFontMetrics M;
  E->GetMetrics(M);
  E->GetMetrics(M);
  EXPECT_EQ(M.Height, 10);
  EXPECT_EQ(Fake()->MetricsCalls, 1);
  EXPECT_EQ(E->GetUnderlineSize(), 1);
  EXPECT_EQ(E->GetUnderlinePosition(), -1);
  EXPECT_EQ(Fake()->UnderlineCalls, 1);
  // Counts from here, so that measuring done earlier in the test does not matter.
  const int32_t Before = Fake()->MeasureCalls;
  TTextExtent X;
  E->GetTextExtent(X);
  E->GetTextExtent(X);
  EXPECT_EQ(Fake()->MeasureCalls, Before + 1);
  EXPECT_EQ(X.InkLeft, 1);
  EXPECT_EQ(X.InkWidth, 28);
  EXPECT_EQ(X.RightSpace, 2);
  // Space on the left, ink and space on the right add up: 1 + 28 + 2 = 31, which is also 4 * 7 +
  // 3.
  EXPECT_EQ(X.Advance, 31);
  EXPECT_EQ(E->GetWidth(), 31);
  // The inherited boxes work on these measurements.
  TRect Box;
  E->GetBox(Box, {5, 6});
  // The origin plus the advance and the height: 5 + 31 = 36 and 6 + 10 = 16.
  EXPECT_EQ(Box, (TRect{5, 6, 36, 16}));
  E->GetLineBox(Box, {5, 6});
  // The ink starts at 5 + 1 = 6 and ends at 6 + 28 = 34, and the extra pixel makes 35.
  EXPECT_EQ(Box, (TRect{6, 6, 35, 16}));  // transparent: the ink alone, one pixel more
}

TEST_F(ImageTextElementTest, WithoutAFontServiceNoElementIsMade) {
  SetFontUtils(nullptr);
  EXPECT_EQ(NewImageTextElement(u"abc", 1, 3, FontIn(A), 0), nullptr);
  // Filled with other values first, so the zeros below prove that the query clears them.
  TFontMetrics M{4, 5, 6};
  QueryFontMetrics(M, FontIn(A));
  EXPECT_EQ(M.Ascent, 0);
  EXPECT_EQ(M.Height, 0);
}

}  // namespace imagetextelement_test
}  // namespace app
