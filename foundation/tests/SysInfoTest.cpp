// Version class table and locale defaults.
#include "foundation/SysInfo.h"

#include <gtest/gtest.h>

namespace app {
namespace sysinfo_test {

TEST(SysInfoTest, ProcessorCount) { EXPECT_GE(GetProcessorCount(), 1); }

TEST(SysInfoTest, WindowsVersionClass) {
  // Class numbers do not rise with the version: 3.10 gives 6 but 4.0 gives 1. The service pack
  // matters in the 4.10 rows, where "A" gives 4 while "B" stays at 3.
  const struct {
    int32_t Major, Minor;
    const char* ServicePack;
    int32_t Class;
  } Cases[] = {
      {2, 99, "", 0}, {3, 10, "", 6},  {4, 0, "", 1},   {4, 9, "", 1},   {4, 10, "", 3},  {4, 10, "A", 4},
      {4, 89, "", 3}, {4, 90, "", 5},  {5, 0, "", 7},   {5, 1, "", 8},   {5, 2, "", 9},   {6, 0, "", 10},
      {6, 1, "", 11}, {6, 2, "", 12},  {6, 3, "", 13},  {10, 0, "", 13}, {4, 10, "B", 3},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(ComputeWindowsVersionClass(C.Major, C.Minor, C.ServicePack), C.Class) << C.Major << "." << C.Minor;
  Initialize_SysInfo();
  EXPECT_EQ(GetWindowsVersionClass(), ComputeWindowsVersionClass(OSMajorVersion, OSMinorVersion, OSServicePack));
}

TEST(SysInfoTest, LocaleStartsFromDefaults) {
  TSysLocaleInfo L;
  // Plants a stale lead byte, so the emptiness check below shows that InitSysLocaleInfo clears the
  // set.
  L.LeadBytes.Include(200);
  InitSysLocaleInfo(L);
  EXPECT_NE(L.DefaultLCID, 0);
  EXPECT_NE(L.PriLangID, 0);
  // The result depends on the machine's locale, so the lead bytes are checked only outside Far
  // East ones.
  if (!L.FarEast) {
    EXPECT_TRUE(L.LeadBytes.IsEmpty());
  }
}

}  // namespace sysinfo_test
}  // namespace app
