/*
 * Checks the date-and-time component through its public setters and parsers: the starting value,
 * how the field setters treat milliseconds, rejection of invalid parts with the value left
 * unchanged, ISO 8601 and RFC 822 parsing, ISO output under several TZ settings, and Assign.
 * Fields renders the six calendar fields as one text, so each expectation compares a single
 * string. ZoneScope switches the process time zone for one loop pass and restores it when the pass
 * ends.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/QelDateUtils.h"
#include "platform/QelExceptions.h"
#include "platform/QelResStrings.h"
#include "platform/QelUnicode.h"
#include "component/QelDateTime.h"

using namespace qel;

namespace {

String Fields(const TQelDateTime& d) {
  // The zero-padded widths give fixed-length text such as 2016-04-16 11:20:30. Milliseconds are
  // not shown, so tests that care about them decode the raw value instead.
  return Format(u"%.4d-%.2d-%.2d %.2d:%.2d:%.2d", {d.Year(), d.Month(), d.Day(), d.Hour(), d.Minute(), d.Second()});
}

// Runs a body with TZ set, restoring the previous zone afterwards.
class ZoneScope {
 public:
  // Saves TZ before overwriting it so the destructor can put it back. tzset makes the C library
  // reread the variable; without it, local-time functions could keep the old zone.
  explicit ZoneScope(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    // The pointer from getenv may be invalidated by the setenv below, so its text is copied into a
    // string first.
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ZoneScope() {
    // A variable that was unset before is removed again rather than set, so the environment
    // returns to its earlier state.
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool had_;
  std::string old_;
};

}  // namespace

TEST(QelDateTime, StartsAtTheStoredDefault) {
  TQelDateTime d;
  EXPECT_EQ(Fields(d), u"1990-01-01 00:00:00");
}

TEST(QelDateTime, FieldSettersKeepOrDropMilliseconds) {
  TQelDateTime d;
  // The value carries 400 ms so the test can tell which setters preserve the fraction.
  d.SetDateTimeValue(ComposeDateTime(EncodeDate(2016, 4, 15), EncodeTime(10, 20, 30, 400)));
  const TDateTime withMs = d.DateTimeValue();
  d.SetDay(15);  // same day: nothing changes
  EXPECT_EQ(d.DateTimeValue(), withMs);
  d.SetHour(11);  // time setters keep milliseconds
  unsigned h, m, s, ms;
  DecodeTime(d.DateTimeValue(), h, m, s, ms);
  EXPECT_EQ(ms, 400u);
  d.SetDay(16);  // another day: milliseconds dropped
  DecodeTime(d.DateTimeValue(), h, m, s, ms);
  EXPECT_EQ(ms, 0u);
  // The hour set to 11 earlier survives the day change; only the fraction was lost.
  EXPECT_EQ(Fields(d), u"2016-04-16 11:20:30");
  d.SetYear(2017);
  // Month 2 with day 16 is valid. A day of 30 or 31 here would fail, as the April case in the next
  // test does.
  d.SetMonth(2);
  d.SetMinute(5);
  d.SetSecond(59);
  EXPECT_EQ(Fields(d), u"2017-02-16 11:05:59");
}

TEST(QelDateTime, InvalidPartsFailAndKeepTheValue) {
  struct Case {
    std::function<void(TQelDateTime&)> set;
    const char16_t* message;
  } cases[] = {
      {[](TQelDateTime& d) { d.SetDay(31); }, u"Invalid argument to date encode"},  // April has 30
      {[](TQelDateTime& d) { d.SetMonth(13); }, u"Invalid argument to date encode"},
      {[](TQelDateTime& d) { d.SetYear(0); }, u"Invalid argument to date encode"},
      {[](TQelDateTime& d) { d.SetYear(65536); }, u"Invalid argument to date encode"},  // 16 bits: year 0
      {[](TQelDateTime& d) { d.SetHour(24); }, u"Invalid argument to time encode"},
      {[](TQelDateTime& d) { d.SetSecond(60); }, u"Invalid argument to time encode"},
      {[](TQelDateTime& d) { d.SetDateISO8601(u"2016-13-01T00:00:00"); },
       u"'2016-13-01 00:00:00' is not a valid date and time"},
      {[](TQelDateTime& d) { d.SetDateISO8601(u"2016-12"); }, u"'2016-12-00 00:00:00' is not a valid date and time"},
      {[](TQelDateTime& d) { d.SetDateISO8601(u"99999999999-01-01"); }, u"'99999999999' is not a valid integer value"},
      {[](TQelDateTime& d) { d.SetDateRFC822(u"31 Feb 2016 00:00:00"); },
       u"'2016-02-31 00:00:00' is not a valid date and time"},
  };
  // Each case starts from a fresh value at 2016-04-15 10:20:30, which is why a day of 31 is out of
  // range.
  for (const auto& c : cases) {
    TQelDateTime d;
    d.SetDateISO8601(u"2016-04-15T10:20:30");
    const TDateTime before = d.DateTimeValue();
    try {
      c.set(d);
      // Reached only if the setter returned normally. A throw of any type other than EConvertError
      // escapes and fails the test.
      ADD_FAILURE() << "no error for " << ToUtf8(c.message);
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    // Checked after the catch: a failed set must leave the stored value exactly as it was.
    EXPECT_EQ(d.DateTimeValue(), before);
  }
}

TEST(QelDateTime, ParsesIsoAndRfcTexts) {
  struct Case {
    bool iso;
    const char16_t* text;
    const char16_t* fields;
  } cases[] = {
      {true, u"2016-12-08T10:20:30+01:00", u"2016-12-08 10:20:30"},
      {true, u"2016-12-08T10:20:30Z", u"2016-12-08 10:20:30"},
      {true, u"2016-12-08T10:20:30.250", u"2016-12-08 10:20:30"},
      {true, u"2016-12-08", u"2016-12-08 00:00:00"},
      {true, u"2016-12-08T10", u"2016-12-08 10:00:00"},
      {false, u"Thu, 08 Dec 2016 10:20:30 +0100", u"2016-12-08 10:20:30"},
      {false, u"8 DEC 2016 10:20:30", u"2016-12-08 10:20:30"},
      {false, u"8 Foo 2016 10:20:30", u"2016-01-08 10:20:30"},
      {false, u"Sun,   1   jun   2003 01:02:03 GMT", u"2003-06-01 01:02:03"},
  };
  // The RFC cases show several behaviours: month names are matched regardless of case, an unknown
  // month name falls back to January, runs of spaces are accepted, and a zone suffix does not
  // shift the fields.
  for (const auto& c : cases) {
    TQelDateTime d;
    if (c.iso)
      d.SetDateISO8601(c.text);
    else
      d.SetDateRFC822(c.text);
    EXPECT_EQ(Fields(d), c.fields) << ToUtf8(c.text);
  }
  TQelDateTime d;
  // A value that was never set yields empty RFC 822 text, even though its fields read as 1990.
  EXPECT_EQ(d.DateRFC822(), u"");
}

TEST(QelDateTime, IsoTextUsesTheStandardOffset) {
  struct Case {
    const char* tz;
    const char16_t* text;
  } cases[] = {
      {"UTC0", u"2016-12-08T09:05:03+00:00"},
      {"EST5", u"2016-12-08T09:05:03-05:00"},
      {"IST-5:30", u"2016-12-08T09:05:03+05:30"},
      {"NST3:30", u"2016-12-08T09:05:03-03:30"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", u"2016-12-08T09:05:03+01:00"},  // daylight saving not applied
  };
  for (const auto& c : cases) {
    // The scope object dies at the end of each pass, so TZ is restored before the next zone is
    // set.
    ZoneScope zone(c.tz);
    TQelDateTime d;
    d.SetDateTimeValue(ComposeDateTime(EncodeDate(2016, 12, 8), EncodeTime(9, 5, 3, 0)));
    // POSIX zone strings count west as positive, so IST-5:30 yields the suffix +05:30 and EST5
    // yields -05:00.
    EXPECT_EQ(d.DateISO8601(), c.text) << c.tz;
  }
}

TEST(QelDateTime, AssignCopiesOnlyFromItsOwnClass) {
  TQelDateTime a, b;
  a.SetDateISO8601(u"2001-02-03T04:05:06");
  b.Assign(&a);
  EXPECT_EQ(b.DateTimeValue(), a.DateTimeValue());
  TQelSearchOptions wrong;
  // Assign accepts only another TQelDateTime. A search options object is rejected with
  // EConvertError.
  EXPECT_THROW(b.Assign(&wrong), EConvertError);
}
