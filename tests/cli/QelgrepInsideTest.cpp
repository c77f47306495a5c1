// qelgrep -z and --documents end to end: what is listed, how -n and
// --count-matches name members and pages, what --json --details adds, the
// problems on standard error, and that without the options nothing changes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "QelgrepProcess.h"
#include "source/QelInsideModule.h"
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
  // A trailing * marks the word it found in a member as in a file.
  const QelgrepResult w = InFixtures({"-z", "-n", "--no-heading", "--color", "always", "-m", "a.txt.gz", "po*"});
  EXPECT_EQ(w.out, "\x1b[35m./a.txt.gz\x1b[0m:\x1b[32m3\x1b[0m:the \x1b[1;31mpool\x1b[0m is open\n");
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

// The libraries that read inside are mapped only once a search meets a
// container (the loader's own account of the files it opens).
TEST(QelgrepInside, TheLibrariesAreLoadedForTheFirstContainerOnly) {
  struct Case {
    std::vector<std::string> args;
    bool loads;
  };
  const Case cases[] = {
      {{"--version"}, false},
      {{"-m", "tree.tar.gz;report.pdf;a.txt", "omega"}, false},  // off: a container is bytes
      {{"-z", "--documents", "alpha", "plain"}, false},          // on, no container met
      {{"-z", "-m", "tree.tar.gz", "omega"}, true},
      {{"--documents", "-m", "report.pdf", "gamma"}, true},
  };
  ASSERT_EQ(setenv("LD_DEBUG", "files", 1), 0);
  for (const Case& c : cases) {
    const QelgrepResult r = InFixtures(c.args);
    const std::string what = ::testing::PrintToString(c.args);
    EXPECT_NE(r.err.find("file="), std::string::npos) << what << ": the loader said nothing";
    // The module brings all of its libraries (it is loaded with RTLD_NOW).
    for (const char* lib : {"/qel-inside", "file=libarchive", "file=libpoppler"}) {
      EXPECT_EQ(r.err.find(lib) != std::string::npos, c.loads) << what << ": " << lib;
    }
    if (c.loads) {
      EXPECT_EQ(r.status, 0) << what;
    }
  }
  unsetenv("LD_DEBUG");
}

// A program whose module is missing or broken reports each container it
// meets as a file it could not read, with the loader's reason, and goes on.
TEST(QelgrepInside, AModuleThatCannotBeLoadedIsEachContainersProblem) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(::testing::TempDir()) / "qel-no-module";
  fs::remove_all(root);
  fs::create_directories(root / "bin");
  fs::create_directories(root / "tree");
  // Outside the build tree, the copy looks beside itself in the installed layout.
  const fs::path program = root / "bin" / "qelgrep";
  fs::copy_file(QELGREP_PATH, program);
  fs::copy_file(fs::path(FixtureDir()) / "tree.tar.gz", root / "tree" / "tree.tar.gz");
  std::ofstream(root / "tree" / "plain.txt") << "omega\n";
  const std::vector<std::string> tried = qel::TQelInsideModule::Candidates(program.string());
  ASSERT_FALSE(tried.empty());
  const fs::path beside = tried.front();

  struct Case {
    const char* name;
    std::string content;  // empty: no file
    const char* reason;
  };
  const Case cases[] = {
      {"missing", "", "cannot open shared object file"},
      {"not a module", std::string(4096, 'x'), "invalid ELF header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root / "lib");
    if (!c.content.empty()) {
      fs::create_directories(beside.parent_path());
      std::ofstream(beside) << c.content;
    } else if (std::any_of(tried.begin(), tried.end(), [](const std::string& f) { return fs::exists(f); })) {
      GTEST_SKIP() << "a module is installed on this machine";
    }
    const QelgrepResult r =
        RunProgram(program.string(), QelgrepRun{{"-z", "omega", "."}, (root / "tree").string(), {}, {}});
    EXPECT_EQ(r.status, 0) << r.err;  // the plain file was found: the problem changes nothing else
    EXPECT_EQ(r.out, "./plain.txt\n");
    EXPECT_NE(r.err.find("qelgrep: cannot read ./tree.tar.gz: cannot read inside: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    // Without -z nothing is loaded, so nothing is missed.
    const QelgrepResult off =
        RunProgram(program.string(), QelgrepRun{{"omega", "."}, (root / "tree").string(), {}, {}});
    EXPECT_EQ(off.status, 0);
    EXPECT_TRUE(off.err.empty()) << off.err;
  }
  fs::remove_all(root);
}

}  // namespace
