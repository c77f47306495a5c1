// The hit-line map: positions in decoded units (or bytes) to byte offsets,
// lines and columns, for every way content decodes, fed whole and in tiny
// chunks so that sequences, CRLF pairs and the sixteen-byte blocks are cut.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/QelUnicode.h"
#include "text/QelHitLineMap.h"
#include "text/QelTextStream.h"

using namespace qel;

namespace {

std::vector<TQelHitLine> Map(const std::string& Content, const std::vector<TQelTextHit>& Hits, TQelHitUnits Units,
                             std::size_t Chunk, std::size_t* Missing = nullptr) {
  TQelHitLineMap map;
  map.Start(Hits, Units);
  for (std::size_t i = 0; i < Content.size() && !map.Done(); i += Chunk)
    map.Feed(std::string_view(Content).substr(i, Chunk));
  map.Finish();
  if (Missing) *Missing = map.Missing();
  return map.Lines();
}

// Offset, Size, Line, LineStart, LineEnd, EndLine, Column, EndColumn.
TQelHitLine L(std::int64_t Offset, std::int64_t Size, std::int64_t Line, std::int64_t LineStart, std::int64_t LineEnd,
              std::int64_t EndLine, std::int64_t Column, std::int64_t EndColumn) {
  return {Offset, Size, Line, LineStart, LineEnd, EndLine, Column, EndColumn};
}

const std::string k16 = "0123456789abcdef";

struct Case {
  const char* what;
  std::string content;
  TQelHitUnits units;
  std::vector<TQelTextHit> hits;
  std::vector<TQelHitLine> expected;
  std::size_t missing = 0;
};

}  // namespace

TEST(HitLineMap, PlacesHitsAsTheContentDecodes) {
  using U = TQelHitUnits;
  const Case cases[] = {
      {"LF lines", "ab\ncd\n", U::Text, {{3, 2}}, {L(3, 2, 2, 3, 5, 2, 0, 2)}},
      {"CRLF: the CR is no part of the line",
       "ab\r\ncd\r\nef",
       U::Text,
       {{0, 2}, {4, 2}},
       {L(0, 2, 1, 0, 2, 1, 0, 2), L(4, 2, 2, 4, 6, 2, 0, 2)}},
      {"a lone CR is text", "a\rb\n", U::Text, {{2, 1}}, {L(2, 1, 1, 0, 3, 1, 2, 3)}},
      {"two-byte UTF-8", "\xC3\xA9t\xC3\xA9 x", U::Text, {{4, 1}}, {L(6, 1, 1, 0, 7, 1, 4, 5)}},
      {"a 4-byte sequence is two units",
       "\xF0\x9F\x98\x80x\n",
       U::Text,
       {{2, 1}, {0, 2}},
       {L(0, 4, 1, 0, 5, 1, 0, 2), L(4, 1, 1, 0, 5, 1, 2, 3)}},
      {"Windows-1252 bytes are one unit each",
       "caf\xE9 \x93q\x94 bar",
       U::Text,
       {{5, 3}, {9, 3}},
       {L(5, 3, 1, 0, 12, 1, 5, 8), L(9, 3, 1, 0, 12, 1, 9, 12)}},
      {"a cut sequence falls back byte by byte",
       "\xE2\x82 x\xE2\x82\xAC",
       U::Text,
       {{3, 1}, {4, 1}},
       {L(3, 1, 1, 0, 7, 1, 3, 4), L(4, 3, 1, 0, 7, 1, 4, 5)}},
      {"last line without a newline", "one\nlast", U::Text, {{4, 4}}, {L(4, 4, 2, 4, 8, 2, 0, 4)}},
      {"a match over a line feed", "foo\nbar baz\n", U::Text, {{0, 7}}, {L(0, 7, 1, 0, 3, 2, 0, 7)}},
      {"a match that ends with its line feed", "ab\ncd", U::Text, {{0, 3}}, {L(0, 3, 1, 0, 2, 1, 0, 3)}},
      {"into the closing padding: cut at the end", "the end", U::Text, {{4, 4}}, {L(4, 3, 1, 0, 7, 1, 4, 7)}},
      {"past the end: missing", "short", U::Text, {{1, 2}, {9, 2}}, {L(1, 2, 1, 0, 5, 1, 1, 3)}, 1},
      {"overlapping and empty hits",
       "aaaa\n",
       U::Text,
       {{0, 2}, {1, 2}, {2, 0}},
       {L(0, 2, 1, 0, 4, 1, 0, 2), L(1, 2, 1, 0, 4, 1, 1, 3), L(2, 0, 1, 0, 4, 1, 2, 2)}},
      {"sixteen-byte blocks with line feeds",
       k16 + "\n" + k16 + "\n" + k16 + k16 + "\nxyz",
       U::Text,
       {{67, 3}, {20, 2}},
       {L(20, 2, 2, 17, 33, 2, 3, 5), L(67, 3, 4, 67, 70, 4, 0, 3)}},
      {"CRLF at a block's edge",
       k16 + "\r\n" + "hit" + k16,
       U::Text,
       {{5, 1}, {18, 3}},
       {L(5, 1, 1, 0, 16, 1, 5, 6), L(18, 3, 2, 18, 37, 2, 0, 3)}},
      {"bytes: columns still in units",
       "\xF0\x9F\x98\x80 \xC3\xA9x\r\nab",
       U::Bytes,
       {{7, 1}, {10, 2}},
       {L(7, 1, 1, 0, 8, 1, 4, 5), L(10, 2, 2, 10, 12, 2, 0, 2)}},
  };
  for (const Case& c : cases) {
    for (std::size_t chunk :
         {c.content.size() + 1, std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(5), std::size_t(17)}) {
      std::size_t missing = 0;
      EXPECT_EQ(Map(c.content, c.hits, c.units, chunk, &missing), c.expected) << c.what << ", chunk " << chunk;
      EXPECT_EQ(missing, c.missing) << c.what;
    }
  }
}

