// The walk's content test against the expression component: random
// expressions over random contents must get the same answer, whole or read
// in chunks of any size.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "platform/QelExceptions.h"
#include "platform/QelStream.h"
#include "platform/QelUnicode.h"
#include "refine/QelContentMatcher.h"
#include "refine/QelRefineUnit.h"
#include "RandomCases.h"

using namespace qel;
using namespace qel::test;

namespace {

struct Setup {
  bool matchCase = false, wholeWords = false;
  int nearLength = 50;
};

// The reference: the component reads the content as its stream and runs the
// executer with all its details.
bool Reference(TQelRefine& refine, const std::string& content) {
  TMemoryStream stream;
  stream.WriteBuffer(content.data(), std::int64_t(content.size()));
  stream.SetPosition(0);
  TQelRefineDetail detail;
  return refine.SearchTemplateInStream(stream, detail);
}

}  // namespace

TEST(ContentMatcher, AgreesWithTheExecuterOnRandomExpressions) {
  std::mt19937 rng(20261212);
  int matched = 0, compared = 0;
  for (int round = 0; round < 6000; ++round) {
    TQelRefine refine;
    refine.SetMatchCase(rng() % 3 == 0);
    refine.SetWholeWordsOnly(rng() % 3 == 0);
    static const int nears[] = {0, 1, 2, 3, 4, 6, 10, 50};
    refine.SetNearestLength(nears[rng() % std::size(nears)]);
    const String expr = FromUtf8(RandomExpression(rng, 3));
    refine.SetTemplate(expr);
    if (!refine.ParseTemplate(expr)) continue;
    TQelContentMatcher matcher;
    ASSERT_TRUE(matcher.Prepare(refine.Code(), refine.ContentOptions())) << ToUtf8(expr);
    for (int text = 0; text < 4; ++text) {
      // Now and then a long one, for the vector loops of the searches.
      const std::string content = RandomContent(rng, rng() % 8 == 0 ? 100 + rng() % 200 : rng() % 40);
      const bool expected = Reference(refine, content);
      matcher.SetChunkSize(4 + rng() % 12);
      SCOPED_TRACE("expression: " + ToUtf8(expr) + (refine.MatchCase() ? " case" : "") +
                   (refine.WholeWordsOnly() ? " whole" : "") + " near " + std::to_string(refine.NearestLength()) +
                   "\ncontent: " + content);
      ASSERT_EQ(matcher.MatchesBytes(content), expected) << "small chunks";
      matcher.SetChunkSize(1 << 20);
      ASSERT_EQ(matcher.MatchesBytes(content), expected) << "one chunk";
      ++compared;
      matched += expected;
    }
  }
  // The random cases reach both answers often.
  RecordProperty("compared", compared);
  EXPECT_GT(compared, 8000);
  EXPECT_GT(matched, compared / 10);
  EXPECT_LT(matched, compared - compared / 10);
}

// Both word-break rules, whole words more often, over contents rich in what
// ends a word under one rule and not the other: punctuation, line breaks,
// digits, "_", letters beyond ASCII, a combining and a spacing mark.
TEST(ContentMatcher, AgreesWithTheExecuterUnderBothWordBreaks) {
  static const char* const alphabet[] = {"a",        "b",
                                         "ab",       " ",
                                         ",",        ".",
                                         "\n",       "\r\n",
                                         "_",        "1",
                                         "\xC3\xA9", "\xE9",
                                         "\xCC\x81", "\xE0\xA4\x83",
                                         "\xC2\xA0", "\xF0\x9F\x98\x80",
                                         "(",        "ba"};
  std::mt19937 rng(20261213);
  int matched = 0, compared = 0;
  for (int round = 0; round < 3000; ++round) {
    TQelRefine refine;
    refine.SetMatchCase(rng() % 3 == 0);
    refine.SetWholeWordsOnly(rng() % 3 != 0);
    refine.SetWordBreaks(rng() % 2 ? wbNonWordChars : wbSpaces);
    refine.SetNearestLength(rng() % 2 ? 6 : 50);
    const String expr = FromUtf8(RandomExpression(rng, 2));
    refine.SetTemplate(expr);
    if (!refine.ParseTemplate(expr)) continue;
    TQelContentMatcher matcher;
    ASSERT_TRUE(matcher.Prepare(refine.Code(), refine.ContentOptions())) << ToUtf8(expr);
    for (int text = 0; text < 4; ++text) {
      std::string content;
      for (std::size_t i = rng() % 30; i > 0; --i) content += alphabet[rng() % std::size(alphabet)];
      const bool expected = Reference(refine, content);
      matcher.SetChunkSize(4 + rng() % 12);
      SCOPED_TRACE("expression: " + ToUtf8(expr) + (refine.MatchCase() ? " case" : "") +
                   (refine.WholeWordsOnly() ? " whole" : "") +
                   (refine.WordBreaks() == wbNonWordChars ? " nonword" : " spaces") + "\ncontent: " + content);
      ASSERT_EQ(matcher.MatchesBytes(content), expected) << "small chunks";
      matcher.SetChunkSize(1 << 20);
      ASSERT_EQ(matcher.MatchesBytes(content), expected) << "one chunk";
      ++compared;
      matched += expected;
    }
  }
  EXPECT_GT(matched, compared / 10);
  EXPECT_LT(matched, compared - compared / 10);
}

