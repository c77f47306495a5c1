// One search compiles its expression once: the content threads, the index,
// the line printer and the details share the one query; and the
// file-search component compiles at most once per search, on the calling
// thread, whatever the number of files and threads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "cli/QelCliOptions.h"
#include "cli/QelIndexCommands.h"
#include "cli/QelOutputBuffer.h"
#include "cli/QelSearchRun.h"
#include "cli/QelStatusLine.h"
#include "refine/QelCompile.h"
#include "refine/QelRefineUnit.h"
#include "search/FixtureTree.h"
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
