/*
 * Builds the font name that is part of a glyph's identity, adding style names in the table's fixed
 * order so that equal style bits give equal text.
 */
#include "text/kvTextElementEx.h"

namespace app {

std::u16string GlyphFontName(const std::u16string& Name, uint8_t Style) {
  struct StyleName {
    uint8_t Bit;
    const char16_t* Name;
  };
  static constexpr StyleName Names[] = {
      {fs_Bold, u"Bold"}, {fs_Italic, u"Italic"}, {fs_Underline, u"Underline"}, {fs_StrikeOut, u"StrikeOut"}};
  std::u16string R = Name + u":";
  bool First = true;
  for (const StyleName& N : Names) {
    if ((Style & N.Bit) == 0) continue;
    if (!First) R += u",";
    R += N.Name;
    First = false;
  }
  return R;
}

}  // namespace app
