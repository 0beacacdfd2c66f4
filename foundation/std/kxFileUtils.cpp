// Standard-library twin of the file utilities' platform half: no error boxes to suppress,
// %NAME% expansion from the process environment, no debugger-dependent repair.
#include "foundation/kxFileUtils.h"

#include <cstdlib>

#include "foundation/kvUTF8.h"

namespace app {

uint32_t EnterFailCriticalErrors() { return 0; }
void LeaveFailCriticalErrors(uint32_t) {}

std::u16string ExpandEnvVarsRaw(const std::u16string& Text, bool& Ok) {
  Ok = true;
  std::u16string R;
  size_t I = 0;
  while (I < Text.size()) {
    const size_t A = Text.find(u'%', I);
    if (A == std::u16string::npos) break;
    const size_t B = Text.find(u'%', A + 1);
    if (B == std::u16string::npos) break;
    R += Text.substr(I, A - I);
    const std::u16string Name = Text.substr(A + 1, B - A - 1);
    const char* V = Name.empty() ? nullptr : std::getenv(UnicodeToUtf8(Name).c_str());
    if (V) {
      R += Utf8ToUnicodeStr(V);
      I = B + 1;
    } else {
      // An undefined name stays as it is; its closing "%" may open the next one.
      R += Text.substr(A, B - A);
      I = B;
    }
  }
  return R + Text.substr(I);
}

std::u16string RepairEnvUtf8(const std::u16string& Text) { return Text; }
bool DebuggerAttached() { return false; }

}  // namespace app
