// Font fixtures for the text tests: a small TrueType font made from glyph contours given in font
// units (quadratic outlines, one cmap of BMP characters), so that the tests know every outline,
// advance and metric exactly and can install a face (privately, for one process) that no other
// machine has; and the writer of the glyph-cache font format, which the player only reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace app {
class TStream;
class TFontCache;
}  // namespace app

namespace app::testsupport {

using TBytes = std::vector<uint8_t>;

struct TTestFontPoint {
  int16_t X = 0;
  int16_t Y = 0;  // upwards from the baseline
  bool OnCurve = true;
};

struct TTestFontGlyph {
  char16_t Char = 0;
  uint16_t Advance = 0;
  std::vector<std::vector<TTestFontPoint>> Contours;  // none: a glyph without ink (a space)
};

struct TTestFont {
  std::u16string Family;
  bool Bold = false;
  bool Italic = false;
  uint16_t UnitsPerEm = 1000;
  int16_t Ascent = 800;   // above the baseline
  int16_t Descent = 200;  // below it, positive
  int16_t UnderlinePosition = -100;
  int16_t UnderlineThickness = 50;
  std::vector<TTestFontGlyph> Glyphs;  // glyph index i + 1; glyph 0 is an empty .notdef
};

// The bytes of a TrueType font file (tables OS/2, cmap, glyf, head, hhea, hmtx, loca, maxp, name
// and post, with their checksums).
TBytes MakeTestFont(const TTestFont& Font);

// The bytes of a Windows raster font (FNT 2.0) of one pixel size: characters 32 to 126, each a
// filled box one pixel inside its cell (the space empty); a face without outlines.
TBytes MakeTestBitmapFont(const std::string& Family, int32_t PixelHeight);

// Writes the glyph-cache font format of Cache at the stream's position.
void WriteFontCache(TStream* Stream, TFontCache* Cache);

}  // namespace app::testsupport
