#include <gtest/gtest.h>

#include "TextTestSupport.h"
#include "platform/QelUnicode.h"
#include "text/QelCharacters.h"
#include "text/QelTextSearch.h"

using namespace qel;
using namespace qel::test;

namespace {

struct Outcome {
  std::int64_t found, position;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << "{found " << o.found << ", stream at " << o.position << "}";
}

template <class Stream>
Outcome SearchStream(StringView text, std::int64_t start, StringView token, bool matchCase, bool crossWords,
                     TQelWordBreaks breaks = wbSpaces) {
  Stream s;
  Fill(s, text);
  s.SetPosition(start);
  const std::int64_t found = FindInStream(s, token, matchCase, crossWords, breaks);
  return {found, s.Position()};
}

const String kSep(1, kSeparatorToken);

}  // namespace

// Byte positions; the stream is left at the occurrence, or where the scan stopped.
TEST(TextSearch, FindInStreamCases) {
  struct Case {
    const char16_t* text;
    std::int64_t start;
    String token;
    bool matchCase, crossWords;
    Outcome expected;
  } cases[] = {
      {u"banana", 0, u"ana", true, true, {2, 2}},
      {u"banana", 4, u"ana", true, true, {6, 6}},  // overlapping occurrence, resuming one past the last
      {u"banana", 8, u"ana", true, true, {-1, 12}},
      {u"banana", 0, u"", true, true, {-1, 0}},
      {u"banana", 0, u"ANA", true, true, {-1, 12}},
      {u"bAnAna", 0, u"ANA", false, true, {2, 2}},
      {u"banana", 0, u"ana", false, true, {-1, 12}},  // the token is never upper-cased here
      {u"ab xy", 0, u"xy", true, true, {6, 6}},
      {u"ab xy", 0, u"xy", true, false, {-1, 6}},  // the space ends the word
      {u"ab xy", 6, u"xy", true, false, {6, 6}},
      {u"aab xy", 0, u"ab ", true, false, {-1, 8}},  // a token holding a separator is never found in a word
      {u"aaab", 0, u"aab", true, false, {2, 2}},
      {u"xaa ab", 0, u"aab", true, false, {-1, 4}},  // the space broke a partial match: restart one past its start
      {u"xa ab", 0, u"ab", true, false, {-1, 4}},
      {u"x\tab", 0, u"ab", true, false, {4, 4}},      // tab is no separator
      {u"ab\u00A0cd", 0, kSep, true, false, {4, 4}},  // the separator token crosses words
      {u"a\u0001b c", 0, kSep, true, true, {6, 6}},   // and does not stand for itself
      {u"abc", 0, kSep, false, true, {-1, 6}},
      {u"\u212Aelvin kelvin", 0, u"KELVIN", false, true, {14, 14}},  // the Kelvin sign keeps its case
      {u"stra\u00DFe", 0, u"STRASSE", false, true, {-1, 12}},
      {u"\u03C3\u03C2", 0, u"\u03A3\u03A3", false, true, {-1, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text) + " / " + ToUtf8(c.token));
    EXPECT_EQ((SearchStream<TPlainStream>(c.text, c.start, c.token, c.matchCase, c.crossWords)), c.expected);
    EXPECT_EQ((SearchStream<TMemoryStream>(c.text, c.start, c.token, c.matchCase, c.crossWords)), c.expected);
  }
}

namespace {

// The buffer search against the character-by-character scan of a general
// stream, on random cases; answers how many found an occurrence.
int CompareWithStreamScan(unsigned seed, const String& textAlphabet, const String& tokenAlphabet,
                          TQelWordBreaks breaks) {
  std::mt19937 rng(seed);
  int found = 0;
  for (int round = 0; round < 20000; ++round) {
    // Long enough for the vector filter to run over several blocks.
    const String text = RandomText(rng, textAlphabet, rng() % 80);
    String token = rng() % 8 == 0 ? kSep : RandomText(rng, tokenAlphabet, 1 + rng() % 4);
    const bool matchCase = rng() % 2, crossWords = rng() % 2;
    if (!matchCase && rng() % 2) token = UpperText(token);
    const std::int64_t start = 2 * std::int64_t(rng() % (text.size() + 2));
    SCOPED_TRACE(ToUtf8(text) + " / " + ToUtf8(token) + " start " + std::to_string(start) +
                 (matchCase ? " case" : " nocase") + (crossWords ? " cross" : " word"));
    const Outcome expected = SearchStream<TPlainStream>(text, start, token, matchCase, crossWords, breaks);
    EXPECT_EQ((SearchStream<TMemoryStream>(text, start, token, matchCase, crossWords, breaks)), expected);
    std::int64_t stop;
    const std::int64_t index = TQelTextSearch(token, matchCase, breaks)
                                   .Find(text.data(), std::int64_t(text.size()), start / 2, crossWords, &stop);
    EXPECT_EQ((Outcome{index < 0 ? -1 : 2 * index, 2 * stop}), expected);
    if (::testing::Test::HasFailure()) return found;
    found += expected.found >= 0;
  }
  return found;
}

}  // namespace

TEST(TextSearch, BufferSearchAgreesWithStreamScan) {
  EXPECT_GT(CompareWithStreamScan(4, u"aabbAB \u00A0\u0903\u0001,\n\u212Ak\u00DF", u"aabAB \u212AkK", wbSpaces), 2000);
}

// With every non-word character ending a word, punctuation stops a search
// inside a word and is what the separator token matches.
TEST(TextSearch, BufferSearchAgreesWithStreamScanWithNonWordBreaks) {
  EXPECT_GT(CompareWithStreamScan(5, u"aabbAB ,.\n_1\u00E9\u0903\u0001\u00DF", u"aab,._1 \u00E9", wbNonWordChars),
            2000);
}

TEST(TextSearch, LongTokensSkipCorrectly) {
  // Skip distances near and above the token length, shared low bytes (U+0161 and U+0061).
  String text(5000, u'x');
  const String token = u"\u0161a\u0161aa\u0161";
  text.replace(4321, token.size(), token);
  text.replace(100, 5, u"\u0161a\u0161a\u0161");
  EXPECT_EQ(FindInText(text.data(), std::int64_t(text.size()), 0, token, true, true), 4321);
  EXPECT_EQ(FindInText(text.data(), std::int64_t(text.size()), 4322, token, true, true), -1);
  const String word = u"abcabd";
  String hay = u"abcabcabcabdabcabd";
  EXPECT_EQ(FindInText(hay.data(), std::int64_t(hay.size()), 0, word, true, true), 6);
  EXPECT_EQ(FindInText(hay.data(), std::int64_t(hay.size()), 7, word, true, true), 12);
}
