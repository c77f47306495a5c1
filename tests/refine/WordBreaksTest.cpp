// Where a word ends under each word-break rule, through every way a content
// is searched: the expression component's executer, and the walk's content
// test on its byte path (plain ASCII words), its text path (the same words
// beside a word beyond ASCII) and with the wildcard matcher.
#include <gtest/gtest.h>

#include <string>

#include "platform/QelStream.h"
#include "platform/QelUnicode.h"
#include "refine/QelContentMatcher.h"
#include "refine/QelRefineUnit.h"

using namespace qel;

namespace {

struct Answers {
  bool executer, bytes, text;
};

Answers Search(const std::string& Expression, const std::string& Content, bool WholeWords, TQelWordBreaks Breaks) {
  TQelRefine refine;
  refine.SetWholeWordsOnly(WholeWords);
  refine.SetWordBreaks(Breaks);
  TQelContentOptions o;
  o.WholeWordsOnly = WholeWords;
  o.WordBreaks = Breaks;
  const auto matcher = [&](const std::string& expr) {
    EXPECT_TRUE(refine.ParseTemplate(FromUtf8(expr))) << expr;
    TQelContentMatcher m;
    EXPECT_TRUE(m.Prepare(refine.Code(), o)) << expr;
    return m.MatchesBytes(Content);
  };
  Answers a;
  refine.SetTemplate(FromUtf8(Expression));
  TMemoryStream stream;
  stream.WriteBuffer(Content.data(), std::int64_t(Content.size()));
  stream.SetPosition(0);
  TQelRefineDetail detail;
  a.executer = refine.SearchTemplateInStream(stream, detail);
  a.bytes = matcher(Expression);
  // A word beyond ASCII that never occurs sends the whole test down the text path.
  a.text = matcher("(" + Expression + ") OR \xC5\x8B\xC5\x8B");
  return a;
}

TEST(WordBreaks, WordEnds) {
  const struct {
    const char* content;
    const char* expression;
    bool wholeWords;
    bool spaces, nonWord;  // the answer under each rule
  } rows[] = {
      {"coffee", "coffee", true, true, true},                  // start and end of the file
      {"tea coffee\n", "coffee", true, false, true},           // line end
      {"coffee\r\ntea", "coffee AND tea", true, false, true},  // CRLF on both sides
      {"coffee, tea", "coffee", true, false, true},            // punctuation
      {"(coffee)", "coffee", true, false, true},
      {"tea\xE2\x80\x93"
       "coffee",
       "coffee", true, false, true},                 // an en dash
      {"coffee_tea", "coffee", true, false, false},  // "_" is part of a word
      {"coffee2", "coffee", true, false, false},     // so are digits
      {"\xC3\xBC"
       "coffee",
       "coffee", true, false, false},  // and letters beyond ASCII
      {"\xFC"
       "coffee",
       "coffee", true, false, false},                            // also as a stray byte (Windows-1252)
      {"coffee\xCC\x81", "coffee", true, false, false},          // a combining accent
      {"coffee\xE0\xA4\x83", "coffee", true, true, false},       // a spacing mark: a separator by default
      {"coffee\xF0\x9F\x98\x80", "coffee", true, false, false},  // beyond U+FFFF: two word units
      {"coffee\xC2\xA0tea", "coffee", true, true, true},         // a no-break space ends a word either way
      {"coffee\xA0tea", "coffee", true, true, true},             // also as a stray byte
      {"coffee,tea", "coffee", false, true, true},               // without whole words anywhere
      {"x,coffee", "cof*", false, false, true},                  // a wildcard word starts after a break
      {"x,coffee", "cof*", true, false, true},
      {"coffee.", "*ee", true, false, true},  // and ends before one
      {"e-mail", "e*l", false, true, false},  // "*" stays inside a word
  };
  for (const auto& r : rows) {
    for (const TQelWordBreaks breaks : {wbSpaces, wbNonWordChars}) {
      const bool expected = breaks == wbSpaces ? r.spaces : r.nonWord;
      SCOPED_TRACE(std::string(r.expression) + " in \"" + r.content + "\"" + (r.wholeWords ? " whole" : "") +
                   (breaks == wbSpaces ? " spaces" : " nonword"));
      const Answers a = Search(r.expression, r.content, r.wholeWords, breaks);
      EXPECT_EQ(a.executer, expected);
      EXPECT_EQ(a.bytes, expected);
      EXPECT_EQ(a.text, expected);
    }
  }
}

// The expression component answers by the rule it is given, and the rule
// travels with its other matching options.
TEST(WordBreaks, ComponentDefaultAndText) {
  TQelRefine refine;
  EXPECT_EQ(refine.WordBreaks(), wbSpaces);
  refine.SetWholeWordsOnly(true);
  refine.SetTemplate(u"coffee");
  EXPECT_FALSE(refine.SearchTemplate(u"tea, coffee."));
  refine.SetWordBreaks(wbNonWordChars);
  TQelRefineDetail detail;
  ASSERT_TRUE(refine.SearchTemplateEx(u"tea, coffee.", detail));
  ASSERT_EQ(detail.size(), 1u);
  ASSERT_EQ(detail[0].Positions.size(), 1u);
  EXPECT_EQ(detail[0].Positions[0].Position, 2 * 6);
}

}  // namespace