TEST(ContentMatcher, RefusesCodeThatIsNoExpressionTree) {
  TQelContentMatcher m;
  const auto code = [](std::initializer_list<TVariant> codes) {
    auto s = std::make_unique<TSegment>();
    s->AddCodes(codes);
    return s;
  };
  const TVariant w = TVariant::Ansi("a");
  EXPECT_FALSE(m.Prepare(*code({TVariant::UInt8(1)}), {}));                            // missing operands
  EXPECT_FALSE(m.Prepare(*code({TVariant::UInt8(0)}), {}));                            // word at the very end
  EXPECT_FALSE(m.Prepare(*code({TVariant::UInt8(0), w, TVariant::UInt8(0), w}), {}));  // two values left
  EXPECT_FALSE(m.Prepare(*code({TVariant::UInt8(0), w, TVariant::UInt8(4), TVariant::UInt8(0), w, TVariant::UInt8(3)}),
                         {}));  // NEAR over a compound operand
  TQelContentOptions exact;
  exact.MatchCase = true;
  EXPECT_TRUE(m.Prepare(*code({TVariant::UInt8(0), w, TVariant::UInt8(7)}), exact));  // unknown codes are skipped
  EXPECT_TRUE(m.MatchesBytes("a"));
  EXPECT_TRUE(m.Prepare(*code({}), {}));
  EXPECT_FALSE(m.MatchesBytes("a"));  // empty code never matches
}

// Files far beyond 4 GiB of text positions: the word at the very end of a
// 3 GiB file is found, with memory that does not grow with the file. Runs in
// a child so that its peak resident size is its own.
TEST(ContentMatcher, FindsTheLastWordOfAThreeGibibyteFile) {
  char path[] = "/tmp/qelbigXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::int64_t size = 3LL << 30;
  const std::string tail = " needle haystack";
  ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), size - std::int64_t(tail.size())), ssize_t(tail.size()));
  close(fd);

  const pid_t child = fork();
  if (child == 0) {
    int failures = 0;
    struct Case {
      const char* expr;
      bool expected;
    } cases[] = {
        {"NEEDLE AND HAYSTACK", true},   // bytes
        {"NEEDLE NEAR HAYSTACK", true},  // text, positions beyond 2^31
        {"NEE*LE - ABSENT", true},       // wildcard, text
    };
    for (const Case& c : cases) {
      TQelRefine refine;
      refine.ParseTemplate(FromUtf8(c.expr));
      TQelContentMatcher m;
      m.Prepare(refine.Code(), refine.ContentOptions());
      const int in = open(path, O_RDONLY);
      if (m.MatchesFile(in, size) != c.expected) ++failures;
      close(in);
    }
    std::ifstream status("/proc/self/status");
    long hwmKiB = 0;
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmHWM:", 0) == 0) hwmKiB = std::stol(line.substr(6));
    _exit(failures ? 1 : hwmKiB > 256 * 1024 ? 2 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  unlink(path);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 1) << "a wrong answer";
  EXPECT_NE(WEXITSTATUS(status), 2) << "peak resident size above 256 MiB";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Every way of reading a descriptor gives the answer of the bytes in
// memory: the size known or not, read at offsets without the type asked
// (the way of a file the listing gave as regular), a short read taken as
// the end or not, over chunks small enough that words straddle them and a
// file that fills whole chunks. A FIFO read at offsets refuses with ESPIPE.
TEST(ContentMatcher, EveryWayOfReadingAFileAgrees) {
  std::mt19937 rng(2024);
  char path[] = "/tmp/qelreadXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  using How = TQelContentMatcher::TFileRead;
  for (int round = 0; round < 40; ++round) {
    const std::string content = RandomContent(rng, round % 4 == 0 ? 64 : rng() % 300);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    const std::int64_t size = std::int64_t(content.size());
    const std::string expr = RandomExpression(rng, 3);
    TQelRefine refine;
    if (!refine.ParseTemplate(FromUtf8(expr))) continue;
    TQelContentMatcher m;
    if (!m.Prepare(refine.Code(), refine.ContentOptions())) continue;
    m.SetChunkSize(16);
    const bool expected = m.MatchesBytes(content);
    TQelRefine absent;
    absent.ParseTemplate(u"qqqqqqqqqqqqqqqqqqqqqqqqqqqqqq");
    TQelContentMatcher whole;  // reads every file to its end
    whole.Prepare(absent.Code(), absent.ContentOptions());
    whole.SetChunkSize(16);
    for (const How how : {How{size}, How{-1}, How{-1, true, false}, How{-1, true, true}}) {
      int in = open(path, O_RDONLY);
      EXPECT_EQ(m.MatchesFile(in, how), expected)
          << expr << " size " << how.Size << " at offsets " << how.Unchecked << " short end " << how.ShortReadsEnd;
      close(in);
      in = open(path, O_RDONLY);
      const std::int64_t before = whole.BytesReadFromFiles();
      whole.MatchesFile(in, how);
      EXPECT_EQ(whole.BytesReadFromFiles() - before, size) << "every byte once";
      close(in);
    }
  }
  unlink(path);

  ASSERT_EQ(mkfifo(path, 0600), 0);
  const int fifo = open(path, O_RDONLY | O_NONBLOCK);
  TQelRefine refine;
  refine.ParseTemplate(u"word");
  TQelContentMatcher m;
  m.Prepare(refine.Code(), refine.ContentOptions());
  try {
    m.MatchesFile(fifo, How{-1, true, true});
    ADD_FAILURE() << "a FIFO was read";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.ErrorCode(), ESPIPE);
  }
  close(fifo);
  unlink(path);
}

