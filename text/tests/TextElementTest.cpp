// The abstract text element's own work over a fake measurer: widths served from the prefix and
// suffix caches, the fit search, and the two boxes.
#include "text/kvTextElement.h"

#include <gtest/gtest.h>

#include "text/kvTextElementEx.h"

#include <utility>
#include <vector>

namespace app {
namespace textelement_test {

// Every character 10 wide; the ink starts 2 left of the pen and ends 3 before the advance.
class TFakeElement : public TTextElement {
public:
  std::vector<std::pair<int32_t, int32_t>> Measured;
  TFakeElement(int32_t ALength, uint8_t Style, bool Transparent)
      : TTextElement(MakeFontParams(u"F", 9, Style, TFColor(), TFColor(), Transparent), 0) {
    Length = ALength;
  }
  void GetMetrics(TFontMetrics& M) override { M = {8, 3, 11}; }
  TCaretPos GetCaretPos(int32_t Index) override { return {10 * Index, 10 * Index}; }
  bool IsClusterContinuation(int32_t) override { return false; }
  int32_t GetUnderlineSize() override { return 2; }
  int32_t GetUnderlinePosition() override { return -4; }
  int32_t MeasureRange(int32_t Start, int32_t Count) override {
    Measured.emplace_back(Start, Count);
    return 10 * Count;
  }
  void GetTextExtent(TTextExtent& E) override { E = {-2, 10 * Length - 1, 3, 10 * Length}; }
  RefPtr<TTextElement> CopyRange(int32_t, int32_t) override { return nullptr; }
};

int32_t StepDown(TTextElement*, int32_t Count, bool Grow) { return Grow ? Count + 1 : Count - 1; }

TEST(TextElement, RangeWidthsComeFromTheCachesOnceMeasured) {
  RefPtr<TFakeElement> E = New<TFakeElement>(5, 0, true);
  EXPECT_EQ(E->GetRangeWidth(1, 5), 50);  // the whole text: the extent, no cache
  EXPECT_TRUE(E->PrefixWidths.empty());
  EXPECT_EQ(E->GetRangeWidth(1, 2), 20);
  EXPECT_EQ(E->GetRangeWidth(1, 2), 20);
  EXPECT_EQ(E->GetRangeWidth(3, 3), 30);  // a suffix
  EXPECT_EQ(E->GetRangeWidth(3, 9), 30);  // clipped to the same suffix
  EXPECT_EQ(E->GetRangeWidth(3, 2), 20);  // ends one early: measured every time
  EXPECT_EQ(E->GetRangeWidth(3, 2), 20);
  EXPECT_EQ(E->Measured, (std::vector<std::pair<int32_t, int32_t>>{{1, 2}, {3, 3}, {3, 2}, {3, 2}}));
  EXPECT_EQ(E->GetRangeWidth(2, 0), 0);
}

TEST(TextElement, TheWholeTextIsNeverMeasuredNorCached) {
  RefPtr<TFakeElement> E = New<TFakeElement>(4, 0, true);
  EXPECT_EQ(E->GetRangeWidth(1, 4), 40);
  EXPECT_EQ(E->GetRangeWidth(0, 4), 40);  // a start before the text is the whole text too
  EXPECT_TRUE(E->Measured.empty());
  EXPECT_TRUE(E->PrefixWidths.empty());
  EXPECT_TRUE(E->SuffixWidths.empty());
}

// Widths of 0 say nothing was measured yet: such a range is measured on every request.
class TZeroWidthElement : public TFakeElement {
public:
  using TFakeElement::TFakeElement;
  int32_t MeasureRange(int32_t Start, int32_t Count) override {
    Measured.emplace_back(Start, Count);
    return 0;
  }
};

TEST(TextElement, ZeroWidthsAreNotCached) {
  RefPtr<TZeroWidthElement> E = New<TZeroWidthElement>(3, 0, true);
  E->GetRangeWidth(1, 2);
  E->GetRangeWidth(1, 2);
  EXPECT_EQ(E->Measured.size(), 2u);
}

TEST(TextElement, FitCountSearchesWithTheCallersStep) {
  RefPtr<TFakeElement> E = New<TFakeElement>(5, 0, true);
  EXPECT_EQ(E->GetFitCount(1, 50, &StepDown), 5);  // the whole text fits
  EXPECT_EQ(E->GetFitCount(1, 35, &StepDown), 3);
  EXPECT_EQ(E->GetFitCount(0, 35, &StepDown), 3);   // a start before the text starts at 1
  EXPECT_EQ(E->GetFitCount(9, 35, &StepDown), 1);   // beyond the end: only the last character
  EXPECT_EQ(E->GetFitCount(2, 5, &StepDown), 0);
  RefPtr<TFakeElement> Empty = New<TFakeElement>(0, 0, true);
  EXPECT_EQ(Empty->GetFitCount(1, 100, &StepDown), 0);
}

TEST(TextElement, BoxesOfTheLine) {
  TRect Box;
  RefPtr<TFakeElement> Plain = New<TFakeElement>(3, 0, true);
  Plain->GetBox(Box, {100, 20});
  EXPECT_EQ(Box, (TRect{100, 20, 130, 31}));
  Plain->GetLineBox(Box, {100, 20});
  EXPECT_EQ(Box, (TRect{98, 20, 128, 31}));  // the ink alone, one pixel more
  RefPtr<TFakeElement> Opaque = New<TFakeElement>(3, 0, false);
  Opaque->GetLineBox(Box, {100, 20});
  EXPECT_EQ(Box, (TRect{98, 20, 131, 31}));  // the pen start and the whole advance too
  RefPtr<TFakeElement> Underlined = New<TFakeElement>(3, fs_Underline, true);
  Underlined->GetLineBox(Box, {100, 20});
  EXPECT_EQ(Box.Bottom, 34);  // 20 + 8 + 4 + 2 reaches below the descent
}

TEST(TextElement, AnEmptyElement) {
  RefPtr<TFakeElement> E = New<TFakeElement>(0, 0, false);
  EXPECT_EQ(E->GetWidth(), 0);
  EXPECT_EQ(E->GetFitCount(1, 0, &StepDown), 0);
  EXPECT_EQ(E->GetFitCount(-3, 100, &StepDown), 0);
  TRect Box;
  E->GetBox(Box, {5, 7});
  EXPECT_EQ(Box, (TRect{5, 7, 5, 18}));  // no width, the font's height
}

TEST(TextElement, GlyphFontNamesListTheStyles) {
  struct Case {
    uint8_t Style;
    const char16_t* Name;
  };
  const Case Cases[] = {{0, u"Arial:"},
                        {fs_Bold | fs_Italic, u"Arial:Bold,Italic"},
                        {fs_Italic | fs_StrikeOut, u"Arial:Italic,StrikeOut"},
                        {fs_Bold | fs_Italic | fs_Underline | fs_StrikeOut, u"Arial:Bold,Italic,Underline,StrikeOut"}};
  for (const Case& C : Cases) EXPECT_EQ(GlyphFontName(u"Arial", C.Style), C.Name) << int(C.Style);
}

class TCountedFontInfo : public TFontInfo {
public:
  static inline int32_t Alive = 0;
  TCountedFontInfo() { ++Alive; }

protected:
  void Dispose() override {
    --Alive;
    TFontInfo::Dispose();
  }
};

TEST(FontThread, HandedOverFontsBelongToTheThreadsList) {
  RefPtr<TFontThread> T = New<TFontThread>();
  for (int32_t Round = 0; Round < 2; ++Round) {
    RefPtr<TStringList> Found = New<TStringList>();
    Found->AddObject(u"Tahoma", New<TCountedFontInfo>().Detach());
    Found->AddObject(u"Courier New", New<TCountedFontInfo>().Detach());
    T->SetFontList(Found.Get());
    EXPECT_EQ(TCountedFontInfo::Alive, 2);  // the previous hand-over's objects are freed
    ASSERT_TRUE(T->FontList);
    EXPECT_EQ(T->FontList->Get(1), u"Courier New");
    EXPECT_EQ(T->FontList->GetObject(1), Found->GetObject(1));
  }
  T->Stop();  // no worker was started: nothing to wait for
  T.Reset();
  EXPECT_EQ(TCountedFontInfo::Alive, 0);
}

}  // namespace textelement_test
}  // namespace app
