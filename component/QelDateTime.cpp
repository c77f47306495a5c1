/*
 * Holds one TDateTime value and exposes its fields. Each getter decodes the whole value and
 * returns one field; each setter decodes, replaces one field and encodes again through SetDatePart
 * or SetTimePart. Both text parsers read their fields with TFieldReader and pass them to
 * BuildDateTime, which range-checks them and throws EConvertError. Assign copies between
 * instances, and PublishedProperties lists the six fields with their defaults for settings
 * storage.
 */
#include "component/QelDateTime.h"

#include <cmath>

#include "platform/QelDateUtils.h"
#include "platform/QelExceptions.h"
#include "component/QelPublished.h"
#include "platform/QelResStrings.h"

namespace qel {

TQelDateTime::TQelDateTime(TPersistent* AOwner) : TQelObject(AOwner), FDateTime(EncodeDate(1990, 1, 1)) {}

std::uint8_t TQelDateTime::Day() const {
  unsigned y, m, d;
  DecodeDate(FDateTime, y, m, d);
  return std::uint8_t(d);
}

std::uint8_t TQelDateTime::Month() const {
  unsigned y, m, d;
  DecodeDate(FDateTime, y, m, d);
  return std::uint8_t(m);
}

std::int32_t TQelDateTime::Year() const {
  unsigned y, m, d;
  DecodeDate(FDateTime, y, m, d);
  return std::int32_t(y);
}

std::uint8_t TQelDateTime::Hour() const {
  unsigned h, m, s, ms;
  DecodeTime(FDateTime, h, m, s, ms);
  return std::uint8_t(h);
}

std::uint8_t TQelDateTime::Minute() const {
  unsigned h, m, s, ms;
  DecodeTime(FDateTime, h, m, s, ms);
  return std::uint8_t(m);
}

std::uint8_t TQelDateTime::Second() const {
  unsigned h, m, s, ms;
  DecodeTime(FDateTime, h, m, s, ms);
  return std::uint8_t(s);
}

void TQelDateTime::SetDatePart(DatePart Part, unsigned Value) {
  unsigned parts[3];
  // parts is indexed by the DatePart values, which must therefore lie in 0..2.
  DecodeDate(FDateTime, parts[dpYear], parts[dpMonth], parts[dpDay]);
  // An unchanged field returns early, so the value's milliseconds survive.
  if (parts[Part] == Value) return;
  parts[Part] = Value;
  // The time of day is rebuilt from its fields: milliseconds are dropped.
  FDateTime = ComposeDateTime(EncodeDate(parts[dpYear], parts[dpMonth], parts[dpDay]),
                              EncodeTime(Hour(), Minute(), Second(), 0));
}

void TQelDateTime::SetTimePart(TimePart Part, unsigned Value) {
  unsigned parts[3], ms;
  DecodeTime(FDateTime, parts[tpHour], parts[tpMinute], parts[tpSecond], ms);
  if (parts[Part] == Value) return;
  parts[Part] = Value;
  // Unlike the date setter, this keeps the milliseconds.
  FDateTime = ComposeDateTime(DateOf(FDateTime), EncodeTime(parts[tpHour], parts[tpMinute], parts[tpSecond], ms));
}

void TQelDateTime::SetDay(std::uint8_t Value) { SetDatePart(dpDay, Value); }
void TQelDateTime::SetMonth(std::uint8_t Value) { SetDatePart(dpMonth, Value); }
// The year is cut to 16 bits: 70000 becomes 4464.
void TQelDateTime::SetYear(std::int32_t Value) { SetDatePart(dpYear, std::uint16_t(Value)); }
void TQelDateTime::SetHour(std::uint8_t Value) { SetTimePart(tpHour, Value); }
void TQelDateTime::SetMinute(std::uint8_t Value) { SetTimePart(tpMinute, Value); }
void TQelDateTime::SetSecond(std::uint8_t Value) { SetTimePart(tpSecond, Value); }

String TQelDateTime::DateISO8601() const {
  unsigned y, mo, d, h, mi, s, ms;
  DecodeDate(FDateTime, y, mo, d);
  DecodeTime(FDateTime, h, mi, s, ms);
  // A bias of -90 gives an offset of 1.5, so whole is 1, minutes 30 and the suffix "+01:30"; a
  // bias of 330 gives -5.5 and "-05:30".
  const double offset = double(LocalStandardBias()) / -60.0;  // hours east of UTC
  const double whole = std::trunc(offset);
  const long long hours = std::llround(whole);
  const long long minutes = std::llround((offset - whole) * 60.0);
  const String suffix = String(offset < 0 ? u"-" : u"+") +
                        Format(u"%.2d:%.2d", {hours < 0 ? -hours : hours, minutes < 0 ? -minutes : minutes});
  // Only whole seconds are written; milliseconds do not appear in the text.
  return Format(u"%.4d-%.2d-%.2dT%.2d:%.2d:%.2d%s", {y, mo, d, h, mi, s, suffix});
}

namespace {

// Reads the date-time fields of the two text forms. Positions are 0-based
// here; a field whose delimiter is missing sends the reader to the end, so
// every later field reads 0.
class TFieldReader {
 public:
  explicit TFieldReader(StringView text, std::size_t start = 0) : FText(text), FPos(start) {}

