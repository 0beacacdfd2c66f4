// Start-up of the text layout library: the character classes first (the font replacer reads them).
#include "text/Text.h"

#include "text/kvUnicodeCharInfo.h"

namespace app {

void Initialize_text() { Initialize_kvUnicodeCharInfo(); }

}  // namespace app
