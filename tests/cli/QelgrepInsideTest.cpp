// qelgrep -z and --documents end to end: what is listed, how -n and
// --count-matches name members and pages, what --json --details adds, the
// problems on standard error, and that without the options nothing changes.
#include <gtest/gtest.h>

#include <algorithm>

#include "QelgrepProcess.h"
#include "source/SourceFixtures.h"

namespace {

using qel::test::FixtureDir;

std::vector<std::string> Sorted(const std::string& text) {
  std::vector<std::string> lines = SplitRecords(text);
  lines.erase(std::remove(lines.begin(), lines.end(), std::string()), lines.end());
  std::sort(lines.begin(), lines.end());
  return lines;
}

QelgrepResult InFixtures(std::vector<std::string> args) {
  QelgrepRun run{std::move(args), FixtureDir(), {}, {}};
  return RunQelgrep(run);
}

TEST(QelgrepInside, LinesNameTheMemberAndThePage) {
  const QelgrepResult r = InFixtures({"-z", "--documents", "-n", "--no-heading", "--color", "never", "-m",
                                      "nested.zip;tree.tar.gz;a.txt.gz;report.pdf", "\"pool is\""});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Sorted(r.out), (std::vector<std::string>{
                               "./a.txt.gz:3:the pool is open",
                               "./nested.zip//a.txt.gz:3:the pool is open",
                               "./nested.zip//inner/tree.tar.gz//a.txt:3:the pool is open",
                               "./report.pdf//page 2:the pool is open",
                               "./tree.tar.gz//a.txt:3:the pool is open",
                           }));
  // Each member decides on its own: alpha AND pool_size holds in pool.cpp only.
  const QelgrepResult c =
      InFixtures({"-z", "--count-matches", "--color", "never", "-m", "tree.zip", "alpha AND pool_size"});
  EXPECT_EQ(c.out, "./tree.zip//src/pool.cpp:2\n");
  // A list of files names the container once.
  const QelgrepResult l = InFixtures({"-z", "-m", "tree.zip;tree.7z", "alpha"});
  EXPECT_EQ(Sorted(l.out), (std::vector<std::string>{"./tree.7z", "./tree.zip"}));
}

TEST(QelgrepInside, JsonDetailsNameWhereTheyAre) {
  const QelgrepResult r = InFixtures({"--documents", "--json", "--details", "-m", "report.pdf", "gamma"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"place\":\"page 3\""), std::string::npos) << r.out;
  const QelgrepResult z = InFixtures({"-z", "--json", "--details", "-m", "tree.tar.gz", "omega"});
  EXPECT_NE(z.out.find("\"inside\":\"dir/deep/e.txt\""), std::string::npos) << z.out;
}

TEST(QelgrepInside, ProblemsAreReportedAndOffChangesNothing) {
  const QelgrepResult r = InFixtures({"-z", "--documents", "-m", "bomb.gz;secret.pdf;cut.tar.gz", "alpha", "bad"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("bad/bomb.gz: too large to read inside"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("bad/secret.pdf: encrypted"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("bad/cut.tar.gz: damaged"), std::string::npos) << r.err;
  // Off: raw bytes, as always (the stored zip and the tar hold the text as it is).
  const QelgrepResult off = InFixtures({"-m", "tree.stored.zip;tree.tar;tree.tar.gz", "pool"});
  EXPECT_EQ(Sorted(off.out), (std::vector<std::string>{"./tree.stored.zip", "./tree.tar"}));
  EXPECT_TRUE(off.err.empty()) << off.err;
}

}  // namespace
