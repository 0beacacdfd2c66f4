// Operating-system version and locale facts recorded at start-up, read by the font, text,
// registry and process code, and the processor count.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/Lang.h"

namespace app {

extern int32_t OSPlatformId;
extern int32_t OSMajorVersion;
extern int32_t OSMinorVersion;
extern int32_t OSBuildNumber;   // on platform 1 only the low 16 bits
extern std::string OSServicePack;
extern int32_t WindowsVersionClass;

// The version class of a Major.Minor version: 0 below 3, 6 for 3.x, 1 for 4.0..4.9, 3 (4
// with service pack "A") for 4.10..4.89, 5 from 4.90, 7 for 5.0, 8 for 5.1, 9 from 5.2,
// 10 for 6.0, 11 for 6.1, 12 for 6.2, 13 from 6.3 and for 7 and above.
int32_t ComputeWindowsVersionClass(int32_t Major, int32_t Minor, const std::string& ServicePack);
// The class computed at start-up.
int32_t GetWindowsVersionClass();

struct TSysLocaleInfo {
  int32_t DefaultLCID = 0;
  int32_t PriLangID = 0;
  int32_t SubLangID = 0;
  bool FarEast = false;
  bool MiddleEast = false;
  CharSet LeadBytes;
};

// Defaults (1033, 9, 1, no Far-East or Middle-East support, no lead bytes), then what the
// system reports.
void InitSysLocaleInfo(TSysLocaleInfo& Locale);

// Processors of the machine, read on the first call; at least 1.
int32_t GetProcessorCount();

void Initialize_SysInfo();

namespace SysInfoPlatform {
// Fills the version globals.
void ReadVersion();
// The system's part of InitSysLocaleInfo, after the defaults.
void ReadLocale(TSysLocaleInfo& Locale);
// The number of processors the system reports (0 when it does not tell).
int32_t ReadProcessorCount();
}  // namespace SysInfoPlatform

}  // namespace app
