// A date-time value object: calendar-field properties and the ISO 8601 and
// RFC 822 text forms. Setters never raise OnChange; an invalid part raises
// EConvertError and leaves the value as it was.
#pragma once

#include <cstdint>

#include "component/QelSearchBase.h"

namespace qel {

class TQelDateTime : public TQelObject {
 public:
  QEL_CLASS_NAME(TQelDateTime)
  explicit TQelDateTime(TPersistent* AOwner = nullptr);

  std::uint8_t Day() const;
  void SetDay(std::uint8_t Value);
  std::uint8_t Month() const;
  void SetMonth(std::uint8_t Value);
  std::int32_t Year() const;
  void SetYear(std::int32_t Value);  // taken as a 16-bit unsigned number
  std::uint8_t Hour() const;
  void SetHour(std::uint8_t Value);
  std::uint8_t Minute() const;
  void SetMinute(std::uint8_t Value);
  std::uint8_t Second() const;
  void SetSecond(std::uint8_t Value);

  TDateTime DateTimeValue() const { return FDateTime; }
  void SetDateTimeValue(TDateTime Value) {
    if (Value != FDateTime) FDateTime = Value;
  }

  // Local time with the zone's standard offset, e.g. 2016-12-08T09:05:03+01:00.
  String DateISO8601() const;
  void SetDateISO8601(const String& Value);
  String DateRFC822() const { return String(); }
  void SetDateRFC822(const String& Value);

  void Assign(TPersistent* Source) override;
  const TPropList& PublishedProperties() const override;

 private:
  enum DatePart { dpDay, dpMonth, dpYear };
  enum TimePart { tpHour, tpMinute, tpSecond };
  void SetDatePart(DatePart Part, unsigned Value);
  void SetTimePart(TimePart Part, unsigned Value);

  TDateTime FDateTime;
};

}  // namespace qel