// The hit's bytes decode to exactly the units the engine counted, whatever
// the content: random UTF-8, Windows-1252 bytes, cut sequences, CR and LF.
TEST(HitLineMap, BytesOfEachHitDecodeToItsUnits) {
  std::mt19937 rng(11);
  const std::vector<std::string> pieces = {
      "a",    "b",    " ",        "\n",       "\r\n", "\r", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
      "\xE9", "\x80", "\xE2\x82", "\xF0\x9F", k16};
  for (int round = 0; round < 300; ++round) {
    std::string content;
    const int n = int(rng() % 40);
    for (int i = 0; i < n; ++i) content += pieces[rng() % pieces.size()];
    const String text = ContentToText(content);
    std::vector<TQelTextHit> hits;
    for (int i = 0; i < 4 && !text.empty(); ++i) {
      std::int64_t start = std::int64_t(rng() % text.size());
      // Hits start on a character, as the engine's do.
      if (start > 0 && text[std::size_t(start)] >= 0xDC00 && text[std::size_t(start)] <= 0xDFFF) --start;
      std::int64_t length = std::int64_t(rng() % (text.size() - std::size_t(start) + 1));
      const std::int64_t end = start + length;
      if (end > 0 && end < std::int64_t(text.size()) && text[std::size_t(end)] >= 0xDC00 &&
          text[std::size_t(end)] <= 0xDFFF)
        ++length;
      hits.push_back({start, length});
    }
    for (std::size_t chunk : {std::size_t(1), std::size_t(4), std::size_t(1) << 20}) {
      const std::vector<TQelHitLine> lines = Map(content, hits, TQelHitUnits::Text, chunk);
      ASSERT_EQ(lines.size(), hits.size()) << content;
      std::vector<TQelTextHit> sorted = hits;
      std::stable_sort(sorted.begin(), sorted.end(),
                       [](const TQelTextHit& a, const TQelTextHit& b) { return a.Start < b.Start; });
      for (std::size_t i = 0; i < lines.size(); ++i) {
        const TQelHitLine& h = lines[i];
        const String before = ContentToText(content.substr(0, std::size_t(h.Offset)));
        EXPECT_EQ(std::int64_t(before.size()), sorted[i].Start) << content;
        EXPECT_EQ(ContentToText(content.substr(std::size_t(h.Offset), std::size_t(h.Size))),
                  text.substr(std::size_t(sorted[i].Start), std::size_t(sorted[i].Length)))
            << content;
        // The line: no LF inside, an LF (or the end) after it, its number the LFs before it + 1.
        const std::string line = content.substr(std::size_t(h.LineStart), std::size_t(h.LineEnd - h.LineStart));
        EXPECT_EQ(line.find('\n'), std::string::npos);
        EXPECT_TRUE(h.LineStart == 0 || content[std::size_t(h.LineStart) - 1] == '\n');
        EXPECT_EQ(h.Line, 1 + std::count(content.begin(), content.begin() + h.LineStart, '\n'));
        EXPECT_EQ(
            h.Column,
            std::int64_t(
                ContentToText(content.substr(std::size_t(h.LineStart), std::size_t(h.Offset - h.LineStart))).size()));
      }
    }
  }
}

