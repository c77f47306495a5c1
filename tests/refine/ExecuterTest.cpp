// The expression executer: a table of cases over hand-written code (answers
// and match details), the stream form, errors, a comparison with the plain
// stream-based reading of the evaluation on random code and texts, and
// positions beyond 32 bits.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <random>
#include <set>

#include "CodeMatchers.h"
#include "text/TextTestSupport.h"
#include "platform/QelUnicode.h"
#include "refine/QelOpcodes.h"
#include "refine/QelRefineExecuter.h"
#include "text/QelCharacters.h"
#include "text/QelTextSearch.h"
#include "text/QelWildcardUnit.h"

namespace qel {
namespace {

// ParseCode's form, plus "#n" for the 32-bit integer code n.
void MakeCode(TSegment& seg, const std::string& text) {
  seg.Clear();
  for (const TVariant& v : test::ParseCode(text)) {
    // Only a text of two or more characters that starts with '#' becomes a number, so a lone "#"
    // stays a word. std::stoi reads a sign too, so "#-1" becomes the integer -1.
    if (v.IsText() && v.AnsiValue().size() > 1 && v.AnsiValue()[0] == '#')
      seg.AddCode(TVariant::Int32(std::stoi(v.AnsiValue().substr(1))));
    else
      seg.AddCode(v);
  }
}

// "word[pos,pos=actual] word[]" in detail order.
std::string DetailText(const TQelRefineDetail& detail) {
  std::string out;
  for (const TQelRefineDetailItem& item : detail) {
    // Items are joined by single spaces, and each item always prints its brackets, so an item with
    // no positions still shows as "word[]".
    out += (out.empty() ? "" : " ") + ToUtf8(item.SearchWord) + "[";
    for (std::size_t i = 0; i < item.Positions.size(); ++i) {
      out += (i ? "," : "") + std::to_string(item.Positions[i].Position);
      // Plain-word matches carry no actual word and print as a bare position. Wildcard matches add
      // "=text", as in "c*t[2=cat]".
      if (!item.Positions[i].ActualWord.empty()) out += "=" + ToUtf8(item.Positions[i].ActualWord);
    }
    out += "]";
  }
  return out;
}

// These are the executer's own defaults, as DefaultsAndOwnWildcardCharacters checks, so "{}" in a
// case means an untouched executer.
struct Options {
  bool matchCase = true;
  bool whole = false;
  std::int32_t near = 50;
};

void Apply(TQelRefineExecuter& e, const Options& o) {
  e.SetMatchCase(o.matchCase);
  e.SetWholeWordsOnly(o.whole);
  e.SetNearLength(o.near);
}

// Positions are byte offsets in UTF-16 text. Here a is character 1, at byte 2, and b is character
// 2 + gap. Spaced(23) puts b at byte 50, 48 bytes after a, and Spaced(24) puts it 50 bytes after
// a, which the strict bound of 50 rejects.
String Spaced(std::size_t gap) { return u" a" + String(gap, u' ') + u"b "; }

// a at byte 10 and 200, b at byte 20.
String NearFilterText() {
  // Only the a at byte 10 lies within 50 bytes of b. The a at 200 is 180 bytes away, so NEAR must
  // drop it from the details.
  String t(102, u'x');
  t[0] = t[101] = u' ';
  t[5] = t[100] = u'a';
  t[10] = u'b';
  return t;
}

struct Case {
  const char* name;
  std::string code;
  String text;
  Options options;
  bool result;
  // The expected details in DetailText's form, read after the run. An empty string means there are
  // no detail items at all.
  std::string detail;
};

const Options kWhole{true, true, 50};
const Options kNoCase{false, false, 50};

TEST(Executer, AnswersAndDetails) {
  // In " the cat sat " the c is character 5, so it is reported at byte 10. Offset 0 is never
  // reported, which is why the " cat" at the very start of " cat cat " is dropped.
  const std::vector<Case> cases = {
      {"word", "0 cat", u" the cat sat ", {}, true, "cat[10]"},
      {"inside a word", "0 cat", u" concatenate ", {}, true, "cat[8]"},
      {"inside a word, whole words", "0 cat", u" concatenate ", kWhole, false, "cat[]"},
      {"after a line feed, whole words", "0 cat", u" a\ncat ", kWhole, false, "cat[]"},
      {"after a comma, whole words", "0 cat", u" a,cat ", kWhole, false, "cat[]"},
      {"before a comma, whole words", "0 cat", u" cat, ", kWhole, false, "cat[]"},
      {"no-break and ideographic spaces", "0 cat", u" a\u00A0cat\u3000", kWhole, true, "cat[6]"},
      {"word ending at the text's end, whole words", "0 \u00ABcat \u00BB", u" the cat ", kWhole, true, "cat [10]"},
      {"overlapping occurrences", "0 aa", u" aaaa ", {}, true, "aa[2,4,6]"},
      {"occurrence at offset 0 passed over, later ones kept", "0 \u00AB cat\u00BB", u" cat cat ", {}, true, " cat[8]"},
      {"empty word", "0 \u00AB\u00BB", u" a ", {}, false, "[]"},
      {"and", "0 a 0 b 1", u" b a ", {}, true, "a[6] b[2]"},
      {"and, one absent", "0 a 0 b 1", u" a a ", {}, false, "a[] b[]"},
      {"or, one absent", "0 a 0 b 2", u" a ", {}, true, "a[2] b[]"},
      {"or, both absent", "0 a 0 b 2", u" c ", {}, false, "a[] b[]"},
      {"not, absent", "0 a 4", u" b ", {}, true, "a[]"},
      {"not, present", "0 a 4", u" a ", {}, false, "a[]"},
      {"and not", "0 a 0 b 4 1", u" a x a ", {}, true, "a[2,10] b[]"},
      {"and not, both present", "0 a 0 b 4 1", u" a b ", {}, false, "a[] b[]"},
      {"near, 48 bytes apart", "0 a 0 b 3", Spaced(23), {}, true, "a[2] b[50]"},
      {"near, 50 bytes apart", "0 a 0 b 3", Spaced(24), {}, false, "a[] b[]"},
      {"near, right operand first in the text", "0 b 0 a 3", Spaced(23), {}, true, "b[50] a[2]"},
      {"near, right operand first, 50 bytes apart", "0 b 0 a 3", Spaced(24), {}, false, "b[] a[]"},
      {"near bound 0", "0 a 0 b 3", u" a b ", {true, false, 0}, false, "a[] b[]"},
      {"near bound negative", "0 a 0 b 3", u" a b ", {true, false, -4}, false, "a[] b[]"},
      {"near keeps only the paired occurrences", "0 a 0 b 3", NearFilterText(), {}, true, "a[10] b[20]"},
      {"near of an unordered operand", "0 a 0 b 2 0 c 3", u" a c x b ", {true, false, 5}, true, "a[2] b[] c[6]"},
      {"near against a not", "0 a 4 0 b 3", u" b ", {}, true, "a[] b[2]"},
      {"code 7 skipped", "#7 0 a #7 #-1 #5", u" a ", {}, true, "a[2]"},
      {"empty code", "", u" a ", {}, false, ""},
      {"and on an empty stack", "1", u" a ", {}, false, ""},
      {"not on an empty stack", "4", u" a ", {}, true, ""},
      {"word opcode at the end", "0 a 0", u" a ", {}, false, "a[2] []"},  // a's list is still on the stack
      {"sequence wildcard", "0 c*t", u" cat cot cut ", {}, true, "c*t[2=cat,10=cot,18=cut]"},
      {"wildcard word starts after a separator", "0 c*t", u" scat ", {}, false, "c*t[]"},
      {"wildcard prefix", "0 comp*", u" computer ", {}, true, "comp*[2=comp]"},
      {"wildcard prefix, whole words", "0 comp*", u" computer ", kWhole, true, "comp*[2=computer]"},
      {"single wildcard takes a space", "0 a?b", u" a b ", {}, true, "a?b[2=a b]"},
      {"case folded on the text side", "0 CAT", u" Cat cAT dog ", kNoCase, true, "CAT[2,10]"},
      {"wildcard keeps the text's case", "0 C?T", u" cat ", kNoCase, true, "C?T[2=cat]"},
      {"match case", "0 cat", u" Cat ", {}, false, "cat[]"},
  };
  TQelRefineExecuter e;  // one executer for all: every execution starts afresh
  TSegment code;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // MakeCode clears the segment first, so the same segment can be refilled for every case.
    MakeCode(code, c.code);
    Apply(e, c.options);
    EXPECT_EQ(e.ExecuteCode(code, c.text), c.result);
    // Details are compared for false answers too, where AND or NOT leave their operands' lists
    // filtered empty.
    EXPECT_EQ(DetailText(e.Detail()), c.detail);
  }
}

// The whole-word test looks at the text's own characters, also when the
// search folds case: that is the same only while folding keeps separators.
TEST(Executer, FoldingNeverChangesWhatIsASeparator) {
  // Walks every UTF-16 code unit from 0 to 0xFFFF. It stops at the first one whose upper-case form
  // differs from it in being a separator, and prints that code.
  for (unsigned c = 0; c < 0x10000; ++c) ASSERT_EQ(IsWordSeparator(UpperChar(Char(c))), IsWordSeparator(Char(c))) << c;
}

TEST(Executer, DefaultsAndOwnWildcardCharacters) {
  TQelRefineExecuter e;
  EXPECT_EQ(e.NearLength(), 50);
  EXPECT_TRUE(e.MatchCase());
  EXPECT_FALSE(e.WholeWordsOnly());
  TSegment code;
  MakeCode(code, "0 c%t 0 a?");
  // The wildcard characters are set after the code is built but before it runs, so they apply at
  // execution time. With '%' and '#' as wildcards, the "?" in "a?" matches literally, at byte 10.
  e.AnySequenceCharacter = u'%';
  e.AnySingleCharacter = u'#';
  EXPECT_TRUE(e.ExecuteCode(code, u" cat a? "));
  EXPECT_EQ(DetailText(e.Detail()), "c%t[2=cat] a?[10]");  // "?" is a plain character now
}

TEST(Executer, StreamFormKeepsEveryOccurrenceAndHasNoPadding) {
  TSegment code;
  MakeCode(code, "0 a 0 b 1");
  TQelRefineExecuter e;
  TMemoryStream memory;
  test::Fill(memory, u"a a x");
  // The memory stream holds "a a x" with no padding spaces. The first a is at byte 0 and is not
  // reported, the second is at byte 4, and b is absent, so AND fails.
  EXPECT_FALSE(e.ExecuteCodeByStream(code, memory));
  EXPECT_EQ(DetailText(e.Detail()), "a[4] b[]");  // not filtered; offset 0 never reported

  test::TPlainStream plain;
  test::Fill(plain, u"a a b");
  // The plain stream gives the same offsets, and b, the fifth character, lands at byte 8.
  EXPECT_TRUE(e.ExecuteCodeByStream(code, plain));
  EXPECT_EQ(DetailText(e.Detail()), "a[4] b[8]");
}

TEST(Executer, ValueErrorsPropagate) {
  TSegment code;
  // A word opcode whose operand is an array instead of a text makes the executer throw while
  // converting that operand.
  code.AddCodes({OpcodeValue(opWord), TVariant::Array({1, 2})});
  TQelRefineExecuter e;
  EXPECT_THROW(e.ExecuteCode(code, u" a "), EVariantError);
  code.Clear();
  code.AddCode(TVariant::Ansi("x"));  // an opcode that is no number
  EXPECT_THROW(e.ExecuteCode(code, u" a "), EVariantError);
}

// The evaluation read step by step: every word searched in a stream one
// character at a time, NEAR over every pair, details filtered through a set.
class ReferenceExecuter {
 public:
  // Set by the caller before each Execute.
  Options o;
  TQelRefineDetail detail;

