#include <gtest/gtest.h>

#include "TextTestSupport.h"
#include "WildcardReference.h"
#include "platform/QelUnicode.h"
#include "text/QelCharacters.h"
#include "text/QelTextSearch.h"
#include "text/QelWildcardUnit.h"

using namespace qel;
using namespace qel::test;

namespace {

struct Match {
  std::int64_t position;  // bytes
  String founded;
  std::int64_t streamAt;  // bytes
  bool operator==(const Match&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Match& m) {
  return os << "{" << m.position << ", \"" << ToUtf8(m.founded) << "\", stream at " << m.streamAt << "}";
}

// Successive calls through the recursive reference matcher.
std::vector<Match> ReferenceMatches(StringView text, StringView templ, bool matchCase, bool wholeWords, int limit,
                                    Char single = u'?', Char sequence = u'*', TQelWordBreaks breaks = wbSpaces) {
  std::vector<Match> out;
  std::int64_t pos = 0;
  for (int i = 0; i < limit; ++i) {
    String founded = u"stale";
    const std::int64_t r = ReferenceFindWildcard(templ, text.data(), std::int64_t(text.size()), pos, founded,
                                                 wholeWords, matchCase, single, sequence, breaks);
    out.push_back({r < 0 ? r : 2 * r, founded, 2 * pos});
    if (r <= 0) break;
  }
  return out;
}

// Successive calls on one stream until no further match (at most limit).
template <class Stream>
std::vector<Match> StreamMatches(StringView text, StringView templ, bool matchCase, bool wholeWords, int limit = 8,
                                 Char single = u'?', Char sequence = u'*', TQelWordBreaks breaks = wbSpaces) {
  Stream s;
  Fill(s, text);
  TQelWildcardProcessor wp;
  wp.SetMatchCase(matchCase);
  wp.SetWordBreaks(breaks);
  std::vector<Match> out;
  for (int i = 0; i < limit; ++i) {
    String founded = u"stale";
    const std::int64_t r = wp.FindWildcard(templ, s, founded, wholeWords, single, sequence);
    out.push_back({r, founded, s.Position()});
    if (r <= 0) break;
  }
  return out;
}

// The same through the buffer form, converted to byte positions.
std::vector<Match> BufferMatches(StringView text, StringView templ, bool matchCase, bool wholeWords, int limit = 8,
                                 Char single = u'?', Char sequence = u'*', TQelWordBreaks breaks = wbSpaces) {
  TQelWildcardProcessor wp;
  wp.SetMatchCase(matchCase);
  wp.SetWordBreaks(breaks);
  std::vector<Match> out;
  std::int64_t pos = 0;
  for (int i = 0; i < limit; ++i) {
    String founded = u"stale";
    const std::int64_t r =
        wp.FindWildcard(templ, text.data(), std::int64_t(text.size()), pos, founded, wholeWords, single, sequence);
    out.push_back({r < 0 ? r : 2 * r, founded, 2 * pos});
    if (r <= 0) break;
  }
  return out;
}

}  // namespace

TEST(Wildcard, TemplateTokens) {
  const String sep(1, kSeparatorToken);
  const TQelWCTemplateTokens expected = {{sep, ttConst},  {u"ab", ttConst},    {u"*", ttAnySymbols},
                                         {u"c", ttConst}, {u"$", ttAnySymbol}, {sep, ttConst}};
  EXPECT_EQ(WildcardTemplateTokens(u"ab*c?", true, u'?', u'*'), expected);
  const TQelWCTemplateTokens adjacent = {{sep, ttConst}, {u"*", ttAnySymbols}, {u"$", ttAnySymbol}, {u"x", ttConst}};
  EXPECT_EQ(WildcardTemplateTokens(u"*?x", false, u'?', u'*'), adjacent);
  // The sequence character is tested first when both are the same.
  const TQelWCTemplateTokens same = {{sep, ttConst}, {u"a", ttConst}, {u"*", ttAnySymbols}};
  EXPECT_EQ(WildcardTemplateTokens(u"a%", false, u'%', u'%'), same);
  EXPECT_TRUE(WildcardTemplateTokens(u"", true, u'?', u'*').empty());
}

// Each case lists the successive calls on one stream: position and Founded
// (bytes; the text is padded with spaces as the callers do).
TEST(Wildcard, FindWildcardCases) {
  struct Case {
    const char16_t *text, *templ;
    bool matchCase, wholeWords;
    std::vector<std::pair<std::int64_t, String>> calls;
  } cases[] = {
      {u" abc ", u"", false, false, {{0, u""}}},
      {u"comp x ", u"comp", true, false, {{-1, u""}}},  // no separator before the first word
      {u" x,comp x\ncomp x\tcomp x\u0001comp ", u"comp", true, false, {{-1, u""}}},
      {u" a\u00A0comp\u3000comp\u0903comp ",
       u"comp",
       true,
       true,
       {{6, u"comp"}, {16, u"comp"}, {26, u"comp"}, {-1, u""}}},
      {u" computer ", u"comp*", true, false, {{2, u"comp"}, {-1, u""}}},
      {u" computer ", u"comp*", true, true, {{2, u"computer"}, {-1, u""}}},
      {u" abcd ", u"a*c", true, false, {{2, u"abc"}, {-1, u""}}},
      {u" abcd ", u"a*c", true, true, {{-1, u""}}},
      {u" abcc ", u"a*c", true, true, {{2, u"abcc"}, {-1, u""}}},  // the second c, after the first one failed
      {u" xa b ", u"a?b", true, false, {{-1, u""}}},
      {u" a b ", u"a?b", true, false, {{2, u"a b"}, {-1, u""}}},
      {u" ab ", u"ab?", true, false, {{2, u"ab"}, {-1, u""}}},  // the last character is never part of the word
      {u" ab cd ", u"*", true, false, {{2, u""}, {8, u""}, {14, u""}, {-1, u""}}},
      {u" ab cd ", u"*", true, true, {{2, u"ab"}, {8, u"cd"}, {-1, u""}}},
      {u" Word word WORD ", u"WORD", false, false, {{2, u"Word"}, {12, u"word"}, {22, u"WORD"}, {-1, u""}}},
      {u" Word word WORD ", u"WORD", true, false, {{22, u"WORD"}, {-1, u""}}},
      {u" Word word WORD ",
       u"Word",
       false,
       false,
       {{2, u"Word"}, {12, u"word"}, {22, u"WORD"}, {-1, u""}}},  // compared in place: both sides folded
      {u" xword word ", u"*WORD", false, true, {{2, u"xword"}, {14, u"word"}, {-1, u""}}},
      {u" xword word ", u"*word", false, true, {{-1, u""}}},  // searched for: the template must be upper-cased
      {u" foo fob foo ", u"fo?", true, true, {{2, u"foo"}, {10, u"fob"}, {18, u"foo"}, {-1, u""}}},
      {u" aXbXc aXc ", u"a*c", true, true, {{2, u"aXbXc"}, {14, u"aXc"}, {-1, u""}}},
      {u" abab ", u"a*b*b", true, true, {{2, u"abab"}, {-1, u""}}},
      {u" ab\u00A0cd ", u"ab?cd", true, true, {{2, u"ab\u00A0cd"}, {-1, u""}}},
      {u" ab cd ", u"ab*cd", true, false, {{-1, u""}}},  // a sequence stays inside one word
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text) + " / " + ToUtf8(c.templ) + (c.matchCase ? " case" : " nocase") +
                 (c.wholeWords ? " whole" : ""));
    const String text = c.text;
    const auto got = StreamMatches<TPlainStream>(text, c.templ, c.matchCase, c.wholeWords);
    ASSERT_EQ(got.size(), c.calls.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].position, c.calls[i].first) << "call " << i;
      EXPECT_EQ(got[i].founded, c.calls[i].second) << "call " << i;
    }
    EXPECT_EQ((StreamMatches<TMemoryStream>(text, c.templ, c.matchCase, c.wholeWords)), got);
    EXPECT_EQ(BufferMatches(text, c.templ, c.matchCase, c.wholeWords), got);
  }
}

