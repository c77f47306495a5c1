// Wildcard words on hostile input: templates and words long enough to
// overflow a recursion per token, and templates whose backtracking took
// minutes. Every layer that matches wildcards is driven (the matcher in both
// forms, the executer, the walk's content test); ctest's TIMEOUT turns a slow
// path into a failure.
#include <gtest/gtest.h>

#include <random>

#include "platform/QelStream.h"
#include "platform/QelUnicode.h"
#include "refine/QelContentMatcher.h"
#include "refine/QelRefineUnit.h"
#include "text/QelWildcardUnit.h"
#include "text/TextTestSupport.h"

using namespace qel;
using namespace qel::test;

namespace {

struct Answer {
  std::int64_t position;  // characters, -1 when not found
  std::size_t foundedSize;
  bool operator==(const Answer&) const = default;
};

// The first match of templ in " " + content + " " by every layer; the two
// matcher forms must agree, and the executer and the content test must
// agree with them on whether there is one.
Answer FirstMatchEverywhere(const std::string& content, const std::string& templ) {
  const String text = u" " + FromUtf8(content) + u" ";
  const String word = FromUtf8(templ);
  TQelWildcardProcessor wp;
  wp.SetMatchCase(true);
  std::int64_t pos = 0;
  String founded;
  const std::int64_t r = wp.FindWildcard(word, text.data(), std::int64_t(text.size()), pos, founded, false);
  const Answer buffer{r, founded.size()};

  TPlainStream stream;
  Fill(stream, text);
  const std::int64_t rs = wp.FindWildcard(word, stream, founded, false);
  EXPECT_EQ(buffer, (Answer{rs < 0 ? rs : rs / 2, founded.size()})) << "stream form";

  TQelRefine refine;
  refine.SetMatchCase(true);
  refine.SetTemplate(u"\"" + word + u"\"");
  TQelRefineDetail detail;
  EXPECT_EQ(refine.SearchTemplateEx(FromUtf8(content), detail), r > 0) << "executer";

  TQelContentMatcher matcher;
  TQelContentOptions options;
  options.MatchCase = true;
  EXPECT_TRUE(matcher.Prepare(refine.Code(), options));
  EXPECT_EQ(matcher.MatchesBytes(content), r > 0) << "content test";
  return buffer;
}

}  // namespace

// One recursion per token overflowed the stack from about 90 000 tokens.
TEST(WildcardBound, LongTemplateOfSingleWildcards) {
  const std::string word(100000, 'b');
  EXPECT_EQ(FirstMatchEverywhere(word, std::string(100000, '?')), (Answer{1, word.size()}));
  // The last "?" takes the padding space, which Founded leaves out.
  EXPECT_EQ(FirstMatchEverywhere(word, std::string(100001, '?')), (Answer{1, word.size()}));
  EXPECT_EQ(FirstMatchEverywhere(word, std::string(100002, '?')).position, -1);
}

TEST(WildcardBound, LongTemplateOfLiteralsAndWildcards) {
  std::string word, templ;
  for (int i = 0; i < 30000; ++i) {
    word += "abc";
    templ += "a?c";
  }
  EXPECT_EQ(FirstMatchEverywhere(word + "xxabc", templ + "*a?c"), (Answer{1, word.size() + 5}));
  // One "*" per character: each takes the next "a".
  EXPECT_EQ(FirstMatchEverywhere(std::string(30000, 'a'), std::string(30000, '*') + "a"), (Answer{1, 1}));
  std::string stars;
  for (int i = 0; i < 30000; ++i) stars += "*a";
  EXPECT_EQ(FirstMatchEverywhere(std::string(30000, 'a'), stars), (Answer{1, 30000}));
  EXPECT_EQ(FirstMatchEverywhere(std::string(29999, 'a'), stars).position, -1);
}

// Backtracking retried every earlier choice of each "*": cubic and worse in
// the word length.
TEST(WildcardBound, ManySequenceWildcardsOverALongWord) {
  EXPECT_EQ(FirstMatchEverywhere(std::string(20000, 'a'), "*a*a*b").position, -1);
  EXPECT_EQ(FirstMatchEverywhere(std::string(20000, 'a') + "b", "*a*a*b"), (Answer{1, 20001}));
  EXPECT_EQ(FirstMatchEverywhere(std::string(1600, 'a'), "*a*a*a*b").position, -1);
  std::string mixed;
  for (int i = 0; i < 800; ++i) mixed += i % 3 ? "a" : "ab";
  EXPECT_EQ(FirstMatchEverywhere(mixed, "*a*a*a*bz").position, -1);
}

TEST(WildcardBound, Base64LikeText) {
  std::mt19937 rng(7);
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (int i = 0; i < 100 * 1024; ++i) {
    text.push_back(alphabet[rng() % 64]);
    if (i % 76 == 75) text.push_back('\n');  // line breaks are no separators: one word
  }
  EXPECT_EQ(FirstMatchEverywhere(text, "*a*b*zzzz").position, -1);
  EXPECT_EQ(FirstMatchEverywhere(text + "zzzz", "*a*b*zzzz"), (Answer{1, text.size() + 4}));
}

// Many words, each started at its own separator, in one call.
TEST(WildcardBound, ManyShortWords) {
  std::string text;
  for (int i = 0; i < 50000; ++i) text += "aab ";
  EXPECT_EQ(FirstMatchEverywhere(text, "*a*a*a*b").position, -1);
  EXPECT_EQ(FirstMatchEverywhere(text + "aaab", "*a*a*a*b"), (Answer{std::int64_t(text.size()) + 1, 4}));
}

// The walk's content test reads a long word in many chunks: the search must
// go on where it stopped, not start again from the word's separator every
// chunk.
TEST(WildcardBound, LongWordReadInChunks) {
  const std::string word = std::string(8 << 20, 'a');
  struct Case {
    const char* expr;
    std::string tail;
    bool expected;
  } cases[] = {
      {"*a*a*b", "", false},
      {"*a*a*b", "b", true},
      {"*a*b NEAR x", " ab x", true},
      {"a?a*b", "ab", true},
  };
  for (const Case& c : cases) {
    TQelRefine refine;
    ASSERT_TRUE(refine.ParseTemplate(FromUtf8(c.expr)));
    TQelContentMatcher matcher;
    ASSERT_TRUE(matcher.Prepare(refine.Code(), TQelContentOptions{}));
    matcher.SetChunkSize(4 << 10);
    EXPECT_EQ(matcher.MatchesBytes(word + c.tail), c.expected) << c.expr;
  }
  // Long words one after the other: each is searched about once.
  std::string words;
  for (int i = 0; i < 160; ++i) words += std::string(50000, 'a') + " ";
  TQelRefine refine;
  ASSERT_TRUE(refine.ParseTemplate(u"*a*a*b NEAR a*a"));
  TQelContentMatcher matcher;
  ASSERT_TRUE(matcher.Prepare(refine.Code(), TQelContentOptions{}));
  matcher.SetChunkSize(4 << 10);
  EXPECT_FALSE(matcher.MatchesBytes(words));
  EXPECT_TRUE(matcher.MatchesBytes(words + "aab"));
}
