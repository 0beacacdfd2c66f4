// The text element draw surfaces draw: a run of text in one font whose measurements and picture
// come from the font service. The picture is rendered once per colour combination and kept for
// the last three, so a label redrawn in a few states (normal, hot, disabled) renders each once.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "imaging/kvImage.h"
#include "text/kvTextElement.h"

namespace app {

// One rendered picture and the colour part of the font it was rendered with.
struct TImageCacheEntry {
  RefPtr<TImage> Image;
  TFontParams Key;  // only Color, BkColor and Transparent are compared
};

// Bits of TImageTextElement::Cached.
inline constexpr uint32_t tc_Metrics = 1;
inline constexpr uint32_t tc_Extent = 2;

inline constexpr int32_t ImageCacheSize = 3;

class TImageTextElement : public TTextElement {
  using inherited = TTextElement;

public:
  std::u16string Text;
  TImageCacheEntry ImageCache[ImageCacheSize];  // most recently used first
  int32_t CacheCount = 0;
  TPoint ImageOffset;  // the rendered image's top-left from the pen position
  int32_t UnderlinePos = 0;
  // The largest integer until the underline metrics were fetched.
  int32_t UnderlineSize = std::numeric_limits<int32_t>::max();
  TFontMetrics Metrics;
  TTextExtent Extent;
  uint32_t Cached = 0;

  // Count characters of Text from the 1-based Start.
  TImageTextElement(const std::u16string& AText, int32_t Start, int32_t Count, const TFontParams& AFontParams,
                    uint32_t AFlags);

  void GetMetrics(TFontMetrics& AMetrics) override;
  // Index is clamped to 0..Length.
  TCaretPos GetCaretPos(int32_t Index) override;
  bool IsClusterContinuation(int32_t /*Index*/) override { return false; }
  int32_t GetUnderlineSize() override;
  int32_t GetUnderlinePosition() override;
  int32_t MeasureRange(int32_t Start, int32_t Count) override;
  void GetTextExtent(TTextExtent& AExtent) override;
  RefPtr<TTextElement> CopyRange(int32_t Start, int32_t Count) override;

  // The picture for the element's current colours (null for an empty text) and where its
  // top-left lies from the pen position. The element keeps the image.
  TImage* GetImage(TPoint& Offset);
  // The cache index to use for Key's colours, moving a hit to the front.
  int32_t FindColorSlot(const TFontParams& Key);

protected:
  void Dispose() override;

private:
  void FetchUnderlineMetrics();
};

// Null when there is no font service.
RefPtr<TImageTextElement> NewImageTextElement(const std::u16string& Text, int32_t Start, int32_t Count,
                                              const TFontParams& FontParams, uint32_t Flags);
// The font service's metrics, all zero without one.
void QueryFontMetrics(TFontMetrics& Metrics, const TFontParams& FontParams);

}  // namespace app
