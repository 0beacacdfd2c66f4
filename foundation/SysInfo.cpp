// Version class, locale defaults and the processor count; see SysInfo.h.
#include "foundation/SysInfo.h"

#include <algorithm>
#include <atomic>

namespace app {

namespace {
// Start-up has SysInfoPlatform fill the version globals, then derives one class number that later
// calls just return. Locale records are rebuilt on request, while the processor count is cached
// here.
constinit std::atomic<int32_t> ProcessorCount{0};
}  // namespace

int32_t OSPlatformId = 0;
int32_t OSMajorVersion = 0;
int32_t OSMinorVersion = 0;
int32_t OSBuildNumber = 0;
std::string OSServicePack;
int32_t WindowsVersionClass = 0;

// Class numbers do not rise with the version: 3.51 gives 6, yet 4.0 gives 1.
int32_t ComputeWindowsVersionClass(int32_t Major, int32_t Minor, const std::string& ServicePack) {
  if (Major < 3) return 0;
  if (Major == 3) return 6;
  if (Major == 4) {
    if (Minor < 10) return 1;
    if (Minor < 90) return ServicePack == "A" ? 4 : 3;
    return 5;
  }
  if (Major == 5) return Minor == 0 ? 7 : (Minor == 1 ? 8 : 9);
  if (Major == 6) return Minor == 0 ? 10 : (Minor == 1 ? 11 : (Minor == 2 ? 12 : 13));
  return 13;
}

int32_t GetWindowsVersionClass() { return WindowsVersionClass; }

void InitSysLocaleInfo(TSysLocaleInfo& Locale) {
  Locale = TSysLocaleInfo();
  Locale.DefaultLCID = 1033;
  Locale.PriLangID = 9;
  Locale.SubLangID = 1;
  SysInfoPlatform::ReadLocale(Locale);
}

int32_t GetProcessorCount() {
  int32_t N = ProcessorCount.load();
  if (N == 0) {
    // 0 means not read yet, so an unknown count is stored as 1 and not asked for again.
    N = std::max(SysInfoPlatform::ReadProcessorCount(), 1);
    ProcessorCount.store(N);
  }
  return N;
}

void Initialize_SysInfo() {
  SysInfoPlatform::ReadVersion();
  // Must follow ReadVersion: a major version still at 0 would give class 0.
  WindowsVersionClass = ComputeWindowsVersionClass(OSMajorVersion, OSMinorVersion, OSServicePack);
}

}  // namespace app
