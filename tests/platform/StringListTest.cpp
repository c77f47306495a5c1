// The string list: lookups with and without case, sorted insertion under the
// three duplicate rules, and text split into lines.
#include <gtest/gtest.h>

#include "platform/QelExceptions.h"
#include "component/QelStringList.h"

using namespace qel;

namespace {

// Each item is followed by "|", so an empty list gives "" and an empty item shows as a bare "|".
String Joined(const TStringList& l) {
  String s;
  for (const String& x : l) s += x + u"|";
  return s;
}

}  // namespace

// Each case builds the same list, sets case and sortedness, and looks up one string; without case,
// É and é match through UpperChar.
TEST(StringList, IndexOfWithAndWithoutCase) {
  const struct {
    bool sorted, caseSensitive;
    const char16_t* find;
    int index;
  } cases[] = {
      {false, false, u"beta", 1},
      {false, false, u"BETA", 1},
      {false, true, u"BETA", -1},
      {false, true, u"Beta", 1},
      {false, false, u"\u00C9T\u00C9", 2},  // É and é through UpperChar
      {true, false, u"alpha", 0},
      {true, false, u"\u00E9t\u00E9", 2},
      {true, false, u"gamma", -1},
      {true, true, u"beta", -1},
      {false, false, u"", -1},
  };
  for (const auto& c : cases) {
    TStringList l;
    l.SetCaseSensitive(c.caseSensitive);
    // Items are added before SetSorted, and Alpha, Beta, été is already in order, so the indexes
    // are the same sorted or not.
    for (const char16_t* s : {u"Alpha", u"Beta", u"\u00E9t\u00E9"}) l.Add(s);
    l.SetSorted(c.sorted);
    EXPECT_EQ(l.IndexOf(c.find), c.index) << (c.sorted ? "sorted " : "") << (c.caseSensitive ? "case " : "")
                                          << std::string(c.find, c.find + std::char_traits<char16_t>::length(c.find));
  }
}

// A sorted Add answers where the item went: c at 0, then a at 0 before it, then b at 1; "A" then
// equals "a" without case and is treated by the duplicate rule.
TEST(StringList, SortedAddUnderEachDuplicateRule) {
  const struct {
    TDuplicates rule;
    const char16_t* list;  // after adding c, a, b, A
    int indexOfA;          // what the second Add("A") answered, -2 for an exception
  } cases[] = {
      {dupIgnore, u"a|b|c|", 0},
      {dupAccept, u"A|a|b|c|", 0},
      {dupError, u"a|b|c|", -2},
  };
  for (const auto& c : cases) {
    TStringList l;
    l.SetSorted(true);
    l.SetDuplicates(c.rule);
    EXPECT_EQ(l.Add(u"c"), 0);
    EXPECT_EQ(l.Add(u"a"), 0);
    EXPECT_EQ(l.Add(u"b"), 1);
    // -2 stays only when Add throws.
    int at = -2;
    try {
      at = l.Add(u"A");
    } catch (const EStringListError&) {}
    EXPECT_EQ(at, c.indexOfA) << c.rule;
    EXPECT_EQ(Joined(l), c.list) << c.rule;
  }
}

// SetText splits at \n, \r\n and a lone \r; a final line end adds no empty line, so "\n\r" is two
// empty lines, and Text() puts \n after every line.
TEST(StringList, TextSplitsAtEveryLineEndAndJoinsWithLineFeeds) {
  const struct {
    const char16_t* text;
    const char16_t* lines;
  } cases[] = {
      {u"a\nb\r\nc\rd", u"a|b|c|d|"}, {u"a\n\nb\n", u"a||b|"}, {u"\r\n", u"|"}, {u"", u""}, {u"\n\r", u"||"},
  };
  for (const auto& c : cases) {
    TStringList l;
    l.SetText(c.text);
    EXPECT_EQ(Joined(l), c.lines);
  }
  TStringList l;
  l.SetText(u"x\r\ny");
  EXPECT_EQ(l.Text(), u"x\ny\n");
}

// Delete needs an index from 0 to Count - 1, while Insert also takes Count itself, which appends.
TEST(StringList, IndexOutOfBoundsRaises) {
  TStringList l;
  l.Add(u"a");
  EXPECT_THROW(l.Delete(1), EStringListError);
  EXPECT_THROW(l.Insert(2, u"b"), EStringListError);
  EXPECT_THROW(l.Delete(-1), EStringListError);
  l.Insert(1, u"b");
  l.Delete(0);
  EXPECT_EQ(Joined(l), u"b|");
}
