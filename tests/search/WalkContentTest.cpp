// The content test of the walk, end to end: files in several encodings, an
// empty one, one that cannot be read, a FIFO, and the expression options.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <atomic>
#include <thread>

#include "FixtureTree.h"
#include "platform/QelUnicode.h"
#include "search/QelSearchFileGrep.h"

using namespace qel;

namespace {

struct ContentSearch {
  TQelSearchFileGrep grep;
  std::vector<std::string> found, errors;

  ContentSearch(const FixtureTree& t, const char16_t* expression) {
    grep.SetThreadedSearch(false);
    grep.SetDirs(t.rootText());
    grep.SetAttributes({});
    grep.OnFound = [this](TObject*, PQelFsFileRecord r) { found.push_back(ToUtf8(r->FileName)); };
    grep.OnErrorOpenFile = [this](TObject*, const String& path) { errors.push_back(ToUtf8(path)); };
    grep.SetSearchString(expression);
  }
  std::vector<std::string> Run() {
    grep.Execute();
    std::sort(found.begin(), found.end());
    return found;
  }
};

using Names = std::vector<std::string>;

void Encodings(const FixtureTree& t) {
  t.file("utf8.txt",
         "Die Stra\xC3\x9F"
         "e f\xC3\xBChrt zum Caf\xC3\xA9 am See");
  t.file("cp1252.txt",
         "Die Stra\xDF"
         "e f\xFChrt zum Caf\xE9 am See");
  // UTF-16 with a byte-order mark reads as 8-bit text: letters between NULs.
  t.file("utf16.txt", std::string("\xFF\xFE"
                                  "C\0a\0f\0\xE9\0 \0S\0e\0e\0",
                                  18));
  t.file("empty.txt", "");
  t.file("other.txt", "nothing to see here");
}

}  // namespace

TEST(WalkContent, ExpressionsOverEncodings) {
  FixtureTree t;
  Encodings(t);
  struct Case {
    const char16_t* expression;
    bool matchCase, wholeWords;
    Names found;
  } cases[] = {
      {u"caf\u00E9", false, false, {"cp1252.txt", "utf8.txt"}},
      {u"CAF\u00C9 AND see", false, false, {"cp1252.txt", "utf8.txt"}},
      {u"see", false, false, {"cp1252.txt", "other.txt", "utf8.txt"}},
      {u"ee", false, false, {"cp1252.txt", "other.txt", "utf8.txt"}},
      {u"ee", false, true, {}},
      {u"See", true, false, {"cp1252.txt", "utf8.txt"}},
      {u"stra\u00DFe NEAR see", false, false, {}},  // 26 characters apart: beyond the default bound
      {u"caf\u00E9 NEAR see", false, false, {"cp1252.txt", "utf8.txt"}},
      {u"NOT caf\u00E9", false, false, {"empty.txt", "other.txt", "utf16.txt"}},
      {u"f?hrt OR noth*", false, false, {"cp1252.txt", "other.txt", "utf8.txt"}},
      {u"'to see'", false, false, {"other.txt"}},
  };
  for (const auto& c : cases) {
    ContentSearch s(t, u"");
    s.grep.SearchOptions()->SetMatchCase(c.matchCase);
    s.grep.SearchOptions()->SetWholeWordsOnly(c.wholeWords);
    s.grep.SetSearchString(c.expression);
    EXPECT_EQ(s.Run(), c.found) << ToUtf8(c.expression);
    EXPECT_TRUE(s.errors.empty());
  }
}

TEST(WalkContent, DirectoriesAndFilesThatCannotBeRead) {
  FixtureTree t;
  t.file("a.txt", "word");
  t.dir("word");  // a directory is never a content match
  t.fifo("pipe");
  ContentSearch s(t, u"word");
  s.grep.SetAttributes({fmAnyfile});
  EXPECT_EQ(s.Run(), Names{"a.txt"});
  EXPECT_EQ(s.errors, std::vector<std::string>{t.path("pipe")});  // not opened, so never waited on
}

TEST(WalkContent, UnreadableFileIsReportedAndNotAMatch) {
  FixtureTree t;
  t.file("open.txt", "word");
  t.file("closed.txt", "word", 0);
  chmod(t.root().c_str(), 0755);
  const auto walk = [&] {
    ContentSearch s(t, u"word");
    return s.Run() == Names{"open.txt"} && s.errors == std::vector<std::string>{t.path("closed.txt")};
  };
  EXPECT_TRUE(AsUnprivilegedUser(walk));
}

TEST(WalkContent, InvalidOrBlankExpressions) {
  FixtureTree t;
  t.file("a.txt", "a b");
  // An invalid text leaves the previous expression in force.
  ContentSearch s(t, u"a");
  bool invalid = false;
  s.grep.OnTemplateInvalid = [&](TObject*) { invalid = true; };
  s.grep.SetSearchString(u"a b");
  EXPECT_TRUE(invalid);
  EXPECT_EQ(s.Run(), Names{"a.txt"});
  // Blanks compile to no code: every file reaching the content test fails it.
  ContentSearch blank(t, u"   ");
  EXPECT_EQ(blank.Run(), Names{});
}

TEST(WalkContent, ThreadedSearchWithContent) {
  FixtureTree t;
  for (int i = 0; i < 40; ++i) t.file("f" + std::to_string(i), i % 4 == 0 ? "alpha beta" : "alpha");
  TQelSearchFileGrep grep;
  grep.SetDirs(t.rootText());
  grep.SetSearchString(u"alpha AND beta");
  std::atomic<bool> done{false};
  grep.OnEnd = [&](TObject*) { done = true; };
  grep.Execute();
  while (!done) std::this_thread::yield();
  grep.FileNames()->LockList();
  EXPECT_EQ(grep.FileNames()->Count(), 10);
  grep.FileNames()->UnlockList();
}

// The reason a file could not be read reaches OnFileError, right after the
// path-only OnErrorOpenFile.
TEST(WalkContent, ReadErrorsKeepTheirReason) {
  FixtureTree t;
  t.file("ok.txt", "word");
  t.link("gone", "dangling");
  t.link("loop", "loop");
  t.fifo("pipe");
  ContentSearch s(t, u"word");
  s.grep.SetAttributes({fmAnyfile});
  std::vector<std::string> order;
  std::map<std::string, int> reasons;
  s.grep.OnErrorOpenFile = [&](TObject*, const String& path) { order.push_back("open " + ToUtf8(path)); };
  s.grep.OnFileError = [&](TObject*, const String& path, int error) {
    order.push_back("error " + ToUtf8(path));
    reasons[ToUtf8(path)] = error;
  };
  EXPECT_EQ(s.Run(), Names{"ok.txt"});
  EXPECT_EQ(reasons,
            (std::map<std::string, int>{
                {t.path("dangling"), ENOENT}, {t.path("loop"), ELOOP}, {t.path("pipe"), 0}}));  // 0: not a regular file
  ASSERT_EQ(order.size(), 6u);
  for (std::size_t i = 0; i < order.size(); i += 2)
    EXPECT_EQ(order[i].substr(5), order[i + 1].substr(6)) << "each error right after its OnErrorOpenFile";

  t.file("closed.txt", "word", 0);
  chmod(t.root().c_str(), 0755);
  EXPECT_TRUE(AsUnprivilegedUser([&] {
    ContentSearch u(t, u"word");
    int error = -1;
    u.grep.SetFileMasks(u"closed.txt");
    u.grep.OnFileError = [&](TObject*, const String&, int e) { error = e; };
    u.Run();
    return error == EACCES;
  }));
}
