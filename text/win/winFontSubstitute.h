// The font replacer over GDI, with the fallback faces given.
#pragma once

#include <string>
#include <vector>

#include "text/winFontSubstitute.h"

namespace app {

// A replacer over the system's fonts (GDI, with DirectWrite coverage where it is offered) that
// falls back on Faces in order; MakeSystemFontReplacer gives it the faces of the running system.
RefPtr<TFontReplacer> MakeGdiFontReplacer(const std::vector<std::u16string>& Faces);

}  // namespace app
