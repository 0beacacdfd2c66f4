// Start-up of the text layout library on Windows: the character classes first (the font
// replacer reads them), then the GDI font service.
#include "text/Text.h"

#include "text/kvTextServices.h"
#include "text/kvUnicodeCharInfo.h"
#include "text/winFontSubstitute.h"
#include "text/win/winFontUtils.h"

namespace app {

void Initialize_text() {
  Initialize_kvUnicodeCharInfo();
  Initialize_kvTextServices();
  Initialize_winFontSubstitute();
  Initialize_winFontUtils();
}

}  // namespace app
