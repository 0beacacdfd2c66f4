// Start-up of the text layout library on Windows: the character classes first (the font
// replacer reads them), then the GDI font service, the fallback fonts and the GDI text element.
#include "text/Text.h"

#include "text/kvTextServices.h"
#include "text/kvUnicodeCharInfo.h"
#include "text/winFontSubstitute.h"
#include "text/win/winFontUtils.h"
#include "text/win/winTextElement.h"

namespace app {

void Initialize_text() {
  Initialize_kvUnicodeCharInfo();
  Initialize_kvTextServices();
  Initialize_winFontSubstitute();
  Initialize_winFontUtils();
  Initialize_winTextElement();
}

}  // namespace app
