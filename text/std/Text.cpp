// Start-up of the text layout library without GDI: the character classes and the glyph cache, and
// no font service or vectorizer.
#include "text/Text.h"

#include "text/kvGlyphCache.h"
#include "text/kvTextServices.h"
#include "text/kvUnicodeCharInfo.h"
#include "text/winFontSubstitute.h"

namespace app {

void Initialize_text() {
  Initialize_kvUnicodeCharInfo();
  Initialize_kvTextServices();
  Initialize_winFontSubstitute();
  Initialize_kvGlyphCache();
}

}  // namespace app
