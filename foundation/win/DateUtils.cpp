// Windows half of the date module: local time and the user locale's names.
#include "foundation/DateUtils.h"

#include "foundation/win/WinApi.h"

namespace app {

void GetLocalSystemTime(TSystemTime& T) {
  SYSTEMTIME S;
  GetLocalTime(&S);
  static_assert(sizeof(S) == sizeof(T));
  T = TSystemTime{S.wYear, S.wMonth, S.wDayOfWeek, S.wDay, S.wHour, S.wMinute, S.wSecond, S.wMilliseconds};
}

namespace {
void LocaleText(LCTYPE Type, std::u16string& Into) {
  wchar_t Buf[128];
  const int N = GetLocaleInfoW(LOCALE_USER_DEFAULT, Type, Buf, 128);
  if (N > 1) Into = FromWide(Buf, N - 1);
}
}  // namespace

void LoadLocaleDateNames() {
  TDateNames& N = DateNames();
  for (int I = 0; I < 12; ++I) {
    LocaleText(LOCALE_SABBREVMONTHNAME1 + I, N.MonthNamesShort[I]);
    LocaleText(LOCALE_SMONTHNAME1 + I, N.MonthNamesLong[I]);
  }
  // The system counts days from Monday (name 1) to Sunday (name 7); the tables start on Sunday.
  for (int I = 0; I < 7; ++I) {
    const int Sys = (I + 6) % 7;
    LocaleText(LOCALE_SABBREVDAYNAME1 + Sys, N.DayNamesShort[I]);
    LocaleText(LOCALE_SDAYNAME1 + Sys, N.DayNamesLong[I]);
  }
}

}  // namespace app