// Reading stops at the end of the last hit's line: a large file after it is
// not read.
TEST(HitLineMap, MapFileStopsAfterTheLastHitsLine) {
  char name[] = "/tmp/qelhitsXXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  std::string content = "first hit\nsecond\n" + std::string(8 << 20, 'x');
  ASSERT_EQ(::write(fd, content.data(), content.size()), ssize_t(content.size()));
  ::lseek(fd, 0, SEEK_SET);
  TQelHitLineMap map;
  map.MapFile(fd, {{6, 3}}, TQelHitUnits::Text, 4096);
  EXPECT_EQ(map.Lines(), std::vector<TQelHitLine>{L(6, 3, 1, 0, 9, 1, 6, 9)});
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 4096);  // one chunk
  ::close(fd);
  ::unlink(name);
}

// Hits that come while the file is read (each added just before the bytes
// reach it, the bytes in random pieces) are placed as when all are given
// first, handed on in the same order; without waiting for line ends, the
// same but for LineEnd. Hits past the end are missing either way.
TEST(HitLineMap, HitsAddedWhileReadingArePlacedAlike) {
  std::mt19937 rng(2323);
  const char* const pieces[] = {"a",    "b",    " ",        "\n", "\r\n", "\r", "\xC3\xA9", "\xF0\x9F\x98\x80",
                                "\xE9", "\xC3", k16.c_str()};
  for (int round = 0; round < 2000; ++round) {
    std::string content;
    for (std::size_t i = rng() % 40; i-- > 0;) content += pieces[rng() % std::size(pieces)];
    const TQelHitUnits units = rng() % 2 ? TQelHitUnits::Bytes : TQelHitUnits::Text;
    std::vector<TQelTextHit> hits;
    for (std::size_t i = rng() % 12; i-- > 0;)
      hits.push_back({std::int64_t(rng() % (content.size() + 4)), std::int64_t(rng() % 6)});
    std::stable_sort(hits.begin(), hits.end(),
                     [](const TQelTextHit& a, const TQelTextHit& b) { return a.Start < b.Start; });
    std::size_t missing = 0;
    const std::vector<TQelHitLine> all = Map(content, hits, units, content.size() + 1, &missing);
    for (const bool lineEnds : {true, false}) {
      TQelHitLineMap map;
      std::vector<TQelHitLine> streamed;
      map.Begin(
          units, [&](const TQelHitLine& h) { streamed.push_back(h); }, lineEnds);
      std::size_t added = 0;
      // A unit never takes less than a byte: the hits before the end of the
      // bytes fed are all there.
      for (std::size_t at = 0; at < content.size();) {
        const std::size_t n = std::min<std::size_t>(1 + rng() % 7, content.size() - at);
        for (; added < hits.size() && hits[added].Start < std::int64_t(at + n); ++added) map.Add(hits[added]);
        map.Feed(std::string_view(content).substr(at, n));
        at += n;
      }
      for (; added < hits.size(); ++added) map.Add(hits[added]);
      map.AllAdded();
      map.Finish();
      std::vector<TQelHitLine> expected = all;
      if (!lineEnds)
        for (TQelHitLine& h : expected) h.LineEnd = 0;
      ASSERT_EQ(streamed, expected) << "round " << round << " line ends " << lineEnds;
      EXPECT_EQ(map.Missing(), missing);
    }
  }
}
