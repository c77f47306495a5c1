// Text to integer as the toolkit converts it: decimal within 32 bits,
// hexadecimal as a 32-bit pattern, nothing before but blanks, nothing after.
#include <gtest/gtest.h>

#include <optional>

#include "platform/QelExceptions.h"
#include "platform/QelStrToInt.h"

using namespace qel;

TEST(StrToInt, Table) {
  const struct {
    const char16_t* text;
    std::optional<std::int32_t> value;
  } cases[] = {
      {u"0", 0},
      {u"42", 42},
      {u"  -17", -17},  // leading blanks
      {u"+8", 8},
      {u"2147483647", 2147483647},
      {u"-2147483648", INT32_MIN},
      {u"2147483648", std::nullopt},
      {u"-2147483649", std::nullopt},
      {u"99999999999999999999", std::nullopt},
      {u"$FF", 255},
      {u"0x1f", 31},
      {u"0X1F", 31},
      {u"$FFFFFFFF", -1},  // eight hexadecimal digits are the bit pattern
      {u"$80000000", INT32_MIN},
      {u"-$10", -16},
      {u"$100000000", std::nullopt},
      {u"", std::nullopt},
      {u" ", std::nullopt},
      {u"-", std::nullopt},
      {u"$", std::nullopt},
      {u"0x", std::nullopt},
      {u"12 ", std::nullopt},  // nothing may follow
      {u"1a", std::nullopt},
      {u"\t1", std::nullopt},     // only spaces are blanks
      {u"\uFF11", std::nullopt},  // a fullwidth digit is no digit
      {u"0012", 12},
  };
  for (const auto& c : cases) {
    const String text = c.text;
    SCOPED_TRACE(std::string(text.begin(), text.end()));
    EXPECT_EQ(TryStrToInt(text), c.value);
    if (c.value) {
      EXPECT_EQ(StrToInt(text), *c.value);
    } else {
      EXPECT_THROW(StrToInt(text), EConvertError);
    }
  }
}

TEST(StrToInt, ErrorNamesTheText) {
  try {
    StrToInt(u"12x");
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"'12x' is not a valid integer value");
  }
}
