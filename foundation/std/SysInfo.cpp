// Without Windows there is no Windows version or locale to report: the version facts stay 0
// and the locale keeps its defaults.
#include "foundation/SysInfo.h"

namespace app {
namespace SysInfoPlatform {

void ReadVersion() {}
void ReadLocale(TSysLocaleInfo&) {}

}  // namespace SysInfoPlatform
}  // namespace app
