/*
 * Checks Format's %d with zero padding, %s and %%, and that exceptions carry their message as
 * UTF-8 in what() and as UTF-16 in Message().
 */
#include <gtest/gtest.h>

#include "platform/QelExceptions.h"
#include "platform/QelResStrings.h"

using namespace qel;

TEST(Format, Placeholders) {
  EXPECT_EQ(Format(u"%.4d-%.2d-%.2dT%.2d", {7, 3, 12, 0}), u"0007-03-12T00");
  EXPECT_EQ(Format(SInvalidInteger, {String(u"12x")}), u"'12x' is not a valid integer value");
  EXPECT_EQ(Format(u"%d%% of %s", {-42, String(u"it")}), u"-42% of it");
  // A placeholder beyond the given arguments prints nothing.
  EXPECT_EQ(Format(u"%s and %s", {String(u"one")}), u"one and ");
}

TEST(Exceptions, CarryUtf8What) {
  EConvertError e(u"caf\u00E9");
  EXPECT_STREQ(e.what(), "caf\xC3\xA9");
  EXPECT_EQ(e.Message(), u"caf\u00E9");
}
