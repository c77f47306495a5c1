#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "TextTestSupport.h"
#include "platform/QelUnicode.h"
#include "text/QelPathText.h"
#include "text/QelTextSearch.h"
#include "text/QelTextStream.h"

using namespace qel;
using namespace qel::test;

TEST(TextStream, ReadAnsiText) {
  TPlainStream s("0123456789");
  s.SetPosition(2);
  EXPECT_EQ(ReadAnsiText(s, 5), "23456");
  EXPECT_EQ(s.Position(), 7);
  EXPECT_EQ(ReadAnsiText(s, 10), "789");  // nothing invented past the end
  EXPECT_EQ(ReadAnsiText(s, 0), "");
  EXPECT_EQ(ReadAnsiText(s, -1), "");
}

TEST(TextStream, ContentToText) {
  const std::pair<std::string, String> cases[] = {
      {"plain words", u"plain words"},
      {"caf\xC3\xA9", u"caf\u00E9"},
      {"caf\xE9 \x80 \x93", u"caf\u00E9 \u20AC \u201C"},  // Windows-1252 bytes
      {"\xE2\x82\xAC\xE2\x82", u"\u20AC\u00E2\u201A"},    // a cut sequence falls back byte by byte
      {"\xEF\xBB\xBFword", u"\uFEFFword"},                // a byte-order mark is not examined
      {std::string("\xFF\xFEw\0o", 5), String(u"\u00FF\u00FEw\0o", 5)},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(ContentToText(bytes), text) << bytes;
}

// Chunked reading must decode exactly as the whole content at once, whatever
// the chunk boundaries cut.
TEST(TextStream, AppendContentTextMatchesWholeDecoding) {
  std::mt19937 rng(7);
  const std::string pieces[] = {"a",        " ",    "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xE2\x82",
                                "\xF0\x9F", "\x80", "\xC3",     "\xFF",         "\xED\xA0\x80"};
  for (int round = 0; round < 3000; ++round) {
    std::string bytes;
    for (int n = rng() % 16; n > 0; --n) bytes += pieces[rng() % std::size(pieces)];
    const std::size_t chunk = 1 + rng() % 9;
    const std::int64_t count = rng() % 8 == 0 ? std::int64_t(bytes.size()) + 3 : std::int64_t(bytes.size());
    TPlainStream s(bytes);
    String text = u" ";
    AppendContentText(text, s, count, chunk);
    ASSERT_EQ(text, u" " + ContentToText(bytes)) << "chunk " << chunk << " bytes " << bytes;
  }
}

TEST(TextStream, WriteWideText) {
  TPlainStream s;
  WriteWideText(u"A\u20AC", s);
  WriteWideText(u"", s);
  s.SetPosition(0);
  EXPECT_EQ(ReadAnsiText(s, 10), std::string("A\0\xAC\x20", 4));
}

// A file holding a word in the system code page is found; the same word saved
// as UTF-16 with a byte-order mark reads as letters separated by U+0000.
TEST(TextStream, FileContentAsSearchableText) {
  const std::string path = testing::TempDir() + "qel_text_content.txt";
  auto search = [&](const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
    TFileStream f(FileNameToString(path));
    String text = u" ";
    AppendContentText(text, f, f.Size());
    text += u' ';
    return FindInText(text.data(), std::int64_t(text.size()), 0, u"NA\u00CFVE", false, true);
  };
  EXPECT_EQ(search("a na\xC3\xAFve idea"), 3);
  EXPECT_EQ(search("a na\xEFve idea"), 3);
  EXPECT_EQ(search(std::string("\xFF\xFE"
                               "a\0 \0n\0a\0\xEF\0v\0e\0",
                               16)),
            -1);
  std::remove(path.c_str());
}

TEST(PathText, AddTrailingBackslash) {
  const std::pair<String, String> cases[] = {
      {u"", u"/"},           {u"   ", u"   /"},         {u"/", u"/"}, {u"/usr/x", u"/usr/x/"}, {u"/usr/x/", u"/usr/x/"},
      {u"dir/ ", u"dir/ /"}, {u"C:\\dir", u"C:\\dir/"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(AddTrailingBackslash(in), out) << ToUtf8(in);
}
