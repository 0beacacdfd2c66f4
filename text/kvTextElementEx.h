// The text element with access to its shaped glyphs, for the code that turns glyphs into
// outlines and caches them: each glyph named by its font, index and size, with its ABC widths,
// the font's ascent and descent, and its pen position.
#pragma once

#include <cstdint>
#include <string>

#include "text/kvTextElement.h"

namespace app {

// A glyph of one font: FontName is the face name, a colon and the style names present
// ("Arial:Bold,Italic", "Arial:").
struct TGlyphID {
  std::u16string FontName;
  uint16_t Index = 0;
  float Size = 0;  // points
  friend bool operator==(const TGlyphID&, const TGlyphID&) = default;
};

struct TGlyphInfo {
  TGlyphID ID;
  int32_t A = 0;
  int32_t B = 0;
  int32_t C = 0;
  int32_t Advance = 0;  // A + B + C
  int32_t Ascent = 0;
  int32_t Descent = 0;
  int32_t Height = 0;  // Ascent + Descent
  int32_t X = 0;       // pen position from the start of the element
};

// The FontName of a glyph of the face Name in the style bits Style (of TFontParams).
std::u16string GlyphFontName(const std::u16string& Name, uint8_t Style);

class TTextElementEx : public TTextElement {
  using inherited = TTextElement;

public:
  using TTextElement::TTextElement;

  virtual int32_t GlyphCount() = 0;
  // Index is 0-based in visual (left-to-right) order.
  virtual void GetGlyphInfo(int32_t Index, TGlyphInfo& Info) = 0;
};

}  // namespace app
