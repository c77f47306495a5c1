// One search compiles its expression once: the content threads, the index,
// the line printer and the details share the one query; and the
// file-search component compiles at most once per search, on the calling
// thread, whatever the number of files and threads. The hits are counted
// while the files are read for the answer.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>

#include "cli/QelCliOptions.h"
#include "cli/QelIndexCommands.h"
#include "cli/QelOutputBuffer.h"
#include "cli/QelSearchRun.h"
#include "cli/QelStatusLine.h"
#include "refine/QelCompile.h"
#include "refine/QelRefineUnit.h"
#include "search/FixtureTree.h"
#include "search/ProcessReads.h"
#include "search/QelSearchFileGrep.h"

using namespace qel;

namespace {

void SomeFiles(const FixtureTree& t) {
  t.dir("d");
  for (int i = 0; i < 40; ++i)
    t.file("d/" + std::to_string(i) + ".txt", i % 3 ? "the quick fox\nand the lazy dog\n" : "nothing here\n");
}

// Compiles made by one run of the command line.
std::uint64_t CompilesOf(std::vector<std::string> Args) {
  const TCliParseResult parsed = ParseCommandLine(Args);
  EXPECT_EQ(parsed.Error, "");
  TOutputBuffer out(-1);
  TStatusLine err(-1, false);
  const std::uint64_t before = CompileCount();
  const int status = parsed.Options.Mode == TCliMode::Index ? RunIndex(parsed.Options, out, err, false)
                                                            : RunSearch(parsed.Options, out, err, false);
  EXPECT_EQ(status, 0) << Args.back();
  return CompileCount() - before;
}

}  // namespace

TEST(SearchOnce, QelgrepCompilesItsExpressionOnce) {
  FixtureTree t, cache;
  SomeFiles(t);
  const std::string dir = t.path("d");
  for (const char* threads : {"1", "3"}) {
    EXPECT_EQ(CompilesOf({"--threads", threads, "fox AND dog", dir}), 1u);
    EXPECT_EQ(CompilesOf({"--threads", threads, "-n", "-C", "1", "qu?ck OR lazy", dir}), 1u);
    EXPECT_EQ(CompilesOf({"--threads", threads, "--count-matches", "fox NEAR dog", dir}), 1u);
    EXPECT_EQ(CompilesOf({"--threads", threads, "--json", "--details", "f*x", dir}), 1u);
  }
  // With an index that covers the tree, its narrowing reads the same query.
  setenv("XDG_CACHE_HOME", cache.root().c_str(), 1);
  CompilesOf({"--index", dir});
  EXPECT_EQ(CompilesOf({"-n", "fox AND dog", dir}), 1u);
  unsetenv("XDG_CACHE_HOME");
}

TEST(SearchOnce, TheComponentCompilesAtMostOncePerSearch) {
  FixtureTree t;
  SomeFiles(t);
  for (const bool threaded : {false, true}) {
    TQelSearchFileGrep grep;
    grep.SetThreadedSearch(threaded);
    grep.SetContentThreads(4);
    grep.SetDirs(FromUtf8(t.path("d")));
    std::atomic<int> found{0};
    std::atomic<bool> ended{false};
    grep.OnFound = [&](TObject*, PQelFsFileRecord) { ++found; };
    grep.OnEnd = [&](TObject*) { ended = true; };
    const auto search = [&] {
      found = 0;
      ended = false;
      grep.Execute();
      while (!ended) usleep(1000);
      return found.load();
    };
    std::uint64_t before = CompileCount();
    grep.SetSearchString(u"FOX");
    EXPECT_EQ(CompileCount() - before, 1u);
    before = CompileCount();
    EXPECT_EQ(search(), 26);
    EXPECT_EQ(CompileCount() - before, 0u) << "the search takes the query SearchString compiled";
    // Options changed since: the search compiles once more, on this thread.
    grep.SearchOptions()->SetMatchCase(true);
    before = CompileCount();
    EXPECT_EQ(search(), 0);
    EXPECT_EQ(CompileCount() - before, 1u);
    EXPECT_EQ(grep.Refine()->LastQuery()->Options().MatchCase, true);
  }
}