// After a non-empty match the stream stands at the end of the word, at its
// trailing separator with whole words, so a separator can end one match and
// start the next.
TEST(Wildcard, StreamPositionAfterMatch) {
  auto got = StreamMatches<TPlainStream>(u" ab ab ", u"a*", true, true);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], (Match{2, u"ab", 6}));
  EXPECT_EQ(got[1], (Match{8, u"ab", 12}));
  got = StreamMatches<TPlainStream>(u" ab ab ", u"a*", true, false);
  EXPECT_EQ(got[0], (Match{2, u"a", 4}));
}

// The buffer form against the stream form on random texts and templates: the
// positions, Founded and where each call leaves the stream.
TEST(Wildcard, BufferFormAgreesWithStreamForm) {
  std::mt19937 rng(31);
  const String textAlphabet = u"aabbcAB  \u00A0\u0903,\n\u0001";
  const String templateAlphabet = u"aabbcA**??";
  int matched = 0;
  for (int round = 0; round < 6000; ++round) {
    const String text = RandomText(rng, textAlphabet, rng() % 20);
    String templ = RandomText(rng, templateAlphabet, rng() % 6);
    const bool matchCase = rng() % 2, wholeWords = rng() % 2;
    if (!matchCase && rng() % 4) templ = UpperText(templ);
    SCOPED_TRACE(ToUtf8(text) + " / " + ToUtf8(templ) + (matchCase ? " case" : " nocase") +
                 (wholeWords ? " whole" : ""));
    const auto expected = StreamMatches<TPlainStream>(text, templ, matchCase, wholeWords, 30);
    ASSERT_EQ((StreamMatches<TMemoryStream>(text, templ, matchCase, wholeWords, 30)), expected);
    ASSERT_EQ(BufferMatches(text, templ, matchCase, wholeWords, 30), expected);
    matched += expected.front().position > 0;
  }
  EXPECT_GT(matched, 600);  // the random cases do reach matches
}

