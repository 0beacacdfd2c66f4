// GDI functions of the text code that not every system has, looked up at run time: the Unicode
// ranges of a font (the coverage loader used where DirectWrite cannot read them) and the ABC
// widths of glyph indices; and the character placement call, replaceable by tests that need
// shaping the system at hand does not do.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/win/WinApi.h"
#include "imaging/kvFColor.h"
#include "text/winDWTextUtils.h"

namespace app {

using TCharacterPlacementProc = DWORD(WINAPI*)(HDC, LPCWSTR, int, int, LPGCP_RESULTSW, DWORD);
// GetCharacterPlacementW unless a test put its own in (and restores it afterwards).
extern constinit TCharacterPlacementProc CharacterPlacementProc;

// The ABC widths of Count glyph indices from position Start of Glyphs in the DC's font; false
// when the system lacks the call, the range is not inside Glyphs, or the call fails.
bool GetGlyphABCWidths(HDC DC, const std::vector<uint16_t>& Glyphs, int32_t Start, int32_t Count,
                       std::vector<ABC>& Widths);

// Adds the Unicode ranges GDI reports for the record's font to Chars; false when the system
// lacks the call or reports nothing.
bool LoadCoverageGDI(const TFontParams& FontParams, TFontUnicodeChars* Chars);

void Initialize_winGdiTextFuncs();
void Finalize_winGdiTextFuncs();

}  // namespace app
