/*
 * Measures and renders one run of text through the font service, on first request, and keeps the
 * results. Metrics and extent are guarded by bits in Cached, underline values by a sentinel in
 * UnderlineSize, and pictures by the colours they were drawn with. Nothing here resets the first
 * two guards, so Text and the font itself must stay as they were at the first query, while the
 * colours may change between draws.
 */
#include "winapp/kvImageTextElement.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "text/kvTextServices.h"

namespace app {

TImageTextElement::TImageTextElement(const std::u16string& AText, int32_t Start, int32_t Count,
                                     const TFontParams& AFontParams, uint32_t AFlags)
    : TTextElement(AFontParams, AFlags), Text(SubStr1(AText, Start, Count)) {
  Length = app::Length(Text);
}

void TImageTextElement::Dispose() {
  for (TImageCacheEntry& E : ImageCache) E.Image.Reset();
  inherited::Dispose();
}

void TImageTextElement::GetMetrics(TFontMetrics& AMetrics) {
  if ((Cached & tc_Metrics) == 0) {
    QueryFontMetrics(Metrics, FontParams);
    Cached |= tc_Metrics;
  }
  AMetrics = Metrics;
}

// Before and After are the widths of the text up to character Index without and with it. If the
// first character measures 5 and the first two 12, Index 2 gives 5 and 12.
TCaretPos TImageTextElement::GetCaretPos(int32_t Index) {
  Index = std::clamp(Index, 0, Length);
  const int32_t After = MeasureRange(1, Index);
  const int32_t Before = Index > 0 ? MeasureRange(1, Index - 1) : After;
  return {Before, After};
}

void TImageTextElement::FetchUnderlineMetrics() {
  if (UnderlineSize != std::numeric_limits<int32_t>::max()) return;
  int32_t Position = 0, Size = 0;
  if (FontUtils) FontUtils->GetUnderlineMetrics(FontParams, Position, Size);
  UnderlinePos = Position;
  UnderlineSize = Size;
}

int32_t TImageTextElement::GetUnderlineSize() {
  FetchUnderlineMetrics();
  return UnderlineSize;
}

int32_t TImageTextElement::GetUnderlinePosition() {
  FetchUnderlineMetrics();
  return UnderlinePos;
}

int32_t TImageTextElement::MeasureRange(int32_t Start, int32_t Count) {
  return FontUtils ? FontUtils->TextWidth(FontParams, Text, Start, Count) : 0;
}

void TImageTextElement::GetTextExtent(TTextExtent& AExtent) {
  if ((Cached & tc_Extent) == 0) {
    int32_t Left = 0, Right = 0, Full = 0;
    if (FontUtils) Full = FontUtils->MeasureText(FontParams, Text, 1, Length, Left, Right);
    // The second value is what remains between the two side parts: Full 50, Left 2 and Right 3
    // give 45.
    Extent = {Left, Full - Left - Right, Right, Full};
    Cached |= tc_Extent;
  }
  AExtent = Extent;
}

RefPtr<TTextElement> TImageTextElement::CopyRange(int32_t Start, int32_t Count) {
  return New<TImageTextElement>(Text, Start, Count, FontParams, Flags);
}

int32_t TImageTextElement::FindColorSlot(const TFontParams& Key) {
  for (int32_t I = 0; I < CacheCount; ++I) {
    if (!SameFontColorPart(ImageCache[I].Key, Key)) continue;
    // Most recently used first: the hit moves to the front, those before it one place back.
    std::rotate(ImageCache, ImageCache + I, ImageCache + I + 1);
    return 0;
  }
  // A miss takes a new slot at the end while there is room; with three held, the last one gives up
  // its picture and is reused. The null image left there tells GetImage to render.
  if (CacheCount < ImageCacheSize) ++CacheCount;
  TImageCacheEntry& Slot = ImageCache[CacheCount - 1];
  Slot.Image.Reset();
  Slot.Key = TFontParams();
  CopyFontParams(Slot.Key, Key, fp_Colors);
  return CacheCount - 1;
}

TImage* TImageTextElement::GetImage(TPoint& Offset) {
  TImage* Result = nullptr;
  if (!Text.empty()) {
    TImageCacheEntry& Slot = ImageCache[FindColorSlot(FontParams)];
    // The slot holds the reference, so a caller that keeps the returned pointer past later calls
    // needs its own: a miss may reuse this slot.
    if (!Slot.Image && FontUtils) Slot.Image = FontUtils->RenderText(FontParams, Text, 1, Length, ImageOffset);
    Result = Slot.Image.Get();
  }
  Offset = ImageOffset;
  return Result;
}

RefPtr<TImageTextElement> NewImageTextElement(const std::u16string& Text, int32_t Start, int32_t Count,
                                              const TFontParams& FontParams, uint32_t Flags) {
  if (!FontUtils) return nullptr;
  return New<TImageTextElement>(Text, Start, Count, FontParams, Flags);
}

void QueryFontMetrics(TFontMetrics& Metrics, const TFontParams& FontParams) {
  Metrics = TFontMetrics();
  if (FontUtils) FontUtils->GetFontMetrics(Metrics, FontParams);
}

}  // namespace app
