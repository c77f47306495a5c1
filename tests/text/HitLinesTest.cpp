// The lines shown of a found file: hit lines with their pieces and context,
// each line once and in order, gaps between groups, hits that run over line
// feeds, and the same lines whether the file is held whole or read where
// asked (a file above the whole-read limit).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "text/QelFileLines.h"
#include "text/QelHitLineMap.h"
#include "text/QelHitLines.h"
#include "text/QelLineWindows.h"

using namespace qel;

namespace {

struct Case {
  const char* what;
  std::string content;
  std::vector<TQelTextHit> hits;  // bytes
  std::int64_t before, after;
  bool runOn;
  // Hit lines "N:text" with pieces in brackets, context "N-text", "--" at a gap.
  std::string shown;
  bool endShown = false;  // shows where the file ends: no padding after it
};

std::string Show(const std::string& Path, const Case& c) {
  TQelFileLines file;
  std::string error;
  if (!file.Open(Path, error)) return "error: " + error;
  TQelHitLineMap map;
  ::lseek(file.Fd(), 0, SEEK_SET);
  map.MapFile(file.Fd(), c.hits, TQelHitUnits::Bytes);
  std::string out;
  TQelHitLines lines(file, c.before, c.after, c.runOn, [&](const TQelShownLine& l) {
    if (l.Gap) out += "--|";
    std::string text(file.Bytes(l.Start, l.End - l.Start));
    for (std::size_t i = l.Pieces.size(); i-- > 0;) {
      text.insert(std::size_t(l.Pieces[i].To - l.Start), "]");
      text.insert(std::size_t(l.Pieces[i].From - l.Start), "[");
    }
    out += std::to_string(l.Number) + (l.Hit() ? ":" : "-") + text + "|";
  });
  for (const TQelHitLine& h : map.Lines()) lines.Add(h);
  lines.Finish();
  return out;
}

}  // namespace

TEST(HitLines, HitLinesWithTheirContext) {
  const std::string ten = "l1\nl2\nl3\nl4\nl5\nl6\nl7\nl8\nl9\nl10\n";
  const Case cases[] = {
      {"no context", ten, {{3, 2}, {15, 2}}, 0, 0, true, "2:[l2]|--|6:[l6]|"},
      {"context on both sides, a gap between groups",
       ten,
       {{3, 2}, {21, 2}},
       1,
       1,
       true,
       "1-l1|2:[l2]|3-l3|--|7-l7|8:[l8]|9-l9|"},
      {"groups that touch make no gap", ten, {{3, 2}, {12, 2}}, 1, 1, true, "1-l1|2:[l2]|3-l3|4-l4|5:[l5]|6-l6|"},
      {"context stops at the next hit line",
       ten,
       {{3, 2}, {6, 2}},
       0,
       5,
       true,
       "2:[l2]|3:[l3]|4-l4|5-l5|6-l6|7-l7|8-l8|"},
      {"context is cut at the file's ends", "a\nb\n", {{0, 1}, {2, 1}}, 3, 3, true, "1:[a]|2:[b]|", true},
      {"several hits on a line, in the order they came", "x ab ab\n", {{2, 2}, {5, 2}}, 0, 0, true, "1:x [ab] [ab]|"},
      {"a hit over a line feed marks both lines", "fo\nox\ny\n", {{0, 5}}, 0, 1, true, "1:[fo]|2:[ox]|3-y|"},
      {"only its first line without RunOn", "fo\nox\ny\n", {{0, 5}}, 0, 1, false, "1:[fo]|2-ox|"},
      {"a later hit on a line an earlier one runs into",
       "fo\nox z\n",
       {{0, 5}, {6, 1}},
       0,
       0,
       true,
       "1:[fo]|2:[ox] [z]|"},
      {"CRLF lines", "a\r\nb x\r\nc\r\n", {{5, 1}}, 1, 1, true, "1-a|2:b [x]|3-c|"},
      {"an empty hit", "ab\n", {{1, 0}}, 0, 0, true, "1:a[]b|"},
      {"a last line without LF", "a\nb c", {{4, 1}}, 1, 0, true, "1-a|2:b [c]|"},
  };
  const std::string path = testing::TempDir() + "hitlines.txt";
  for (const Case& c : cases) {
    for (const bool large : {false, true}) {
      if (large && c.endShown) continue;
      std::string content = c.content;
      // Far past every line shown: the file is read where asked instead.
      if (large) content += std::string(10, '\n') + std::string(TQelFileLines::kWholeLimit + 1, 'z');
      std::ofstream(path, std::ios::binary) << content;
      EXPECT_EQ(Show(path, c), c.shown) << c.what << (large ? ", read where asked" : ", held whole");
    }
  }
  std::remove(path.c_str());
}

// A read limit takes the file's first bytes only, and says that it did.
TEST(HitLines, ReadLimitTakesTheFirstBytes) {
  const std::string path = testing::TempDir() + "limit.txt";
  std::ofstream(path, std::ios::binary) << "one\ntwo\nthree\n";
  TQelFileLines file;
  file.SetReadLimit(6);
  std::string error;
  ASSERT_TRUE(file.Open(path, error)) << error;
  EXPECT_TRUE(file.Whole());
  EXPECT_TRUE(file.Cut());
  EXPECT_EQ(file.Memory(), "one\ntw");
  TQelFileLines::TRange r = file.LineAt(0);
  ASSERT_TRUE(file.LineAfter(r.End, r));
  EXPECT_EQ(file.Bytes(r.Start, r.End - r.Start), "tw");
  EXPECT_FALSE(file.LineAfter(r.End, r));
  file.SetReadLimit(100);
  ASSERT_TRUE(file.Open(path, error));
  EXPECT_FALSE(file.Cut());
  EXPECT_EQ(file.Size(), 14);
  std::remove(path.c_str());
}

// A line's pieces joined as they come give the runs the pieces give:
// overlapping and touching hits, hits over line feeds, and context.
TEST(HitLines, JoinedPiecesGiveTheSameRuns) {
  std::mt19937 rng(77);
  for (int round = 0; round < 300; ++round) {
    std::string content;
    for (std::size_t i = 5 + rng() % 60; i-- > 0;) content += "ab\n "[rng() % 4];
    std::vector<TQelTextHit> hits;
    for (std::size_t i = rng() % 15; i-- > 0;)
      hits.push_back({std::int64_t(rng() % content.size()), std::int64_t(rng() % 5)});
    TQelFileLines file;
    file.OpenText(content);
    TQelHitLineMap map;
    map.Start(hits, TQelHitUnits::Bytes);
    map.Feed(content);
    map.Finish();
    const std::int64_t before = rng() % 2, after = rng() % 2;
    std::string shown[2];
    for (const bool join : {false, true}) {
      TQelHitLines lines(file, before, after, true, [&](const TQelShownLine& l) {
        std::vector<TQelByteSpan> runs;
        HitRuns(l, runs);
        shown[join] += std::to_string(l.Number) + (l.Gap ? "+" : ":");
        for (const auto& [from, to] : runs) shown[join] += std::to_string(from) + "-" + std::to_string(to) + ",";
        shown[join] += "|";
      });
      lines.JoinPieces(join);
      for (const TQelHitLine& h : map.Lines()) lines.Add(h);
      lines.Finish();
    }
    ASSERT_EQ(shown[1], shown[0]) << content;
  }
}
