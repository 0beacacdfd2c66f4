// Without Windows there is no Windows version or locale to report: the version facts stay 0
// and the locale keeps its defaults. The processor count is the standard library's.
#include "foundation/SysInfo.h"

#include <thread>

namespace app {
namespace SysInfoPlatform {

void ReadVersion() {}
void ReadLocale(TSysLocaleInfo&) {}

int32_t ReadProcessorCount() { return static_cast<int32_t>(std::thread::hardware_concurrency()); }

}  // namespace SysInfoPlatform
}  // namespace app