// Thousands of OR terms: deciding whether a word still matters walked the
// chain above it and evaluated every operand on the way, per word and file
// (seconds per file). Each node is now decided once per file.
TEST(ContentMatcher, ManyOrTermsOverManySmallContents) {
  std::string expr;
  for (int i = 0; i < 20000; ++i) expr += (i ? " OR w" : "w") + std::to_string(i);
  TQelRefine refine;
  ASSERT_TRUE(refine.ParseTemplate(FromUtf8(expr)));
  TQelContentMatcher matcher;
  ASSERT_TRUE(matcher.Prepare(refine.Code(), refine.ContentOptions()));
  int found = 0;
  for (int file = 0; file < 100; ++file) {
    const std::string content = "some tiny file number " + std::to_string(file) + (file % 10 ? "" : " w19999");
    found += matcher.MatchesBytes(content);
  }
  EXPECT_EQ(found, 10);
  // And deep AND, NOT and NEAR chains decide as the component does.
  for (const char* joiner : {" AND ", " OR NOT ", " AND NOT "}) {
    std::string e = "a";
    for (int i = 0; i < 3000; ++i) e += joiner + std::string(i % 2 ? "a" : "b");
    ASSERT_TRUE(refine.ParseTemplate(FromUtf8(e)));
    ASSERT_TRUE(matcher.Prepare(refine.Code(), refine.ContentOptions()));
    for (const std::string content : {"a b", "a", "b", ""}) {
      refine.SetTemplate(FromUtf8(e));
      EXPECT_EQ(matcher.MatchesBytes(content), Reference(refine, content)) << joiner << " / " << content;
    }
  }
}

// Sixteen words or more on the byte path are searched in one pass: random
// expressions of many plain words, some repeated, some inside others, under
// random options and chunk sizes, against the component.
TEST(ContentMatcher, ManyWordsInOnePassAgreeWithTheExecuter) {
  std::mt19937 rng(99);
  static const char* const words[] = {"ab", "ba", "a",  "b",   "abc",  "bca", "cab", "c",  "aa", "bb", "abab",
                                      "x",  "xa", "ax", "a.b", "'a,'", "ca",  "ac",  "bc", "cb", "xx", "bab"};
  int compared = 0, matched = 0;
  for (int round = 0; round < 1500; ++round) {
    TQelRefine refine;
    refine.SetMatchCase(rng() % 3 == 0);
    refine.SetWholeWordsOnly(rng() % 2 == 0);
    // (w OR w ...) AND NOT (w OR w ...), with now and then AND inside.
    const auto group = [&] {
      std::string g = words[rng() % std::size(words)];
      for (int i = 7 + int(rng() % 10); i > 0; --i) {
        std::string w = words[rng() % std::size(words)];
        if (rng() % 4 == 0) w[0] = char(std::toupper(static_cast<unsigned char>(w[0])));
        g += (rng() % 5 ? " OR " : " AND ") + w;
      }
      return "(" + g + ")";
    };
    const std::string expr = group() + " AND NOT " + group();
    if (!refine.ParseTemplate(FromUtf8(expr))) continue;
    refine.SetTemplate(FromUtf8(expr));
    TQelContentMatcher matcher;
    ASSERT_TRUE(matcher.Prepare(refine.Code(), refine.ContentOptions()));
    for (int text = 0; text < 4; ++text) {
      const std::string content = RandomContent(rng, rng() % 8 == 0 ? 100 + rng() % 300 : rng() % 30);
      const bool expected = Reference(refine, content);
      SCOPED_TRACE("expression: " + expr + (refine.MatchCase() ? " case" : "") +
                   (refine.WholeWordsOnly() ? " whole" : "") + "\ncontent: " + content);
      matcher.SetChunkSize(4 + rng() % 12);
      ASSERT_EQ(matcher.MatchesBytes(content), expected) << "small chunks";
      matcher.SetChunkSize(1 << 20);
      ASSERT_EQ(matcher.MatchesBytes(content), expected) << "one chunk";
      ++compared;
      matched += expected;
    }
  }
  EXPECT_GT(compared, 5000);
  EXPECT_GT(matched, compared / 20);
  EXPECT_LT(matched, compared - compared / 20);
}