  bool Execute(const TSegment& code, const String& text) {
    test::TPlainStream stream;
    test::Fill(stream, text);
    detail.clear();
    std::vector<TQelPositionList> stack;
    // Popping an empty stack yields an empty list, as the executer does in "and on an empty
    // stack".
    const auto pop = [&] {
      TQelPositionList v;
      if (!stack.empty()) {
        v = stack.back();
        stack.pop_back();
      }
      return v;
    };
    for (int i = 0; i < code.Count(); ++i) {
      const std::int64_t op = code.At(i).AsInt64();
      if (op == 0) {
        // The word follows its opcode in the code, so the index steps over it.
        ++i;
        stack.push_back(Word(stream, code.At(i).AsString()));
      } else if (op >= 1 && op <= 3) {
        // The right operand is on top, so it is popped first. NEAR keeps both positions of each
        // pair closer than o.near bytes, whichever comes first, so a bound of 0 or below keeps
        // nothing. AND joins the two lists only when both are non-empty, while OR always joins
        // them.
        const TQelPositionList r = pop(), l = pop();
        TQelPositionList v;
        if (op == 3) {
          for (auto x : r)
            for (auto y : l)
              if (std::abs(x - y) < o.near) v.insert(v.end(), {x, y});
        } else if (op == 1 ? !r.empty() && !l.empty() : true) {
          v = r;
          v.insert(v.end(), l.begin(), l.end());
        }
        stack.push_back(v);
      } else if (op == 4) {
        // NOT of an empty list pushes {0}, which is non-empty and so true. Offset 0 is never a
        // reported position, so it adds nothing to the details. Any other opcode, such as 7, is
        // ignored.
        stack.push_back(pop().empty() ? TQelPositionList{0} : TQelPositionList{});
      }
    }
    // An empty stack gives false.
    const bool result = !stack.empty() && !stack.back().empty();
    std::set<std::int64_t> keep;
    // Every list still on the stack keeps its positions, not only the top one. With "0 a 0", a's
    // list stays below the empty top and still shows in the details.
    for (const auto& list : stack) keep.insert(list.begin(), list.end());
    for (auto& item : detail) std::erase_if(item.Positions, [&](const auto& p) { return !keep.count(p.Position); });
    return result;
  }

