// Standard-library twin of the folder utilities' platform half for the native build: times
// through the C library, masks matched here because the search layer lists whole folders, no
// shell folders and no reparse points.
#include "foundation/kxFileUtilsEx.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

#include "foundation/kvUTF8.h"

namespace app {

// Converts file times to and from local calendar time, matches file names against wildcard masks,
// and gives fixed answers for folders and reparse points. Reading splits a 64-bit tick count into
// seconds for localtime_r and a millisecond remainder; SetFileTimes goes the other way through
// mktime. Both therefore depend on the process time zone.
void FileTimeToLocalSystemTime(const TFileTime& Time, TSystemTime& Local) {
  Local = TSystemTime();
  const uint64_t Ticks = (uint64_t(Time.HighDateTime) << 32) | Time.LowDateTime;
  if (Ticks == 0) return;
  const time_t Secs = static_cast<time_t>(Ticks / 10000000ull) - time_t(11644473600);
  tm T{};
  if (!localtime_r(&Secs, &T)) return;
  Local.Year = static_cast<uint16_t>(T.tm_year + 1900);
  Local.Month = static_cast<uint16_t>(T.tm_mon + 1);
  Local.DayOfWeek = static_cast<uint16_t>(T.tm_wday);
  Local.Day = static_cast<uint16_t>(T.tm_mday);
  Local.Hour = static_cast<uint16_t>(T.tm_hour);
  Local.Minute = static_cast<uint16_t>(T.tm_min);
  Local.Second = static_cast<uint16_t>(T.tm_sec);
  // Taken from the ticks, as tm holds no fraction: 12345678 ticks are 1234 ms, which leaves 234.
  Local.Milliseconds = static_cast<uint16_t>((Ticks / 10000ull) % 1000);
}

std::u16string GetSystemWindowsFolder() { return std::u16string(); }

uint32_t NoMoreFilesError() { return ENOENT; }

namespace {
// Folds ASCII letters only, so accented letters must match exactly.
char16_t Fold(char16_t C) { return C >= u'A' && C <= u'Z' ? static_cast<char16_t>(C + 32) : C; }
bool Match(const char16_t* N, const char16_t* M) {
  if (*M == 0) return *N == 0;
  // The star either ends here or takes one character and stays: for "abc" against "a*c" it takes
  // "b", then ends before "c".
  if (*M == u'*') return Match(N, M + 1) || (*N != 0 && Match(N + 1, M));
  if (*N == 0) return false;
  return (*M == u'?' || Fold(*M) == Fold(*N)) && Match(N + 1, M + 1);
}
}  // namespace

bool FindMatchesMask(const std::u16string& Name, const std::u16string& Mask) {
  // Match would demand a dot for "*.*", so names without one are let through here.
  if (Mask.empty() || Mask == u"*" || Mask == u"*.*") return true;
  return Match(Name.c_str(), Mask.c_str());
}

// The first time is ignored, since utimensat sets only access and write times.
bool SetFileTimes(const std::u16string& Path, const TSystemTime&, const TSystemTime& LastAccess,
                  const TSystemTime& LastWrite) {
  auto ToSpec = [](const TSystemTime& S) {
    tm T{};
    T.tm_year = S.Year - 1900;
    T.tm_mon = S.Month - 1;
    T.tm_mday = S.Day;
    T.tm_hour = S.Hour;
    T.tm_min = S.Minute;
    T.tm_sec = S.Second;
    // Negative lets mktime work out whether daylight saving applies on that date.
    T.tm_isdst = -1;
    timespec R{};
    R.tv_sec = mktime(&T);
    R.tv_nsec = static_cast<long>(S.Milliseconds) * 1000000;
    return R;
  };
  std::string P = UnicodeToUtf8(Path);
  for (char& C : P)
    if (C == '\\') C = '/';
  // utimensat expects access time first, then write time.
  const timespec Times[2] = {ToSpec(LastAccess), ToSpec(LastWrite)};
  return utimensat(AT_FDCWD, P.c_str(), Times, 0) == 0;
}

std::u16string GetSpecialFolder(int32_t) { return std::u16string(); }

bool GetReparseTarget(const std::u16string&, std::u16string& Target, bool& IsMountPoint) {
  Target.clear();
  IsMountPoint = false;
  return false;
}

void Initialize_kxFileUtilsEx() { Initialize_kxFileUtils(); }

}  // namespace app