// The content test counts each found file's hits as it reads the file (the
// window's Hits column and --count-matches take them), and gives the
// details --json --details prints: the found files are read once, whichever
// way the expression is searched, on one thread or several.
TEST(SearchOnce, HitsAreCountedWhileTheFilesAreRead) {
  FixtureTree t;
  t.dir("d");
  std::int64_t total = 0;
  const int hay = 20000;  // "hay " a file: 80 KB
  for (int i = 0; i < 8; ++i) {
    std::string text;
    for (int k = 0; k < i; ++k) text += "needle ";
    if (i % 2) text += "pin ";
    for (int k = 0; k < hay; ++k) text += "hay ";
    t.file("d/" + std::to_string(i) + ".txt", text);
    total += std::int64_t(text.size());
  }
  ASSERT_GE(BytesReadByProcess(), 0);
  struct Case {
    const char16_t* expr;
    std::function<std::int64_t(int)> hits;  // of file i; -1: not found
  };
  const std::vector<Case> cases = {
      {u"needle", [](int i) { return i > 0 ? i : -1; }},  // counted without positions
      {u"needle OR pin", [](int i) { return i + i % 2 > 0 ? i + i % 2 : -1; }},
      {u"needle AND hay", [&](int i) { return i > 0 ? i + hay : -1; }},  // positions kept
      {u"need*", [](int i) { return i > 0 ? i : -1; }},                  // the executer's details
      {u"NOT zebra", [](int) { return 0; }},                             // a match without hits
  };
  for (const Case& c : cases) {
    for (const int threads : {1, 3}) {
      SCOPED_TRACE(ToUtf8(c.expr) + " threads " + std::to_string(threads));
      TQelSearchFileGrep grep;
      grep.SetThreadedSearch(false);
      grep.SetContentThreads(threads);
      grep.SetDirs(FromUtf8(t.path("d")));
      grep.SetSearchString(c.expr);
      grep.SetHitReport(TQelHitMode::Count);
      std::map<std::string, std::int64_t> found;
      grep.OnFound = [&](TObject*, PQelFsFileRecord r) { found[ToUtf8(r->FileName)] = r->Hits; };
      const std::int64_t before = BytesReadByProcess();
      grep.Execute();
      const std::int64_t read = BytesReadByProcess() - before;
      std::map<std::string, std::int64_t> expected;
      for (int i = 0; i < 8; ++i)
        if (c.hits(i) >= 0) expected[std::to_string(i) + ".txt"] = c.hits(i);
      EXPECT_EQ(found, expected);
      // Every file once, and a little for the directory: a second read of
      // the found files would add at least half of it again.
      EXPECT_LT(read, total + total / 4) << "read " << read << " of " << total;

      const TCliParseResult parsed = ParseCommandLine(
          {"--no-index", "--threads", std::to_string(threads), "--json", "--details", ToUtf8(c.expr), t.path("d")});
      ASSERT_EQ(parsed.Error, "");
      const std::string printed = t.path("details.json");
      std::int64_t detailsRead = 0;
      const int fd = ::open(printed.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      ASSERT_GE(fd, 0);
      {
        TOutputBuffer out(fd);
        TStatusLine err(-1, false);
        const std::int64_t start = BytesReadByProcess();
        EXPECT_EQ(RunSearch(parsed.Options, out, err, false), 0);
        detailsRead = BytesReadByProcess() - start;
      }
      ::close(fd);
      EXPECT_LT(detailsRead, total + total / 4) << "--details read " << detailsRead << " of " << total;
      std::ifstream json(printed);
      std::size_t records = 0;
      for (std::string line; std::getline(json, line); ++records)
        EXPECT_NE(line.find("\"detail\":[{\"word\""), std::string::npos) << line.substr(0, 200);
      EXPECT_EQ(records, expected.size());
    }
  }
}
