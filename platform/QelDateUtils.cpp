/*
 * Converts between TDateTime values and calendar dates and times of day, and reads the system
 * clock and time zone. Dates go through day counts from 1970 using the civil-calendar formulas,
 * shifted by UnixDateDelta. Decoding first rounds to whole milliseconds and splits the result into
 * days and the millisecond of the day. For negative values the time of day is kept positive, the
 * way ComposeDateTime builds them.
 */
#include "platform/QelDateUtils.h"

#include <cmath>
#include <ctime>

#include "platform/QelExceptions.h"
#include "platform/QelResStrings.h"

namespace qel {

namespace {

// Days from 1970-01-01 to y-m-d in the proleptic Gregorian calendar.
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // January and February count as months of the previous year, so the leap day falls at the end of
  // a 400-year era; example: 1970-01-01 gives y 1969, era 4, yoe 369, doy 306, doe 135080, and
  // 4*146097+135080-719468 is 0.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + (long long)doe - 719468;
}

void CivilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = (long long)yoe + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp + (mp < 10 ? 3 : -9);
  y += m <= 2;
}

// Whole days since 1899-12-30 (toward zero) and milliseconds of the day.
void SplitMilliseconds(TDateTime dt, long long& days, long long& msOfDay) {
  const long long total = std::llround(dt * MSecsPerDay);
  days = total / 86400000LL;
  // Days are cut toward zero and the milliseconds taken as absolute; example: -1.25 gives total
  // -108000000, days -1 and 21600000 ms, six in the morning.
  msOfDay = (total < 0 ? -total : total) % 86400000LL;
}

}  // namespace

bool IsLeapYear(unsigned Year) { return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0); }

unsigned DaysInMonth(unsigned Year, unsigned Month) {
  static const unsigned days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (Month < 1 || Month > 12) return 0;
  return days[Month - 1] + (Month == 2 && IsLeapYear(Year) ? 1 : 0);
}

bool TryEncodeDate(unsigned Year, unsigned Month, unsigned Day, TDateTime& Date) {
  // Year is held to 1 through 9999 and Day to the month's length, so 29 February is accepted only
  // in leap years.
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 || Day > DaysInMonth(Year, Month)) return false;
  Date = double(DaysFromCivil(Year, Month, Day) + UnixDateDelta);
  return true;
}

bool TryEncodeTime(unsigned Hour, unsigned Min, unsigned Sec, unsigned MSec, TDateTime& Time) {
  if (Hour >= 24 || Min >= 60 || Sec >= 60 || MSec >= 1000) return false;
  Time = (Hour * 3600000.0 + Min * 60000.0 + Sec * 1000.0 + MSec) / MSecsPerDay;
  return true;
}

TDateTime EncodeDate(unsigned Year, unsigned Month, unsigned Day) {
  TDateTime d;
  if (!TryEncodeDate(Year, Month, Day, d)) throw EConvertError(SDateEncodeError);
  return d;
}

TDateTime EncodeTime(unsigned Hour, unsigned Min, unsigned Sec, unsigned MSec) {
  TDateTime t;
  if (!TryEncodeTime(Hour, Min, Sec, MSec, t)) throw EConvertError(STimeEncodeError);
  return t;
}

// Example: date -1 and time 0.25 give -1.25, which DecodeTime reads back as 06:00.
TDateTime ComposeDateTime(TDateTime Date, TDateTime Time) { return Date < 0 ? Date - Time : Date + Time; }

void DecodeDate(TDateTime DateTime, unsigned& Year, unsigned& Month, unsigned& Day) {
  long long days, ms;
  SplitMilliseconds(DateTime, days, ms);
  long long y;
  CivilFromDays(days - UnixDateDelta, y, Month, Day);
  Year = unsigned(y);
}

void DecodeTime(TDateTime DateTime, unsigned& Hour, unsigned& Min, unsigned& Sec, unsigned& MSec) {
  long long days, ms;
  SplitMilliseconds(DateTime, days, ms);
  Hour = unsigned(ms / 3600000);
  Min = unsigned(ms / 60000 % 60);
  Sec = unsigned(ms / 1000 % 60);
  MSec = unsigned(ms % 1000);
}

TDateTime DateOf(TDateTime DateTime) { return std::trunc(DateTime); }
TDateTime TimeOf(TDateTime DateTime) { return std::fabs(DateTime - std::trunc(DateTime)); }

long LocalOffsetNow() {
  const std::time_t now = std::time(nullptr);
  struct tm local;
  ::localtime_r(&now, &local);
  return local.tm_gmtoff;
}

long LocalStandardBias() {
  ::tzset();
  // tzset fills the global timezone, in seconds west of UTC for standard time, hence the division
  // to minutes.
  return ::timezone / 60;
}

TDateTime UnixToDateTime(std::int64_t Seconds, std::int64_t Nanoseconds, long OffsetSeconds) {
  const std::int64_t ms = (Seconds + OffsetSeconds) * 1000 + Nanoseconds / 1000000;
  // Whole days and the millisecond of the day, so that the fraction is exact
  // to the millisecond also for instants before 1970.
  std::int64_t days = ms / 86400000, rest = ms % 86400000;
  // Division truncates toward zero, so a negative remainder is moved into the previous day;
  // example: one second before 1970 gives ms -1000, then days -1 and rest 86399000, so the result
  // is 25568 plus 86399000/86400000.
  if (rest < 0) {
    rest += 86400000;
    --days;
  }
  return ComposeDateTime(double(days + UnixDateDelta), double(rest) / MSecsPerDay);
}

TDateTime Now() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return UnixToDateTime(ts.tv_sec, ts.tv_nsec, LocalOffsetNow());
}

}  // namespace qel
