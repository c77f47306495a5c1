/*
 * Checks dates and times as day numbers counted from 1899-12-30, with the time of day as the
 * fraction: known days, rejected parts, round trips through decoding, and Unix instants turned
 * into local days.
 */
#include <gtest/gtest.h>

#include "platform/QelDateUtils.h"
#include "platform/QelExceptions.h"

using namespace qel;

TEST(DateUtils, EncodeKnownDays) {
  // Day zero is 1899-12-30, so 1900-01-01 is two days on and 1970-01-01 is day 25569.
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
  EXPECT_EQ(EncodeDate(1970, 1, 1), 25569.0);
  EXPECT_EQ(EncodeDate(1990, 1, 1), 32874.0);
  // Days before the zero day count down into negative numbers.
  EXPECT_EQ(EncodeDate(1, 1, 1), -693593.0);
  EXPECT_DOUBLE_EQ(EncodeTime(12, 0, 0, 0), 0.5);
}

TEST(DateUtils, RejectsInvalidParts) {
  EXPECT_THROW(EncodeDate(2016, 13, 1), EConvertError);
  EXPECT_THROW(EncodeDate(2016, 4, 31), EConvertError);
  EXPECT_THROW(EncodeDate(2015, 2, 29), EConvertError);
  EXPECT_THROW(EncodeDate(0, 1, 1), EConvertError);
  EXPECT_THROW(EncodeDate(10000, 1, 1), EConvertError);
  EXPECT_NO_THROW(EncodeDate(2016, 2, 29));
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 60, 0, 0), EConvertError);
  try {
    EncodeTime(0, 0, 60, 0);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"Invalid argument to time encode");
  }
}

TEST(DateUtils, DecodeRoundTrips) {
  for (unsigned y : {1, 1600, 1899, 1900, 2000, 2016, 9999}) {
    for (unsigned m : {1, 2, 12}) {
      // The 28th exists in every month, so each year and month pair is valid; 23:59:59.999 is the
      // last millisecond of a day, so any error in the fraction would show as a wrong day or time.
      const TDateTime v = ComposeDateTime(EncodeDate(y, m, 28), EncodeTime(23, 59, 59, 999));
      unsigned yy, mm, dd, h, mi, s, ms;
      DecodeDate(v, yy, mm, dd);
      DecodeTime(v, h, mi, s, ms);
      EXPECT_EQ(yy, y);
      EXPECT_EQ(mm, m);
      EXPECT_EQ(dd, 28u);
      // The four parts are packed into one number so that a mismatch prints the whole time: 23,
      // 59, 59, 999 gives 235959999.
      EXPECT_EQ(h * 10000000 + mi * 100000 + s * 1000 + ms, 235959999u) << y << "-" << m;
    }
  }
}

TEST(DateUtils, UnixInstantsToLocalDays) {
  EXPECT_DOUBLE_EQ(UnixToDateTime(0, 0, 0), 25569.0);
  // The third argument shifts the instant by seconds: 3600 adds 1/24 of a day.
  EXPECT_DOUBLE_EQ(UnixToDateTime(0, 0, 3600), 25569.0 + 1.0 / 24);
  // Milliseconds are kept, finer parts dropped.
  unsigned h, m, s, ms;
  // 86400 + 3723 seconds is one day and 1:02:03; 456789000 nanoseconds keep only 456 milliseconds.
  DecodeTime(UnixToDateTime(86400 + 3723, 456789000, 0), h, m, s, ms);
  EXPECT_EQ(ms, 456u);
  EXPECT_EQ(h * 3600 + m * 60 + s, 3723u);
  // Before 1970: 1969-12-31 23:00 local.
  unsigned y, mo, d;
  // -3600 seconds is 25569 - 1/24, inside day 25568, which must decode as 1969-12-31.
  DecodeDate(UnixToDateTime(-3600, 0, 0), y, mo, d);
  EXPECT_EQ(y * 10000 + mo * 100 + d, 19691231u);
}
