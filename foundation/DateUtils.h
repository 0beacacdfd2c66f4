// Calendar dates and clock times: TDateTime (days since 1899-12-30 plus the fraction of the
// day), TSystemTime (the SYSTEMTIME layout), their conversions, and the formatting of dates
// and times with localized month and day names and Russian genitive month forms.
#pragma once

#include <cstdint>
#include <string>

namespace app {

using TDateTime = double;

struct TSystemTime {
  uint16_t Year = 0;
  uint16_t Month = 0;
  uint16_t DayOfWeek = 0;  // not used: the weekday is computed
  uint16_t Day = 0;
  uint16_t Hour = 0;
  uint16_t Minute = 0;
  uint16_t Second = 0;
  uint16_t Milliseconds = 0;
};
static_assert(sizeof(TSystemTime) == 16);

// Month and day names (days Sunday first). English until the start-up replaces them with the
// system's localized names (LoadLocaleDateNames).
struct TDateNames {
  std::u16string MonthNamesShort[12];
  std::u16string MonthNamesLong[12];
  std::u16string DayNamesShort[7];
  std::u16string DayNamesLong[7];
};
TDateNames& DateNames();

// "DD.MM.YYYY" for an empty Pattern; see the pattern letters D, M, Y and quotes.
std::u16string FormatDate(const TSystemTime& Date, const std::u16string& Pattern);
// Flags: 1 hour, 2 minute, 4 second, 8 milliseconds.
std::u16string FormatTime(const TSystemTime& Time, uint32_t Flags);
std::u16string DateTimeToText(TDateTime DateTime, const std::u16string& Pattern, uint32_t Flags);
// The genitive form of a month name (Russian rules; other names only lose a capital
// Cyrillic first letter).
std::u16string GenitiveMonthName(const std::u16string& Name);

bool IsLeapYear(int32_t Year);
// Days since the start of year 1 (1 January of year 1 is 1).
int32_t DayNumber(int32_t Year, int32_t Month, int32_t Day);
// 0 = Sunday.
int32_t DayOfWeekOf(const TSystemTime& Date);
extern const uint8_t MonthDays[2][12];

TDateTime SystemTimeToDateTime(const TSystemTime& T);
void DateTimeToSystemTime(TDateTime D, TSystemTime& T);
// The local date and time.
void GetLocalSystemTime(TSystemTime& T);
TDateTime Now();

// Start-up language setting: copies the user locale's month and day names into DateNames().
// Without it the names stay English.
void LoadLocaleDateNames();

void Initialize_DateUtils();

}  // namespace app
