// The toolkit's date-time arithmetic on TDateTime (days since 1899-12-30,
// proleptic Gregorian, time of day as the fraction), and the platform's
// clock and time zone.
#pragma once

#include <cstdint>

#include "platform/QelTypes.h"

namespace qel {

inline constexpr double MSecsPerDay = 86400000.0;
// Days from 1899-12-30 to 1970-01-01.
inline constexpr int UnixDateDelta = 25569;

bool IsLeapYear(unsigned Year);
unsigned DaysInMonth(unsigned Year, unsigned Month);

bool TryEncodeDate(unsigned Year, unsigned Month, unsigned Day, TDateTime& Date);
bool TryEncodeTime(unsigned Hour, unsigned Min, unsigned Sec, unsigned MSec, TDateTime& Time);
// Raise EConvertError "Invalid argument to date encode" / "... time encode".
TDateTime EncodeDate(unsigned Year, unsigned Month, unsigned Day);
TDateTime EncodeTime(unsigned Hour, unsigned Min, unsigned Sec, unsigned MSec);
// A date plus a time of day, the time's sign following the date's.
TDateTime ComposeDateTime(TDateTime Date, TDateTime Time);

// Both round the value to whole milliseconds first, as the toolkit does.
void DecodeDate(TDateTime DateTime, unsigned& Year, unsigned& Month, unsigned& Day);
void DecodeTime(TDateTime DateTime, unsigned& Hour, unsigned& Min, unsigned& Sec, unsigned& MSec);
// The whole days (toward zero) and the time-of-day fraction.
TDateTime DateOf(TDateTime DateTime);
TDateTime TimeOf(TDateTime DateTime);

// Seconds east of UTC in force now (daylight saving applied when it is).
long LocalOffsetNow();
// Minutes west of UTC of the zone's standard time (daylight saving not applied).
long LocalStandardBias();
// A UTC instant (seconds and nanoseconds since 1970) as a local TDateTime,
// shifted by OffsetSeconds and cut to whole milliseconds.
TDateTime UnixToDateTime(std::int64_t Seconds, std::int64_t Nanoseconds, long OffsetSeconds);
// The local time now.
TDateTime Now();

}  // namespace qel
