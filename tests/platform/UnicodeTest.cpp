/*
 * Checks UTF-8 decoding under three policies for bad bytes: Replace gives U+FFFD per byte, Escape
 * gives 0xDC00 plus the byte, and Cp1252 reads the byte as Windows-1252; then round trips of file
 * names and encoding of unpaired surrogates.
 */
#include <gtest/gtest.h>

#include "platform/QelUnicode.h"

using namespace qel;

TEST(Unicode, DecodePolicies) {
  struct Case {
    std::string bytes;
    String replace, escape, cp1252;
  } cases[] = {
      {"abc", u"abc", u"abc", u"abc"},
      {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9", u"\u00E9t\u00E9", u"\u00E9t\u00E9"},
      {"caf\xE9", u"caf\uFFFD", u"caf\xDCE9", u"caf\u00E9"},
      {"\x80\x9F", u"\uFFFD\uFFFD", u"\xDC80\xDC9F", u"\u20AC\u0178"},
      {"\xF0\x9F\x98\x80", u"\U0001F600", u"\U0001F600", u"\U0001F600"},
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", u"\xDCED\xDCA0\xDC80", u"\u00ED\u00A0\u20AC"},  // encoded surrogate
      {"\xC0\xAF", u"\uFFFD\uFFFD", u"\xDCC0\xDCAF", u"\u00C0\u00AF"},                        // overlong
      {"\xE2\x82", u"\uFFFD\uFFFD", u"\xDCE2\xDC82", u"\u00E2\u201A"},                        // truncated
      {std::string("a\0b", 3), String(u"a\0b", 3), String(u"a\0b", 3), String(u"a\0b", 3)},
  };
  // Each bad byte is handled alone, so a three-byte encoded surrogate gives three units under
  // every policy.
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8Decode(c.bytes, Utf8Policy::Replace), c.replace) << c.bytes;
    EXPECT_EQ(Utf8Decode(c.bytes, Utf8Policy::Escape), c.escape) << c.bytes;
    EXPECT_EQ(Utf8Decode(c.bytes, Utf8Policy::Cp1252), c.cp1252) << c.bytes;
  }
}

TEST(Unicode, FileNamesRoundTripEveryByte) {
  std::string all;
  // Every byte but zero, then a valid three-byte and four-byte sequence, an encoded surrogate and
  // a cut sequence, must come back unchanged.
  for (int i = 1; i < 256; ++i) all.push_back(char(i));
  all += "\xE2\x82\xAC\xF0\x9F\x98\x80\xED\xB2\x80\xC3";
  EXPECT_EQ(StringToFileName(FileNameToString(all)), all);
}

TEST(Unicode, EncodeReplacesUnpairedSurrogates) {
  EXPECT_EQ(Utf8Encode(u"a\xD800"
                       u"b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(Utf8Encode(String(1, Char(0xDC80))), "\xEF\xBF\xBD");
  // Under Escape a lone 0xDC80 goes back to the byte 0x80, undoing the decode.
  EXPECT_EQ(Utf8Encode(String(1, Char(0xDC80)), Utf8Policy::Escape), "\x80");
  EXPECT_EQ(Utf8Encode(u"\U0001F600\u00E9"), "\xF0\x9F\x98\x80\xC3\xA9");
}

TEST(Unicode, LongAsciiRunsAroundMultibyte) {
  // 100 bytes with é at 37 and 38 give 99 units, with ASCII runs on both sides of the two-byte
  // sequence.
  std::string bytes(100, 'x');
  bytes[37] = '\xC3';
  bytes[38] = '\xA9';
  String expected(99, u'x');
  expected[37] = u'\u00E9';
  EXPECT_EQ(Utf8Decode(bytes), expected);
}
