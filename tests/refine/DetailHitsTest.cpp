// The component's match details placed in the file: the padding space, two
// units per character, wildcard lengths (also when the kept text is cut),
// CRLF lines, Windows-1252 bytes and 4-byte sequences, end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "RandomCases.h"
#include "platform/QelStream.h"
#include "platform/QelUnicode.h"
#include "refine/QelContentMatcher.h"
#include "refine/QelDetailHits.h"
#include "refine/QelRefineUnit.h"

using namespace qel;

namespace {

struct Placed {
  std::string text;  // the hit's bytes
  std::int64_t line, column, endColumn;
  bool operator==(const Placed&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Placed& p) {
  return os << "{" << p.text << " " << p.line << ":" << p.column << "-" << p.endColumn << "}";
}

std::vector<Placed> Hits(const std::string& Content, const char16_t* Expression, std::int64_t WordLimit = INT64_MAX) {
  TMemoryStream stream;
  stream.Write(Content.data(), std::int64_t(Content.size()));
  stream.SetPosition(0);
  TQelRefine refine;
  refine.SetTemplate(Expression);
  refine.SetDetailWordLimit(WordLimit);
  TQelRefineDetail detail;
  refine.SearchTemplateInStream(stream, detail);
  TQelHitLineMap map;
  map.Start(DetailHits(detail), TQelHitUnits::Text);
  map.Feed(Content);
  map.Finish();
  std::vector<Placed> out;
  for (const TQelHitLine& h : map.Lines())
    out.push_back({Content.substr(std::size_t(h.Offset), std::size_t(h.Size)), h.Line, h.Column, h.EndColumn});
  return out;
}

}  // namespace

TEST(DetailHits, PlacesTheComponentsDetailsInTheFile) {
  const std::string mixed = "caf\xE9 \xF0\x9F\x98\x80 Cat\r\ndog \xC3\xA9t\xC3\xA9 cat\n";
  EXPECT_EQ(Hits(mixed, u"cat OR dog"), (std::vector<Placed>{{"Cat", 1, 8, 11}, {"dog", 2, 0, 3}, {"cat", 2, 8, 11}}));
  // Wildcard words: the whole text matched; NOT contributes no hit.
  EXPECT_EQ(Hits(mixed, u"c*\u00E9 AND NOT fish"), (std::vector<Placed>{{"caf\xE9", 1, 0, 4}}));
  EXPECT_EQ(Hits(mixed, u"\"dog \xE9t\xE9\""), (std::vector<Placed>{{"dog \xC3\xA9t\xC3\xA9", 2, 0, 7}}));
  // A cut ActualWord does not cut the hit.
  EXPECT_EQ(Hits("a " + std::string(100, 'w') + "x\n", u"w*x", 8),
            (std::vector<Placed>{{std::string(100, 'w') + "x", 1, 2, 103}}));
  // A phrase that takes the closing padding space ends at the file's end.
  EXPECT_EQ(Hits("the end", u"\"end \""), (std::vector<Placed>{{"end", 1, 4, 7}}));
  // NEAR keeps the pairs only.
  EXPECT_EQ(Hits("a x b " + std::string(60, '.') + " a", u"a NEAR b"),
            (std::vector<Placed>{{"a", 1, 0, 1}, {"b", 1, 4, 5}}));
}

// With the content, a word ending in the sequence wildcard marks the word
// it found: its hit reaches the word's end under the break rule, or the
// line's end; other wildcard words and plain words keep their length.
TEST(DetailHits, TrailingSequenceWildcardReachesTheWordsEnd) {
  struct Case {
    const char* what;
    std::string content;
    const char16_t* expression;
    TQelWordBreaks breaks;
    std::vector<std::string> marked;
  } cases[] = {
      {"spaces end words", "I like coffee-break a lot", u"coff*", wbSpaces, {"coffee-break"}},
      {"punctuation ends words", "I like coffee-break a lot", u"coff*", wbNonWordChars, {"coffee"}},
      {"a line break ends the mark", "coffee\r\nbreak", u"coff*", wbSpaces, {"coffee"}},
      {"non-ASCII word", "caf\xC3\xA9s au lait", u"ca*", wbSpaces, {"caf\xC3\xA9s"}},
      {"the word's end already", "coff is", u"coff*", wbSpaces, {"coff"}},
      {"inside: as matched", "coffee", u"c*f", wbSpaces, {"cof"}},
      {"plain word", "coffee", u"coff", wbSpaces, {"coff"}},
      {"two words, one with *", "coffee tea", u"coff* AND te", wbSpaces, {"coffee", "te"}},
      // Counted as found, then widened: the number does not depend on the content.
      {"two hits widened alike stay two", "coffee", u"coff* OR coffe*", wbSpaces, {"coffee", "coffee"}},
      {"a word found twice is one hit", "coffee", u"coff* OR coff", wbSpaces, {"coffee"}},
  };
  for (const Case& c : cases) {
    TMemoryStream stream;
    stream.Write(c.content.data(), std::int64_t(c.content.size()));
    stream.SetPosition(0);
    TQelRefine refine;
    refine.SetWordBreaks(c.breaks);
    refine.SetTemplate(c.expression);
    TQelRefineDetail detail;
    ASSERT_TRUE(refine.SearchTemplateInStream(stream, detail)) << c.what;
    const String text = Utf8Decode(c.content, Utf8Policy::Cp1252);
    const TQelWordEnds ends{text, TQelBreakChars(c.breaks), u'*'};
    TQelHitLineMap map;
    map.Start(DetailHits(detail, &ends), TQelHitUnits::Text);
    map.Feed(c.content);
    map.Finish();
    std::vector<std::string> marked;
    for (const TQelHitLine& h : map.Lines())
      marked.push_back(c.content.substr(std::size_t(h.Offset), std::size_t(h.Size)));
    EXPECT_EQ(marked, c.marked) << c.what;
  }
}

// The line pass finds the hits of plain ASCII words in the bytes; it must
// give exactly the hits of the executer's filtered details, placed the same
// way. Random expressions without wildcards, NEAR or non-ASCII words (the
// others are refused by BytesOnly), random options and contents, whole and
// in small chunks.
TEST(DetailHits, BytePathGivesTheExecutersHits) {
  std::mt19937 rng(1515);
  int compared = 0, withHits = 0;
  for (int round = 0; round < 3000; ++round) {
    const String expr = FromUtf8(test::RandomExpression(rng, 3));
    TQelRefine refine;
    refine.SetMatchCase(rng() % 3 == 0);
    refine.SetWholeWordsOnly(rng() % 3 == 0);
    refine.SetWordBreaks(rng() % 2 ? wbSpaces : wbNonWordChars);
    refine.SetTemplate(expr);
    if (!refine.ParseTemplate(expr)) continue;
    TQelContentMatcher matcher;
    if (!matcher.Prepare(refine.Code(), refine.ContentOptions()) || !matcher.BytesOnly()) continue;
    matcher.SetChunkSize(4 + rng() % 12);
    for (int k = 0; k < 4; ++k) {
      const std::string content = test::RandomContent(rng, rng() % 6 == 0 ? 80 + rng() % 200 : rng() % 40);
      TMemoryStream stream;
      stream.WriteBuffer(content.data(), std::int64_t(content.size()));
      stream.SetPosition(0);
      TQelRefineDetail detail;
      refine.SearchTemplateInStream(stream, detail);
      TQelHitLineMap text, bytes;
      text.Start(DetailHits(detail), TQelHitUnits::Text);
      text.Feed(content);
      text.Finish();
      bytes.Start(matcher.BytesHits(content), TQelHitUnits::Bytes);
      bytes.Feed(content);
      bytes.Finish();
      ASSERT_EQ(bytes.Lines(), text.Lines())
          << ToUtf8(expr) << " on '" << content << "' case " << refine.MatchCase() << " whole "
          << refine.WholeWordsOnly() << " breaks " << int(refine.WordBreaks());
      ++compared;
      withHits += !text.Lines().empty();
    }
  }
  EXPECT_GT(compared, 1000);
  EXPECT_GT(withHits, 200);
}

// Words joined by OR hand their hits out as they are found: in batches, in
// file order, each batch's hits before its Settled and every later hit at or
// after it, together exactly the hits collected at the end. Words of
// different lengths (found near a chunk's end by one, earlier by another in
// the next), sixteen words and more (one pass), small chunks.
TEST(DetailHits, StreamedHitsAreTheCollectedOnes) {
  std::mt19937 rng(2311);
  int streamed = 0;
  for (int round = 0; round < 1500; ++round) {
    std::vector<std::string> words;
    for (std::size_t n = 1 + rng() % (rng() % 4 == 0 ? 24 : 4); words.size() < n;) {
      std::string w;
      for (std::size_t k = 1 + rng() % 4; k-- > 0;) w += "abcx,"[rng() % 5];
      if (std::find(words.begin(), words.end(), w) == words.end()) words.push_back(w);
    }
    std::string expr;
    for (const std::string& w : words) expr += (expr.empty() ? "'" : " OR '") + w + "'";
    TQelRefine refine;
    refine.SetMatchCase(rng() % 2 == 0);
    refine.SetWholeWordsOnly(rng() % 3 == 0);
    if (!refine.ParseTemplate(FromUtf8(expr))) continue;
    TQelContentMatcher matcher;
    if (!matcher.Prepare(refine.Code(), refine.ContentOptions()) || !matcher.Streams()) continue;
    matcher.SetChunkSize(4 + rng() % 12);
    const std::string content = test::RandomContent(rng, 20 + rng() % 200);
    bool collectedMatch = false;
    const std::vector<TQelTextHit> collected = matcher.BytesHits(content, &collectedMatch);
    std::vector<TQelTextHit> all;
    std::int64_t settled = INT64_MIN;
    const bool match =
        matcher.StreamBytesHits(content, [&](const std::vector<TQelTextHit>& Hits, std::int64_t Settled) {
          for (const TQelTextHit& h : Hits) {
            ASSERT_GE(h.Start, settled) << expr << " on '" << content << "'";
            ASSERT_LT(h.Start, Settled) << expr << " on '" << content << "'";
          }
          all.insert(all.end(), Hits.begin(), Hits.end());
          settled = Settled;
        });
    ASSERT_EQ(match, collectedMatch);
    ASSERT_EQ(all, collected) << expr << " on '" << content << "'";
    EXPECT_EQ(settled, INT64_MAX);
    streamed += !all.empty();
  }
  EXPECT_GT(streamed, 500);
}
