// Start-up of the text layout library.
#pragma once

namespace app {

void Initialize_text();

}  // namespace app
