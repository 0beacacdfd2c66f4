// Start-up of the text layout library on Windows: the character classes first (the font
// replacer reads them), then the GDI font service, the fallback fonts, the GDI text element, the
// vectorizer over it and the glyph cache.
#include "text/Text.h"

#include "text/kvGlyphCache.h"
#include "text/kvTextServices.h"
#include "text/kvUnicodeCharInfo.h"
#include "text/winFontSubstitute.h"
#include "text/win/winFontUtils.h"
#include "text/win/winTextElement.h"
#include "text/win/winTextVectorizer.h"

namespace app {

void Initialize_text() {
  Initialize_kvUnicodeCharInfo();
  Initialize_kvTextServices();
  Initialize_winFontSubstitute();
  Initialize_winFontUtils();
  Initialize_winTextElement();
  Initialize_winTextVectorizer();
  Initialize_kvGlyphCache();
}

}  // namespace app
