// qelgrep --index, --index-status and searches over indexed trees: the same
// output as without the index while reading fewer files, a damaged database
// reported and searched around, then built anew.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <regex>

#include "QelgrepProcess.h"
#include "search/FixtureTree.h"

namespace {

class QelgrepIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's own cache, so no index of the user's is read or written.
    setenv("XDG_CACHE_HOME", cache.root().c_str(), 1);
    t.file("a.txt", "quixotic zephyr");
    t.dir("sub");
    t.file("sub/b.txt", "zephyr only");
    t.file("sub/c.txt", "nothing");
    t.file("sub/\xFF.txt", "Quixotic");
  }
  void TearDown() override { unsetenv("XDG_CACHE_HOME"); }
  // "N files of M searched": M, the files read.
  static int Searched(const std::string& err) {
    std::smatch m;
    return std::regex_search(err, m, std::regex("of (\\d+) searched")) ? std::stoi(m[1]) : -1;
  }
  std::string db() const { return cache.path("qel/index.sqlite"); }
  FixtureTree cache, t;
};

}  // namespace

TEST_F(QelgrepIndex, BuildStatusAndSearch) {
  EXPECT_EQ(RunQelgrep({"--index-status"}).status, 2);  // no index yet

  QelgrepResult r = RunQelgrep({"--index", t.root()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("4 files, 4 read"), std::string::npos) << r.out;
  r = RunQelgrep({"--index-status"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(t.root() + ": 4 files, updated"), std::string::npos) << r.out;

  // The files read with the index: those that hold the words' trigrams; a
  // two-letter word rules nothing out.
  const std::pair<const char*, int> cases[] = {
      {"quixotic", 2}, {"zephyr AND NOT quixotic", 2}, {"nothing OR quix*", 3}, {"zz", 4}};
  for (const auto& [e, read] : cases) {
    const QelgrepResult with = RunQelgrep({"--stats", e, t.root()});
    const QelgrepResult without = RunQelgrep({"--stats", "--no-index", e, t.root()});
    EXPECT_EQ(with.out, without.out) << e;
    EXPECT_EQ(with.status, without.status) << e;
    EXPECT_EQ(Searched(without.err), 4) << e;
    EXPECT_EQ(Searched(with.err), read) << e << with.err;
  }
  // A start directory below an indexed tree is covered too; a changed file
  // is read again.
  t.file("sub/c.txt", "quixotic now");
  r = RunQelgrep({"--stats", "quixotic", t.path("sub")});
  EXPECT_EQ(SplitRecords(r.out), (std::vector<std::string>{t.path("sub/\xFF.txt"), t.path("sub/c.txt")}));
  EXPECT_EQ(Searched(r.err), 2);

  // An update reads the changed file only.
  r = RunQelgrep({"--index", t.root()});
  EXPECT_NE(r.out.find("4 files, 1 read"), std::string::npos) << r.out;
}

TEST_F(QelgrepIndex, DamagedDatabase) {
  ASSERT_EQ(RunQelgrep({"--index", t.root()}).status, 0);
  {
    std::FILE* f = std::fopen(db().c_str(), "wb");
    std::fputs("this is no database at all, only text that fills a page", f);
    std::fclose(f);
  }
  QelgrepResult r = RunQelgrep({"quixotic", t.root()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, RunQelgrep({"--no-index", "quixotic", t.root()}).out);
  EXPECT_NE(r.err.find("searching without the index"), std::string::npos) << r.err;
  EXPECT_EQ(RunQelgrep({"--index-status"}).status, 2);

  r = RunQelgrep({"--index", t.root()});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("building the index anew"), std::string::npos) << r.err;
  r = RunQelgrep({"--stats", "quixotic", t.root()});
  EXPECT_EQ(r.err.find("without the index"), std::string::npos) << r.err;
  EXPECT_EQ(Searched(r.err), 2);
}