// The linear-time matcher against the recursive one it replaced, call after
// call: the occurrence found, Founded and the position left, in both forms.
// Templates mix literals, both wildcards, separators (which "?" and literals
// compared in place may cross, and "*" may not) and the separator token
// itself; texts are short words over a small alphabet so that choices of
// every "*" compete.
TEST(Wildcard, SameAnswersAsTheBacktrackingMatcher) {
  std::mt19937 rng(2024);
  const String textAlphabet = u"aaabbbcA  \u00A0\u0903,\n\u0001";
  const String templateAlphabet = u"aabbcA***???  \u0001\u00A0";
  int matched = 0, nonEmpty = 0;
  for (int round = 0; round < 60000; ++round) {
    const String text = RandomText(rng, textAlphabet, rng() % 5 ? rng() % 24 : rng() % 80);
    String templ = RandomText(rng, templateAlphabet, 1 + rng() % 9);
    const bool matchCase = rng() % 2, wholeWords = rng() % 2;
    if (!matchCase && rng() % 4) templ = UpperText(templ);
    // Now and then other wildcard characters, or both the same.
    Char single = u'?', sequence = u'*';
    if (rng() % 10 == 0) single = u'a';
    if (rng() % 10 == 0) sequence = single;
    SCOPED_TRACE(ToUtf8(text) + " / " + ToUtf8(templ) + (matchCase ? " case" : " nocase") +
                 (wholeWords ? " whole" : "") + " " + ToUtf8(String{single, sequence}));
    const auto expected = ReferenceMatches(text, templ, matchCase, wholeWords, 30, single, sequence);
    ASSERT_EQ(BufferMatches(text, templ, matchCase, wholeWords, 30, single, sequence), expected);
    ASSERT_EQ((StreamMatches<TPlainStream>(text, templ, matchCase, wholeWords, 30, single, sequence)), expected);
    matched += expected.front().position > 0;
    nonEmpty += !expected.front().founded.empty() && expected.front().position > 0;
  }
  // The random cases reach matches, empty and not.
  RecordProperty("matched", matched);
  EXPECT_GT(matched, 5000);
  EXPECT_GT(nonEmpty, 2500);
}

// The same comparison with every non-word character ending a word: texts
// and templates with punctuation, line breaks, digits, "_", a letter beyond
// ASCII and a spacing mark (a separator under the default rule, a part of
// the word here), through both forms.
TEST(Wildcard, SameAnswersAsTheBacktrackingMatcherWithNonWordBreaks) {
  std::mt19937 rng(2027);
  const String textAlphabet = u"aabbcA  ,.-\n\r1_\u00E9\u0903\u00A0";
  const String templateAlphabet = u"aabbA***???,.1_\u00E9 ";
  int matched = 0;
  for (int round = 0; round < 20000; ++round) {
    const String text = RandomText(rng, textAlphabet, rng() % 24);
    String templ = RandomText(rng, templateAlphabet, 1 + rng() % 7);
    const bool matchCase = rng() % 2, wholeWords = rng() % 2;
    if (!matchCase) templ = UpperText(templ);
    SCOPED_TRACE(ToUtf8(text) + " / " + ToUtf8(templ) + (matchCase ? " case" : " nocase") +
                 (wholeWords ? " whole" : ""));
    const auto expected = ReferenceMatches(text, templ, matchCase, wholeWords, 30, u'?', u'*', wbNonWordChars);
    ASSERT_EQ(BufferMatches(text, templ, matchCase, wholeWords, 30, u'?', u'*', wbNonWordChars), expected);
    ASSERT_EQ((StreamMatches<TPlainStream>(text, templ, matchCase, wholeWords, 30, u'?', u'*', wbNonWordChars)),
              expected);
    matched += expected.front().position > 0;
  }
  EXPECT_GT(matched, 2000);
}

// A long match is cut in Founded, not in its position or where the search
// goes on.
TEST(Wildcard, FoundedLimit) {
  const String text = u" abcdef abcdefgh ";
  for (const bool stream : {false, true}) {
    TQelWildcardProcessor wp;
    wp.SetMatchCase(true);
    wp.SetFoundedLimit(6);
    TMemoryStream s;
    Fill(s, text);
    std::int64_t pos = 0;
    String founded;
    const auto next = [&] {
      return stream ? wp.FindWildcard(u"a*", s, founded, true) / 2
                    : wp.FindWildcard(u"a*", text.data(), std::int64_t(text.size()), pos, founded, true);
    };
    EXPECT_EQ(next(), 1);
    EXPECT_EQ(founded, u"abcdef");
    EXPECT_EQ(next(), 8);
    EXPECT_EQ(founded, String(u"abcdef") + TQelWildcardProcessor::kFoundedCutMarker);
    EXPECT_EQ(stream ? s.Position() / 2 : pos, 16);
  }
}
