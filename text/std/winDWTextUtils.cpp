// Without DirectWrite no font's coverage can be read this way: the font replacer falls back to
// its other loader.
#include "text/winDWTextUtils.h"

namespace app {

bool DirectWriteAvailable() { return false; }

bool LoadCoverageDW(const TFontParams&, TFontUnicodeChars*) { return false; }

bool EnumDWriteFamilies(TStringList*) { return false; }

}  // namespace app