 private:
  Char Read(TStream& s, std::int64_t pos) {
    Char c = u' ';  // past the end: counts as a separator
    s.SetPosition(pos);
    s.Read(&c, 2);
    // Folding here cannot change the separator test, as FoldingNeverChangesWhatIsASeparator
    // checks.
    return o.matchCase ? c : UpperChar(c);
  }

  TQelPositionList Word(TStream& s, const String& word) {
    TQelRefineDetailItem item{word, {}};
    TQelPositionList found;
    s.SetPosition(0);
    // Only the default '?' and '*' make a word a wildcard word here.
    if (word.find_first_of(u"?*") != String::npos) {
      TQelWildcardProcessor p;
      p.SetMatchCase(o.matchCase);
      String f;
      // Each call starts from wherever the stream stands and fills f with the matched text. A
      // result of 0 or below ends the loop, so a match at offset 0 is dropped, as in the plain
      // search.
      for (std::int64_t q = p.FindWildcard(word, s, f, o.whole); q > 0; q = p.FindWildcard(word, s, f, o.whole)) {
        // The last field is the matched length in characters, taken from how far the stream moved
        // past q. It is 0 when no text was captured.
        item.Positions.push_back({f, q, f.empty() ? 0 : (s.Position() - q) / 2});
        found.push_back(q);
      }
    } else {
      for (std::int64_t q = FindInStream(s, word, o.matchCase, true); q >= 0;) {
        // An occurrence counts only when it is not at offset 0. For whole words, the characters
        // just before it and just after it must also be separators. Since positions are bytes,
        // those neighbours sit at q - 2 and q + 2 × length.
        const bool accept = q > 0 && (!o.whole || (IsWordSeparator(Read(s, q - 2)) &&
                                                   IsWordSeparator(Read(s, q + 2 * std::int64_t(word.size())))));
        if (accept) {
          item.Positions.push_back({String(), q, std::int64_t(word.size())});
          found.push_back(q);
        }
        // Searching again from q + 2, one character on, finds overlapping occurrences, such as the
        // three "aa" in " aaaa ".
        s.SetPosition(q + 2);
        q = FindInStream(s, word, o.matchCase, true);
      }
    }
    detail.push_back(item);
    return found;
  }
};

TEST(Executer, SameAnswersAsTheStepByStepStreamReading) {
  // A fixed seed makes every run draw the same 4000 cases.
  std::mt19937 rng(5);
  const std::vector<std::string> words = {"a",
                                          "ab",
                                          "ba",
                                          "aa",
                                          "a*",
                                          "*b",
                                          "?b",
                                          "a?",
                                          "*",
                                          "a*b",
                                          "\u00ABa b\u00BB",
                                          "\u00AB a\u00BB",
                                          "\u00ABb \u00BB",
                                          "\u00AB\u00BB"};
  const std::vector<std::int32_t> bounds = {-1, 0, 2, 4, 8, 50};
  TQelRefineExecuter e;
  ReferenceExecuter ref;
  TSegment code;
  int matches = 0;
  for (int round = 0; round < 4000; ++round) {
    Options o{rng() % 2 == 0, rng() % 2 == 0, bounds[rng() % bounds.size()]};
    std::string text;
    const int n = int(rng() % 12);
    for (int i = 0; i < n; ++i) {
      const int pick = int(rng() % 10);
      if (pick < 7) {
        // The text only ever uses the first four words, which hold no wildcards or spaces.
        text += words[rng() % 4];  // plain words only in the code's own order
      } else {
        text += pick == 7 ? "," : " ";
      }
      text += rng() % 3 ? " " : "";
    }
    std::string c;
    for (int i = 0, m = 1 + int(rng() % 9); i < m; ++i) {
      // Draws 0 to 3 add a word, draws 4 to 6 give opcodes 1 to 3, and draw 7 gives the skipped
      // code 7.
      const int op = int(rng() % 8);
      c += (c.empty() ? "" : " ") + (op < 4    ? "0 " + words[rng() % words.size()]
                                     : op == 7 ? "#7"
                                               : std::to_string(op - 3));
    }
    MakeCode(code, c);
    // Both executers get the same text, with one space at each end.
    String padded = FromUtf8(" " + text + " ");
    if (!o.matchCase) {
      // Words upper-cased as the component compiles them; the text mixed.
      for (int i = 0; i < code.Count(); ++i)
        if (code.At(i).IsText()) code.SetCode(i, TVariant::Wide(UpperText(code.At(i).AsString())));
      for (Char& ch : padded)
        if (rng() % 2) ch = UpperChar(ch);
    }
    SCOPED_TRACE(c + " on '" + text + "'");
    Apply(e, o);
    ref.o = o;
    const bool expected = ref.Execute(code, padded);
    // ASSERT stops the rounds at the first difference, and SCOPED_TRACE reports that case's code
    // and text.
    ASSERT_EQ(e.ExecuteCode(code, padded), expected);
    ASSERT_EQ(DetailText(e.Detail()), DetailText(ref.detail));
    matches += expected;
  }
  EXPECT_GT(matches, 400);  // the cases are not all trivial misses
  EXPECT_LT(matches, 3600);
}

// A text of more than 2 GiB as UTF-16 in little memory: one tile of letters
// mapped again and again, with a first and a last tile of their own.
class RepeatedText {
 public:
  // With 2050 tiles the text spans 2050 MiB, just over 2 GiB.
  static constexpr std::size_t kTile = std::size_t(1) << 20;  // bytes
  RepeatedText(std::size_t tiles, StringView head, StringView tail) : FBytes(tiles * kTile) {
    // One memory file holds a single tile, which is filled with 'x' once through a writable shared
    // mapping.
    const int fd = memfd_create("qel-tile", 0);
    if (fd < 0 || ftruncate(fd, kTile) != 0) return;
    void* fill = mmap(nullptr, kTile, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (fill == MAP_FAILED) return;
    std::fill_n(static_cast<Char*>(fill), kTile / 2, u'x');
    munmap(fill, kTile);
    // A PROT_NONE reservation of the full size gives an address range where each tile can be
    // placed with MAP_FIXED. MAP_NORESERVE keeps the reservation from being charged against swap.
    void* base = mmap(nullptr, FBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) return;
    FBase = static_cast<char*>(base);
    bool ok = true;
    for (std::size_t i = 0; i < tiles && ok; ++i) {
      // The first and last tiles are private copies, so head and tail can be written without
      // changing the shared tile. Every middle tile shows that shared tile read-only and is
      // populated up front.
      const bool edge = i == 0 || i + 1 == tiles;
      void* at = FBase + i * kTile;
      ok = mmap(at, kTile, PROT_READ | (edge ? PROT_WRITE : 0),
                MAP_FIXED | (edge ? MAP_PRIVATE : MAP_SHARED | MAP_POPULATE), fd, 0) == at;
    }
    // The mappings keep the memory file alive, so its descriptor is no longer needed.
    close(fd);
    // Any failure returns with FReady false. The destructor still unmaps the reservation if it was
    // made.
    if (!ok) return;
    // Head and tail must each fit inside their own edge tile.
    std::copy(head.begin(), head.end(), Text());
    std::copy(tail.begin(), tail.end(), Text() + Length() - tail.size());
    FReady = true;
  }
  ~RepeatedText() {
    if (FBase) munmap(FBase, FBytes);
  }
  bool Ready() const { return FReady; }
  Char* Text() const { return reinterpret_cast<Char*>(FBase); }
  std::size_t Length() const { return FBytes / 2; }

 private:
  std::size_t FBytes;
  char* FBase = nullptr;
  bool FReady = false;
};

TEST(Executer, PositionsBeyondThirtyTwoBits) {
  const String tail = u" haystackneedle ";
  const RepeatedText text(2050, u" first ", tail);
  if (!text.Ready()) GTEST_SKIP() << "cannot map a 2 GiB text";
  // The tail starts tail.size() characters before the end, and its word starts one character
  // later. Doubling the character index gives the byte offset.
  const std::int64_t expected = 2 * std::int64_t(text.Length() - tail.size() + 1);
  ASSERT_GT(expected, std::int64_t(1) << 31);

  TSegment code;
  // Case is ignored below, so the words are given upper-cased, as the component compiles them.
  MakeCode(code, "0 HAYSTACKNEEDLE 0 HAY*LE 1");
  TQelRefineExecuter e;
  e.SetMatchCase(false);
  e.SetWholeWordsOnly(true);
  // The executer gets a view over the mapping, so the text is never copied.
  EXPECT_TRUE(e.ExecuteCode(code, StringView(text.Text(), text.Length())));
  EXPECT_EQ(DetailText(e.Detail()),
            "HAYSTACKNEEDLE[" + std::to_string(expected) + "] HAY*LE[" + std::to_string(expected) + "=haystackneedle]");
}

}  // namespace
}  // namespace qel
