// qelgrep --index, --index-status and searches over indexed trees: the same
// output as without the index while reading fewer files, a damaged database
// reported and searched around, then built anew.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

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
    WaitPastTimestamps();
  }
  // Files written just before they are indexed are kept as unknown (their
  // timestamps could not show a change made right after the read).
  static void WaitPastTimestamps() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }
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
  WaitPastTimestamps();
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

// A bit flipped in a posting segment: the search reads the files the list
// could have ruled out and says so, --index-status reports it, and the next
// --index builds the index anew.
TEST_F(QelgrepIndex, ADamagedSegment) {
  ASSERT_EQ(RunQelgrep({"--index", t.root()}).status, 0);
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(db().c_str(), &raw), SQLITE_OK);
  // Every segment's first id one higher (its seal left as it was): a list
  // that would still decode, without its first file.
  std::vector<std::pair<std::pair<sqlite3_int64, sqlite3_int64>, std::string>> segments;
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(raw, "SELECT trigram, first, ids FROM postings", -1, &s, nullptr);
  while (sqlite3_step(s) == SQLITE_ROW)
    segments.push_back(
        {{sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1)},
         std::string(static_cast<const char*>(sqlite3_column_blob(s, 2)), std::size_t(sqlite3_column_bytes(s, 2)))});
  sqlite3_finalize(s);
  ASSERT_FALSE(segments.empty());
  for (auto& [key, blob] : segments) {
    blob[0] = char(blob[0] + 1);
    sqlite3_prepare_v2(raw, "UPDATE postings SET ids = ? WHERE trigram = ? AND first = ?", -1, &s, nullptr);
    sqlite3_bind_blob(s, 1, blob.data(), int(blob.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 2, key.first);
    sqlite3_bind_int64(s, 3, key.second);
    ASSERT_EQ(sqlite3_step(s), SQLITE_DONE);
    sqlite3_finalize(s);
  }
  sqlite3_close(raw);

  QelgrepResult r = RunQelgrep({"--stats", "quixotic", t.root()});
  EXPECT_EQ(r.out, RunQelgrep({"--no-index", "quixotic", t.root()}).out);
  EXPECT_NE(r.err.find("damaged records"), std::string::npos) << r.err;
  r = RunQelgrep({"--index-status"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("posting segments fail their seal"), std::string::npos) << r.err;

  r = RunQelgrep({"--index", t.root()});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("building the index anew"), std::string::npos) << r.err;
  EXPECT_EQ(RunQelgrep({"--index-status"}).status, 0);
  r = RunQelgrep({"--stats", "quixotic", t.root()});
  EXPECT_EQ(r.err.find("damaged"), std::string::npos) << r.err;
  EXPECT_EQ(Searched(r.err), 2);
}

// Builds at once on a fresh cache: each makes the database or waits for
// the one making it, none takes another's lock for damage, every tree is
// indexed.
TEST_F(QelgrepIndex, BuildsAtOnceOnAFreshCache) {
  FixtureTree others[3];
  for (FixtureTree& o : others) o.file("x.txt", "zephyr");
  WaitPastTimestamps();
  for (int round = 0; round < 8; ++round) {
    FixtureTree fresh;
    setenv("XDG_CACHE_HOME", fresh.root().c_str(), 1);
    QelgrepResult r[4];
    std::vector<std::thread> runs;
    for (int i = 0; i < 3; ++i) runs.emplace_back([&, i] { r[i] = RunQelgrep({"--index", others[i].root()}); });
    r[3] = RunQelgrep({"--index", t.root()});
    for (std::thread& run : runs) run.join();
    for (const QelgrepResult& one : r) {
      EXPECT_EQ(one.status, 0) << one.err;
      EXPECT_EQ(one.err, "");
    }
    const QelgrepResult status = RunQelgrep({"--index-status"});
    EXPECT_NE(status.out.find(t.root() + ": 4 files"), std::string::npos) << round << status.out;
    for (FixtureTree& o : others)
      EXPECT_NE(status.out.find(o.root() + ": 1 files"), std::string::npos) << round << status.out;
    if (HasFailure()) break;
  }
}

