// Standard-library twin of the object root's platform half: nothing to set up, no viewer.
#include "foundation/SysObj.h"

namespace app {

void MakeProcessDpiAware() {}

bool OpenLeakReportInNotepad(const std::u16string&) { return false; }

}  // namespace app
