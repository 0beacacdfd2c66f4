// Windows version and locale facts.
#include "foundation/SysInfo.h"

#include "foundation/kvUTF8.h"
#include "foundation/win/WinApi.h"

namespace app {
namespace SysInfoPlatform {

namespace {
using TRtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
}

void ReadVersion() {
  OSVERSIONINFOW V = {};
  // The size must be filled in before the query, which uses it to tell which structure it was
  // given.
  V.dwOSVersionInfoSize = sizeof(V);
  // GetVersionExW reports 6.2 to programs without a compatibility manifest; the kernel's own
  // query gives the real version.
  bool Ok = false;
  if (HMODULE Ntdll = GetModuleHandleW(L"ntdll.dll"))
    if (auto Fn = reinterpret_cast<TRtlGetVersion>(reinterpret_cast<void*>(GetProcAddress(Ntdll, "RtlGetVersion"))))
      Ok = Fn(&V) == 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (!Ok) Ok = GetVersionExW(&V) != 0;
#pragma GCC diagnostic pop
  // When both queries fail, the version globals keep their earlier values.
  if (!Ok) return;
  OSPlatformId = static_cast<int32_t>(V.dwPlatformId);
  OSMajorVersion = static_cast<int32_t>(V.dwMajorVersion);
  OSMinorVersion = static_cast<int32_t>(V.dwMinorVersion);
  // On platform 1 the high word repeats the version numbers, so only the low word is kept:
  // 0x040A08AE gives 0x08AE, or 2222.
  OSBuildNumber = static_cast<int32_t>(OSPlatformId == 1 ? (V.dwBuildNumber & 0xFFFF) : V.dwBuildNumber);
  OSServicePack = UnicodeToUtf8(FromWide(V.szCSDVersion));
}

void ReadLocale(TSysLocaleInfo& Locale) {
  const LCID Lcid = GetThreadLocale();
  if (Lcid != 0) {
    Locale.DefaultLCID = static_cast<int32_t>(Lcid);
    // The low 10 bits are the primary language and the next 6 the sublanguage: 0x0409 gives 9 and
    // 1.
    if ((Lcid & 0xFFFF) != 0) {
      Locale.PriLangID = static_cast<int32_t>(Lcid & 0x3FF);
      Locale.SubLangID = static_cast<int32_t>((Lcid >> 10) & 0x3F);
    }
  }
  // Reads the version globals, so ReadVersion has to run first.
  Locale.MiddleEast = (OSPlatformId == 2 && OSMajorVersion > 4) || GetSystemMetrics(SM_MIDEASTENABLED) != 0;
  Locale.FarEast = GetSystemMetrics(SM_DBCSENABLED) != 0;
  if (Locale.FarEast) {
    CPINFO Info = {};
    // LeadByte holds inclusive first/last pairs ended by two zeros; 0x81, 0x9F adds 0x81 to 0x9F.
    // The wide counter lets a range ending at 0xFF finish.
    if (GetCPInfo(CP_ACP, &Info))
      for (int I = 0; I + 1 < MAX_LEADBYTES && (Info.LeadByte[I] | Info.LeadByte[I + 1]) != 0; I += 2)
        for (uint32_t B = Info.LeadByte[I]; B <= Info.LeadByte[I + 1]; ++B) Locale.LeadBytes.Include(static_cast<uint8_t>(B));
  }
}

int32_t ReadProcessorCount() {
  SYSTEM_INFO Info{};
  GetSystemInfo(&Info);
  return static_cast<int32_t>(Info.dwNumberOfProcessors);
}

}  // namespace SysInfoPlatform
}  // namespace app