  // An empty digit run reads as 0; the limit is checked after each digit, so value never
  // overflows.
  long long Number(Char delimiter) {
    const std::size_t begin = FPos;
    while (FPos < FText.size() && FText[FPos] >= u'0' && FText[FPos] <= u'9') ++FPos;
    const StringView digits = FText.substr(begin, FPos - begin);
    long long value = 0;
    for (Char c : digits) {
      value = value * 10 + (c - u'0');
      if (value > 0x7FFFFFFF) throw EConvertError(Format(SInvalidInteger, {String(digits)}));
    }
    if (FPos < FText.size() && FText[FPos] == delimiter) {
      ++FPos;
    } else {
      // A missing delimiter ends the reading: after a date with no 'T', hour, minute and second
      // all read 0.
      FPos = FText.size();
    }
    return value;
  }

  void SkipBlanks() {
    while (FPos < FText.size() && FText[FPos] == u' ') ++FPos;
  }

  // The characters up to the next blank or the end, lower-cased.
  String Word() {
    String w;
    for (; FPos < FText.size() && FText[FPos] != u' '; ++FPos) {
      const Char c = FText[FPos];
      // Only ASCII letters are lower-cased, which is enough for the month names.
      w.push_back(c >= u'A' && c <= u'Z' ? Char(c + 32) : c);
    }
    return w;
  }

 private:
  StringView FText;
  std::size_t FPos;
};

TDateTime BuildDateTime(long long y, long long mo, long long d, long long h, long long mi, long long s) {
  TDateTime date, time;
  // Fields outside 0..65535 are rejected before the casts to unsigned below.
  const auto fits = [](long long v) { return v >= 0 && v <= 0xFFFF; };
  if (!fits(y) || !fits(mo) || !fits(d) || !fits(h) || !fits(mi) || !fits(s) ||
      !TryEncodeDate(unsigned(y), unsigned(mo), unsigned(d), date) ||
      !TryEncodeTime(unsigned(h), unsigned(mi), unsigned(s), 0, time)) {
    // The message shows the fields as read, including out-of-range ones.
    throw EConvertError(Format(SInvalidDateTime, {Format(u"%.4d-%.2d-%.2d %.2d:%.2d:%.2d", {y, mo, d, h, mi, s})}));
  }
  return ComposeDateTime(date, time);
}

}  // namespace

void TQelDateTime::SetDateISO8601(const String& Value) {
  TFieldReader r(Value);
  // Anything after the seconds, such as a fraction or zone offset, ends the last read and is
  // ignored, so the time is taken as written.
  const long long y = r.Number(u'-'), mo = r.Number(u'-'), d = r.Number(u'T');
  const long long h = r.Number(u':'), mi = r.Number(u':'), s = r.Number(u':');
  FDateTime = BuildDateTime(y, mo, d, h, mi, s);
}

void TQelDateTime::SetDateRFC822(const String& Value) {
  static const char16_t* const kMonths[12] = {u"jan", u"feb", u"mar", u"apr", u"may", u"jun",
                                              u"jul", u"aug", u"sep", u"oct", u"nov", u"dec"};
  // Text up to the comma, the weekday, is skipped; without a comma reading starts at the
  // beginning.
  const std::size_t comma = Value.find(u',');
  TFieldReader r(Value, comma == String::npos ? 0 : comma + 1);
  r.SkipBlanks();
  const long long d = r.Number(u' ');
  r.SkipBlanks();
  const String word = r.Word();
  // A month name that matches none of the twelve leaves month 1.
  long long mo = 1;
  for (int i = 0; i < 12; ++i)
    if (word == kMonths[i]) mo = i + 1;
  r.SkipBlanks();
  // A two-digit year is kept as read, and the zone after the seconds is not read.
  const long long y = r.Number(u' '), h = r.Number(u':'), mi = r.Number(u':'), s = r.Number(u' ');
  FDateTime = BuildDateTime(y, mo, d, h, mi, s);
}

void TQelDateTime::Assign(TPersistent* Source) {
  // Only a TQelDateTime, or a class derived from it, is copied directly; any other source goes
  // through the base dispatch and its AssignTo.
  if (auto* other = dynamic_cast<TQelDateTime*>(Source)) {
    FDateTime = other->FDateTime;
    return;
  }
  TQelObject::Assign(Source);
}

const TPropList& TQelDateTime::PublishedProperties() const {
  using C = TQelDateTime;
  using K = TPropKind;
  // Built once on first call; the defaults match the value the constructor sets.
  static const TPropList props =
      InheritProps(TQelObject::PublishedProperties(),
                   {MakeProp<C, std::uint8_t>("Day", K::Integer, "Byte", 1LL, &C::Day, &C::SetDay),
                    MakeProp<C, std::uint8_t>("Month", K::Integer, "Byte", 1LL, &C::Month, &C::SetMonth),
                    MakeProp<C, std::int32_t>("Year", K::Integer, "Integer", 1990LL, &C::Year, &C::SetYear),
                    MakeProp<C, std::uint8_t>("Hour", K::Integer, "Byte", 0LL, &C::Hour, &C::SetHour),
                    MakeProp<C, std::uint8_t>("Minute", K::Integer, "Byte", 0LL, &C::Minute, &C::SetMinute),
                    MakeProp<C, std::uint8_t>("Second", K::Integer, "Byte", 0LL, &C::Second, &C::SetSecond)});
  return props;
}

}  // namespace qel
