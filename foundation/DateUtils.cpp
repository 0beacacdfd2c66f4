// Date and time conversions and formatting.
#include "foundation/DateUtils.h"

#include <cmath>

#include "foundation/Lang.h"

namespace app {

// Converts between calendar fields, a day count from year 1 and TDateTime, and turns the fields
// into text. DayNumber is the common ground: SystemTimeToDateTime and the weekday are computed
// from it, and DateTimeToSystemTime undoes it cycle by cycle. FormatDate walks a pattern and takes
// names from the shared table behind DateNames, while FormatTime joins the parts chosen by Flags.
// The first index here is 1 for a leap year, else 0.
const uint8_t MonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                  {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

namespace {
constinit TDateNames* Names = nullptr;
constinit SpinLock NamesLock;

// Equals DayNumber(1899, 12, 30), so subtracting it makes that date day 0 of TDateTime.
constexpr int32_t DateDelta = 693594;  // days from 1 January of year 1 to 1899-12-30, minus 1

// The rightmost Width digits of V's decimal text, "0" where the text is shorter.
std::u16string Digits(int32_t V, int32_t Width) {
  std::u16string S;
  uint32_t U = V < 0 ? 0u : static_cast<uint32_t>(V);
  do {
    S.insert(S.begin(), static_cast<char16_t>(u'0' + U % 10));
    U /= 10;
  } while (U != 0);
  if (Width <= 0) return S;
  // Longer numbers lose their leading digits: 2024 at Width 2 gives "24", while 7 gives "07".
  if (Length(S) >= Width) return S.substr(S.size() - static_cast<size_t>(Width));
  return std::u16string(static_cast<size_t>(Width - Length(S)), u'0') + S;
}

bool IsLetterOf(char16_t C, char16_t Upper) { return C == Upper || C == static_cast<char16_t>(Upper + 32); }
}  // namespace

// The table is built on first use and is not freed here. Callers get a reference to the live
// table, so a name changed through it shows in dates formatted later.
TDateNames& DateNames() {
  if (!Names) {
    std::lock_guard<SpinLock> Guard(NamesLock);
    if (!Names) {
      auto* N = new TDateNames{
          {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun", u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"},
          {u"January", u"February", u"March", u"April", u"May", u"June", u"July", u"August", u"September",
           u"October", u"November", u"December"},
          {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"},
          {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"}};
      Names = N;
    }
  }
  return *Names;
}

bool IsLeapYear(int32_t Y) { return Y % 4 == 0 && (Y % 100 != 0 || Y % 400 == 0); }

// For 2024-03-01 the 2023 full years give 738885 days, the day adds 1, and January and February
// add 31 + 29, which makes 738946. Month and Day are not range-checked.
int32_t DayNumber(int32_t Year, int32_t Month, int32_t Day) {
  const int32_t Y = Year - 1;
  int32_t N = Y * 365 + Y / 4 - Y / 100 + Y / 400 + Day;
  const int32_t Leap = IsLeapYear(Year) ? 1 : 0;
  for (int32_t M = 1; M < Month && M <= 12; ++M) N += MonthDays[Leap][M - 1];
  return N;
}

int32_t DayOfWeekOf(const TSystemTime& Date) {
  // Day 1, 1 January of year 1, is a Monday, so the remainder counts from Sunday = 0; 738946
  // leaves 5, a Friday. FloorMod keeps the result in 0..6 for negative day numbers too, as the
  // name tables need.
  return FloorMod<int32_t>(DayNumber(Date.Year, Date.Month, Date.Day), 7);
}

// Май becomes мая, Июнь becomes июня and Март becomes марта. The ending is chosen by the last
// letter alone.
std::u16string GenitiveMonthName(const std::u16string& Name) {
  std::u16string R = Name;
  if (!R.empty()) {
    const char16_t Last = R.back();
    if (Last == u'\u0439' || Last == u'\u044C')
      R.back() = u'\u044F';
    else if (Last == u'\u0442')
      R.push_back(u'\u0430');
    if (R[0] >= u'\u0410' && R[0] <= u'\u042F') R[0] = static_cast<char16_t>(R[0] + 32);
  }
  return R;
}

std::u16string FormatDate(const TSystemTime& Date, const std::u16string& APattern) {
  const std::u16string P = APattern.empty() ? std::u16string(u"DD.MM.YYYY") : APattern;
  const TDateNames& N = DateNames();
  const int32_t Len = Length(P);
  std::u16string R;
  int32_t I = 1;
  while (I <= Len) {
    const char16_t C = P[I - 1];
    if (C == u'"' || C == u'\'') {
      if (I < Len && P[I] == C) {  // a doubled quote
        R.push_back(C);
        I += 2;
        continue;
      }
      const int32_t Close = Pos1(C, P, I + 1);
      // An unclosed quote makes the rest of the pattern literal text.
      if (Close == 0) {
        R += SubStr1(P, I + 1, Len);
        break;
      }
      R += SubStr1(P, I + 1, Close - I - 1);
      I = Close + 1;
      continue;
    }
    char16_t Upper = 0;
    if (IsLetterOf(C, u'D'))
      Upper = u'D';
    else if (IsLetterOf(C, u'M'))
      Upper = u'M';
    else if (IsLetterOf(C, u'Y'))
      Upper = u'Y';
    if (Upper == 0) {
      R.push_back(C);
      ++I;
      continue;
    }
    int32_t Run = 1;
    while (I + Run <= Len && IsLetterOf(P[I + Run - 1], Upper)) ++Run;
    // A zeroed record, such as DateTimeToSystemTime leaves for a day before year 1, has Month 0;
    // clamping keeps the index within the name tables.
    const int32_t MonthIdx = std::clamp<int32_t>(Date.Month, 1, 12) - 1;
    switch (Upper) {
      case u'D':
        if (Run == 1)
          R += Digits(Date.Day, 0);
        else if (Run == 2)
          R += Digits(Date.Day, 2);
        else if (Run == 3)
          R += N.DayNamesShort[DayOfWeekOf(Date)];
        else if (Run == 4)
          R += N.DayNamesLong[DayOfWeekOf(Date)];
        else
          R += Digits(Date.Day, Run);
        break;
      // The full name takes the genitive when anything precedes it in the pattern: "D MMMM" gives
      // "1 марта", but "MMMM YYYY" starts with "Март".
      case u'M':
        if (Run == 1)
          R += Digits(Date.Month, 0);
        else if (Run == 2)
          R += Digits(Date.Month, 2);
        else if (Run == 3)
          R += N.MonthNamesShort[MonthIdx];
        else if (Run == 4)
          R += I > 1 ? GenitiveMonthName(N.MonthNamesLong[MonthIdx]) : N.MonthNamesLong[MonthIdx];
        else
          R += Digits(Date.Month, Run);
        break;
      default:
        // Only a run of two shortens the year; a run of any other length prints it in full,
        // without padding.
        R += Digits(Date.Year, Run == 2 ? 2 : 0);
        break;
    }
    I += Run;
  }
  return R;
}

// A separator is written only after an earlier part, so Flags 12 at 3 s 7 ms gives "03.007" and
// Flags 8 alone gives "007".
std::u16string FormatTime(const TSystemTime& Time, uint32_t Flags) {
  std::u16string R;
  if (Flags & 1) R += Digits(Time.Hour, 2);
  if (Flags & 2) R += (R.empty() ? u"" : u":") + Digits(Time.Minute, 2);
  if (Flags & 4) R += (R.empty() ? u"" : u":") + Digits(Time.Second, 2);
  if (Flags & 8) R += (R.empty() ? u"" : u".") + Digits(Time.Milliseconds, 3);
  return R;
}

std::u16string DateTimeToText(TDateTime DateTime, const std::u16string& Pattern, uint32_t Flags) {
  TSystemTime T;
  DateTimeToSystemTime(DateTime, T);
  return FormatDate(T, Pattern) + u" " + FormatTime(T, Flags);
}

TDateTime SystemTimeToDateTime(const TSystemTime& T) {
  const double Days = DayNumber(T.Year, T.Month, T.Day) - DateDelta;
  const double Frac = (((T.Hour * 60.0 + T.Minute) * 60.0 + T.Second) * 1000.0 + T.Milliseconds) / 86400000.0;
  // Before day 0 the time of day is counted away from zero: 1899-12-29 06:00 is day -1 with
  // fraction 0.25, stored as -1.25.
  return Days < 0 ? Days - Frac : Days + Frac;
}

void DateTimeToSystemTime(TDateTime D, TSystemTime& T) {
  T = TSystemTime();
  const double IntPart = std::trunc(D);
  // The absolute value matches the sign rule of SystemTimeToDateTime: -1.25 gives 21600000 ms,
  // which is 06:00. Rounding can reach a full 86400000 ms, which must not be split into fields as
  // hour 24.
  int64_t Ms = static_cast<int64_t>(std::nearbyint(std::fabs(D - IntPart) * 86400000.0));
  int32_t Day = static_cast<int32_t>(IntPart) + DateDelta;  // DayNumber of the date
  if (Ms >= 86400000) {
    Ms -= 86400000;
    Day += D < 0 ? -1 : 1;
  }
  // Dates before year 1 leave every field of T at 0.
  if (Day < 1) return;
  // Year, then month, from the day number.
  int32_t N = Day - 1;
  // N counts days from 0 and is reduced by 400-, 100-, 4- and 1-year blocks of 146097, 36524, 1461
  // and 365 days.
  int32_t Y = 1;
  Y += 400 * (N / 146097);
  N %= 146097;
  int32_t C = N / 36524;
  // The last day of a 400-year block, N = 146096, divides to 4 because the fourth century is one
  // day longer; it still belongs to century 3.
  if (C == 4) C = 3;
  Y += 100 * C;
  N -= C * 36524;
  Y += 4 * (N / 1461);
  N %= 1461;
  int32_t A = N / 365;
  // Likewise 31 December of a leap year, N = 1460, would otherwise count as a fifth year.
  if (A == 4) A = 3;
  Y += A;
  N -= A * 365;
  const int32_t Leap = IsLeapYear(Y) ? 1 : 0;
  int32_t M = 1;
  while (M < 12 && N >= MonthDays[Leap][M - 1]) N -= MonthDays[Leap][M++ - 1];
  T.Year = static_cast<uint16_t>(Y);
  T.Month = static_cast<uint16_t>(M);
  T.Day = static_cast<uint16_t>(N + 1);
  T.DayOfWeek = static_cast<uint16_t>(FloorMod<int32_t>(Day, 7));
  T.Hour = static_cast<uint16_t>(Ms / 3600000);
  T.Minute = static_cast<uint16_t>(Ms / 60000 % 60);
  T.Second = static_cast<uint16_t>(Ms / 1000 % 60);
  T.Milliseconds = static_cast<uint16_t>(Ms % 1000);
}

TDateTime Now() {
  TSystemTime T;
  GetLocalSystemTime(T);
  return SystemTimeToDateTime(T);
}

void Initialize_DateUtils() { DateNames(); }

}  // namespace app
