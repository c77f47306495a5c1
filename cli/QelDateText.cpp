/*
 * Writes a date as zero-padded local calendar text with milliseconds, splitting the value with
 * DecodeDate and DecodeTime and formatting the fields with snprintf.
 */
#include "cli/QelDateText.h"

#include <cstdio>

#include "platform/QelDateUtils.h"

namespace qel {

void AppendDateTimeText(std::string& Out, TDateTime Value) {
  unsigned year, month, day, hour, minute, second, msec;
  DecodeDate(Value, year, month, day);
  DecodeTime(Value, hour, minute, second, msec);
  char text[40];
  const int n = std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%03u", year, month, day, hour, minute,
                              second, msec);
  Out.append(text, std::size_t(n));
}

}  // namespace qel