// An index the user cannot write is reported and kept as it is; the
// message names what failed, not the statements.
TEST_F(QelgrepIndex, AReadOnlyIndexIsLeftAlone) {
  ASSERT_EQ(RunQelgrep({"--index", t.root()}).status, 0);
  struct stat before;
  ASSERT_EQ(stat(db().c_str(), &before), 0);
  // The user "nobody" owns the cache but may only read the database.
  for (const std::string& p : {cache.root(), cache.path("qel"), db()}) ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
  chmod(db().c_str(), 0444);
  chmod(t.root().c_str(), 0755);
  chmod(t.path("sub").c_str(), 0755);
  std::string err;
  const bool refused = AsUnprivilegedUser([&] {
    const QelgrepResult r = RunQelgrep({"--index", t.root()});
    std::fprintf(stderr, "%d %s", r.status, r.err.c_str());
    return r.status == 2 && r.err.find("anew") == std::string::npos && r.err.find("CREATE") == std::string::npos &&
           r.err.find("read") != std::string::npos;
  });
  EXPECT_TRUE(refused);
  struct stat after;
  ASSERT_EQ(stat(db().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  for (const std::string& p : {cache.root(), cache.path("qel"), db()}) ASSERT_EQ(chown(p.c_str(), 0, 0), 0);
  const QelgrepResult status = RunQelgrep({"--index-status"});
  EXPECT_NE(status.out.find(t.root() + ": 4 files"), std::string::npos) << status.out << status.err;
}

// Without a cache or home directory the index goes to a directory of the
// user's own under TMPDIR, and one another user could have made or may
// write is refused.
TEST_F(QelgrepIndex, WithoutAHomeADirectoryOfTheUsersOwn) {
  const char* home = getenv("HOME");
  const std::string savedHome = home ? home : "";
  FixtureTree tmp, hostile;
  unsetenv("XDG_CACHE_HOME");
  unsetenv("HOME");
  setenv("TMPDIR", tmp.root().c_str(), 1);
  const std::string own = tmp.path("qel-" + std::to_string(geteuid()));
  QelgrepResult r = RunQelgrep({"--index", t.root()});
  EXPECT_EQ(r.status, 0) << r.err;
  struct stat st;
  ASSERT_EQ(stat((own + "/index.sqlite").c_str(), &st), 0);
  ASSERT_EQ(stat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  setenv("TMPDIR", hostile.root().c_str(), 1);
  const std::string made = hostile.path("qel-" + std::to_string(geteuid()));
  ASSERT_EQ(mkdir(made.c_str(), 0777), 0);
  chmod(made.c_str(), 0777);
  r = RunQelgrep({"--index", t.root()});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find(made), std::string::npos) << r.err;
  EXPECT_NE(stat((made + "/index.sqlite").c_str(), &st), 0);
  // A search does not read an index from there either.
  r = RunQelgrep({"quixotic", t.root()});
  EXPECT_EQ(r.status, 0);
  unsetenv("TMPDIR");
  if (home) setenv("HOME", savedHome.c_str(), 1);
}

// A root whose name holds terminal controls is shown escaped on a terminal.
TEST_F(QelgrepIndex, ControlCharactersInRootsOnATerminal) {
  const std::string name = "r\x1b]0;owned\x07\x1b[2J";
  t.dir(name);
  t.file(name + "/a.txt", "quixotic");
  WaitPastTimestamps();
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave = ptsname(master);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--index", t.path(name)}, std::vector<std::string>{"--index-status"}}) {
    const QelgrepResult r = RunQelgrep(QelgrepRun{args, {}, nullptr, slave});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string shown;
    char buf[4096];
    while (shown.find("r?]0;owned??[2J") == std::string::npos) {
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      shown.append(buf, std::size_t(n));
    }
    EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
    EXPECT_NE(shown.find("r?]0;owned??[2J"), std::string::npos) << shown;
  }
  close(master);
}

// With a runtime directory, --index starts the index service, which then
// serves the searches of the tree: the same output, the change made just
// before seen, --stats and --index-status telling it; --serve-stop ends it
// and searches walk again, saying why.
TEST_F(QelgrepIndex, TheServiceServesSearches) {
  FixtureTree runtime;
  setenv("XDG_RUNTIME_DIR", runtime.root().c_str(), 1);
  struct Stop {
    ~Stop() {
      RunQelgrep({"--serve-stop"});
      unsetenv("XDG_RUNTIME_DIR");
    }
  } stop;
  QelgrepResult r = RunQelgrep({"--index", t.root()});
  ASSERT_EQ(r.status, 0) << r.err;
  r = RunQelgrep({"--index-status"});
  EXPECT_NE(r.out.find("index service: running"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(t.root() + ": 4 files, updated"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("; watched: 4 files"), std::string::npos) << r.out;

  t.file("sub/new.txt", "quixotic too");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"quixotic"}, {"-n", "zephyr AND NOT quix*"}, {"--files", "-m", "*.txt"}}) {
    std::vector<std::string> with = args, without = args;
    with.insert(with.begin(), "--stats");
    with.push_back(t.root());
    without.insert(without.begin(), "--no-index");
    without.push_back(t.root());
    const QelgrepResult served = RunQelgrep(with), walked = RunQelgrep(without);
    EXPECT_EQ(served.out, walked.out) << args[0];
    EXPECT_NE(served.err.find("; served by the index service"), std::string::npos) << served.err;
  }
  EXPECT_EQ(RunQelgrep({"--serve-stop"}).status, 0);
  r = RunQelgrep({"--stats", "quixotic", t.root()});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("walked: the index service does not run"), std::string::npos) << r.err;
  EXPECT_EQ(RunQelgrep({"--serve-stop"}).status, 1);
}
