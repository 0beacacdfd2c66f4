/*
 * Supplies the measuring helpers that text elements inherit, and the hand-over of enumerated
 * fonts. GetRangeWidth looks widths up in two tables and falls back on the implementation's
 * MeasureRange; GetFitCount shrinks a count by asking for such widths. The tables are sized from
 * Length on first use, so the text must stay the same while they hold entries. The font list is
 * replaced inside the worker's monitor.
 */
#include "text/kvTextElement.h"

#include <algorithm>

#include "foundation/kxExceptions.h"

namespace app {

TTextElement::TTextElement(const TFontParams& AFontParams, uint32_t AFlags) : Flags(AFlags), FontParams(AFontParams) {}

void TTextElement::Dispose() {
  PrefixWidths = {};
  SuffixWidths = {};
  inherited::Dispose();
}

int32_t TTextElement::GetWidth() {
  TTextExtent E;
  GetTextExtent(E);
  return E.Advance;
}

int32_t TTextElement::GetRangeWidth(int32_t Start, int32_t Count) {
  if (Count == 0) return 0;
  if (Start <= 1 && Count == Length) return GetWidth();
  if (PrefixWidths.empty()) PrefixWidths.assign(size_t(std::max(Length, 0)), -1);
  if (SuffixWidths.empty()) SuffixWidths.assign(size_t(std::max(Length, 0)), -1);
  // Cuts a count that runs past the end: with Length 5, Start 4 and Count 9 it becomes 2, a suffix
  // that uses entry 1 of SuffixWidths.
  Count = std::min(Count, Length - Start + 1);
  const bool IsPrefix = Start == 1;
  const bool IsSuffix = Start + Count - 1 == Length;
  // Count can still be out of the tables' range here (a start before the text); such a range
  // is measured, never looked up.
  const bool InTable = Count >= 1 && Count <= int32_t(PrefixWidths.size());
  if (IsPrefix && InTable && PrefixWidths[size_t(Count - 1)] >= 1) return PrefixWidths[size_t(Count - 1)];
  if (IsSuffix && InTable && SuffixWidths[size_t(Count - 1)] >= 1) return SuffixWidths[size_t(Count - 1)];
  APP_ASSERT(Count > 0);
  const int32_t W = MeasureRange(Start, Count);
  if (IsPrefix && InTable) PrefixWidths[size_t(Count - 1)] = W;
  if (IsSuffix && InTable) SuffixWidths[size_t(Count - 1)] = W;
  return W;
}

int32_t TTextElement::GetFitCount(int32_t Start, int32_t MaxWidth, TFitStep Step) {
  // An empty text has nothing to fit (a start of 1 would otherwise become a start of 0 with
  // one character to measure).
  if (Length <= 0) return 0;
  const int32_t First = Start < 1 ? 1 : std::min(Start, Length);
  int32_t N = Length - First + 1;
  if (N <= 0) return 0;
  if (First == 1 && GetWidth() <= MaxWidth) return N;
  while (N > 0 && GetRangeWidth(First, N) > MaxWidth) N = Step(this, N, false);
  return N;
}

void TTextElement::GetLineBox(TRect& Box, TPoint Origin) {
  TFontMetrics M;
  GetMetrics(M);
  Box.Top = Origin.Y;
  Box.Bottom = Origin.Y + M.Height;
  TTextExtent E;
  GetTextExtent(E);
  const bool Decorated = (FontParams.Style & (fs_Underline | fs_StrikeOut)) != 0;
  if (FontParams.Transparent && !Decorated) {
    Box.Left = Origin.X + E.InkLeft;
    Box.Right = Box.Left + E.InkWidth;
  } else {
    // An opaque or decorated line also covers the pen's path, so the box joins the ink with the
    // span from Origin.X to the advance; a negative RightSpace must not cut ink off.
    const int32_t InkRight = Origin.X + E.InkLeft + E.InkWidth;
    Box.Left = std::min(Origin.X + E.InkLeft, Origin.X);
    Box.Right = std::max(InkRight, InkRight + E.RightSpace);
  }
  Box.Right += 1;
  if ((FontParams.Style & fs_Underline) != 0) {
    // GetUnderlinePosition counts upwards, so it is subtracted: with top 0, ascent 10, position -2
    // and size 1 the box reaches down to at least 13.
    const int32_t U = Box.Top + M.Ascent - GetUnderlinePosition() + GetUnderlineSize();
    Box.Bottom = std::max(Box.Bottom, U);
  }
}

void TTextElement::GetBox(TRect& Box, TPoint Origin) {
  TFontMetrics M;
  GetMetrics(M);
  Box = {Origin.X, Origin.Y, Origin.X + GetWidth(), Origin.Y + M.Height};
}

// ---------------------------------------------------------------------------------------------
// TFontThread

constinit TFontThreadFactory CreateFontThread = nullptr;

void TFontThread::SetFontList(TStringList* List) {
  ScopedEnter<TMonitor> Guard(*this);
  // Frees the old objects before Assign replaces the entries that lead to them.
  if (FontList)
    FontList->ClearObjects(true);
  else
    FontList = New<TStringList>();
  FontList->Assign(List);
}

void TFontThread::Stop() {
  Terminate();
  WaitFor();
}

void TFontThread::Dispose() {
  if (FontList) FontList->ClearObjects(true);
  FontList.Reset();
  inherited::Dispose();
}

}  // namespace app
