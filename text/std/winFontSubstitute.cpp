// Without GDI there are no system fonts to fall back on: text is split only by replacers that
// a caller builds over a font system of its own.
#include "text/winFontSubstitute.h"

namespace app {

RefPtr<TFontReplacer> MakeSystemFontReplacer() { return nullptr; }

}  // namespace app
