// The platform-free half of the GDI font utilities: the measure of a text run, the box its
// rendered image needs, the removal of the background from a rendering, and the counted DIB
// sections that rendered texts are made in.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/Lang.h"
#include "imaging/FastDIB.h"
#include "imaging/SysBitmap.h"
#include "imaging/kvFColor.h"

namespace app {

// A run measured with overhangs (pixels). The overhangs are the negative A width of the first
// character and the negative C width of the last one (0 when not negative); Width is the
// extent with their magnitudes added, InnerWidth is Width - LeftOverhang - RightOverhang.
struct TRunMeasure {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t LeftOverhang = 0;
  int32_t InnerWidth = 0;
  int32_t RightOverhang = 0;
  int32_t Ascent = 0;
  int32_t Descent = 0;
};

// The box, relative to the pen position at the top of the line, that a rendering of the run
// covers: the ink alone for a transparent undecorated font, else the ink and the whole cell,
// one pixel wider, and down to the underline's bottom for an underlined font (the underline
// values are read only then).
TRect RunTextBox(const TRunMeasure& M, const TFontParams& Font, int32_t UnderlinePosition, int32_t UnderlineSize);

// Turns a rendering of text in TextColor on an opaque BkColor into straight-alpha pixels: the
// background becomes alpha 0, the text colour alpha 255, and any other pixel the smallest
// alpha (with its colour) that explains it as a blend over the background. Bitmap is 32-bit.
void RemoveTextBackground(TSysBitmap* Bitmap, const TFColor& BkColor, const TFColor& TextColor);

// A DIB section that counts the living instances of its class, so that renderers can tell when
// the process holds many GDI bitmaps.
class TCountDib : public TFastDIB {
  using inherited = TFastDIB;

public:
  static inline std::atomic<int32_t> Alive{0};
  TCountDib();

protected:
  void Dispose() override;
};

// A TCountDib of the size and bit count (8, 16, 24 or 32) and the bitmap over it, which owns it.
RefPtr<TDibBitmap> CreateCountDib(int32_t Width, int32_t Height, uint8_t BitCount);

}  // namespace app
