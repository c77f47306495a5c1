// Searches with the index against searches without it: the same events in
// the same order, for random expressions of every operator over a generated
// tree, before and after the tree changes behind the index's back, after a
// build killed half-way, with names that are not UTF-8, and inside archives
// and documents for every pairing of the options a tree was indexed with
// and the options a search reads with.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>

#include "IndexFixtures.h"
#include "RandomCases.h"
#include "SourceFixtures.h"
#include "index/QelIndexBuilder.h"
#include "index/QelIndexDb.h"
#include "index/QelIndexNarrowing.h"
#include "platform/QelUnicode.h"
#include "refine/QelRefineUnit.h"
#include "search/QelSearchFileGrep.h"

using namespace qel;
using qel::test::DbPath;
using qel::test::IndexRandomContent;
using qel::test::IndexRandomExpression;
using qel::test::WaitPastTimestamps;

namespace {

// Counts the files the index rules out, so a comparison that never narrows
// does not pass for one that does.
class TCounting : public TQelContentFilter {
 public:
  explicit TCounting(std::shared_ptr<const TQelContentFilter> Inner) : FInner(std::move(Inner)) {}
  bool MayMatch(int DirFd, const char* Name) const override {
    const bool may = FInner->MayMatch(DirFd, Name);
    if (!may) ++Skipped;
    return may;
  }
  mutable std::atomic<int> Skipped{0};

 private:
  std::shared_ptr<const TQelContentFilter> FInner;
};

struct Case {
  std::string expression;
  bool matchCase;
};

// Every event of a search, in order, as text.
std::vector<std::string> Search(const FixtureTree& t, const Case& c, TQelIndexDb* Db, int* Skipped = nullptr,
                                const TQelSourceOptions& Sources = {}) {
  TQelSearchFileGrep grep;
  grep.SetSearchArchives(Sources.Archives);
  grep.SetSearchDocuments(Sources.Documents);
  std::vector<std::string> log;
  grep.SetThreadedSearch(false);
  grep.SetDirs(t.rootText());
  grep.SetAttributes({});
  grep.SearchOptions()->SetMatchCase(c.matchCase);
  grep.OnDirChange = [&](TObject*, const String& p) { log.push_back("dir " + ToUtf8(p)); };
  grep.OnFileChange = [&](TObject*, const String& p) { log.push_back("file " + ToUtf8(p)); };
  grep.OnFound = [&](TObject*, PQelFsFileRecord r) { log.push_back("found " + ToUtf8(r->FileName)); };
  grep.OnErrorOpenFile = [&](TObject*, const String& p) { log.push_back("error " + ToUtf8(p)); };
  grep.OnFileError = [&](TObject*, const String& p, int e) { log.push_back("errno " + ToUtf8(p) + std::to_string(e)); };
  const String expr = FromUtf8(c.expression);
  grep.SetSearchString(expr);
  std::shared_ptr<TCounting> counting;
  if (Db) {
    TQelRefine& refine = *grep.Refine();
    if (refine.ParseTemplate(expr)) {
      auto filter = MakeIndexFilter(*Db, {t.root()}, refine.Code(), refine.ContentOptions(), Sources);
      if (filter) {
        counting = std::make_shared<TCounting>(filter);
        grep.SetContentFilter(counting);
      }
    }
  }
  grep.Execute();
  if (Skipped && counting) *Skipped += counting->Skipped;
  return log;
}

void MakeTree(const FixtureTree& t, std::mt19937& rng, int Files) {
  t.dir("d1/d2");
  t.dir("d3");
  static const char* const dirs[] = {"", "d1/", "d1/d2/", "d3/"};
  for (int i = 0; i < Files; ++i)
    t.file(std::string(dirs[rng() % 4]) + "f" + std::to_string(i) + ".txt", IndexRandomContent(rng));
  t.file("empty.txt", "");
  t.fifo("pipe");
  WaitPastTimestamps();
}

void CompareRandom(const FixtureTree& tree, TQelIndexDb& db, std::mt19937& rng, int Rounds, int& Skipped) {
  for (int round = 0; round < Rounds; ++round) {
    const Case c{IndexRandomExpression(rng, 3), rng() % 2 == 0};
    SCOPED_TRACE(c.expression + (c.matchCase ? " (case)" : ""));
    ASSERT_EQ(Search(tree, c, &db, &Skipped), Search(tree, c, nullptr));
  }
}

}  // namespace

TEST(IndexSearch, SameEventsWithAndWithoutTheIndex) {
  FixtureTree tree, store;
  std::mt19937 rng(20261213);
  MakeTree(tree, rng, 80);
  TQelIndexDb db(DbPath(store), true);
  TQelIndexBuilder builder(db);
  builder.SetBatchBytes(600);  // many batches: lists in many segments
  ASSERT_TRUE(builder.Update(tree.root()));
  EXPECT_EQ(builder.Progress().FilesRead, 81);
  EXPECT_EQ(db.Check(), "");

  int skipped = 0;
  CompareRandom(tree, db, rng, 300, skipped);
  EXPECT_GT(skipped, 2000);  // the index ruled out files, often

  // Changed, added, removed and renamed without an update; one change keeps
  // the size and the modification time.
  for (int i = 0; i < 80; i += 7) {
    for (const char* dir : {"", "d1/", "d1/d2/", "d3/"}) {
      const std::string rel = std::string(dir) + "f" + std::to_string(i) + ".txt";
      if (::access(tree.path(rel).c_str(), F_OK) != 0) continue;
      switch (i % 4) {
        case 0: tree.file(rel, "abc cab ABC bca caf\xC3\xA9 \xC3\xA9ta"); break;
        case 1: ::unlink(tree.path(rel).c_str()); break;
        case 2: ::rename(tree.path(rel).c_str(), tree.path(rel + ".moved").c_str()); break;
        case 3: {
          struct stat st;
          ::stat(tree.path(rel).c_str(), &st);
          std::string same(std::size_t(st.st_size), 'c');
          if (same.size() >= 3) same.replace(0, 3, "abc");
          tree.file(rel, same);
          const struct timespec times[2] = {st.st_atim, st.st_mtim};
          ::utimensat(AT_FDCWD, tree.path(rel).c_str(), times, 0);
          break;
        }
      }
    }
  }
  tree.file("d3/new.txt",
            "bca abcab \xE2\x82\xAC"
            "ab");
  CompareRandom(tree, db, rng, 150, skipped);

  // The update reads only what changed.
  ASSERT_TRUE(builder.Update(tree.root()));
  EXPECT_LT(builder.Progress().FilesRead, 30);
  EXPECT_GT(builder.Progress().FilesRemoved, 0);
  CompareRandom(tree, db, rng, 150, skipped);
}

TEST(IndexSearch, KilledBuildLeavesAConsistentIndex) {
  FixtureTree tree, store;
  std::mt19937 rng(17);
  MakeTree(tree, rng, 300);
  // The child dies by SIGKILL in the middle of its build, batches committed
  // before it and others being read: the walk and the readers ask whether
  // to stop before every entry and after every file (the readers wait for
  // the writer when they are two batches ahead).
  class TKill : public TQelWalkControl {
   public:
    bool Cancelled() override {
      if (++FAsked == 450) ::raise(SIGKILL);
      return false;
    }
    std::atomic<int> FAsked{0};
  };
  const pid_t child = ::fork();
  if (child == 0) {
    TQelIndexDb db(DbPath(store), true);
    TQelIndexBuilder builder(db);
    builder.SetBatchBytes(300);
    TKill kill;
    builder.SetControl(&kill);
    builder.Update(tree.root());
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  TQelIndexDb db(DbPath(store), false);
  EXPECT_EQ(db.Check(), "");
  const std::int64_t some = db.FileCount();
  EXPECT_GT(some, 0);
  EXPECT_LT(some, 300);
  int skipped = 0;
  CompareRandom(tree, db, rng, 60, skipped);

  TQelIndexBuilder builder(db);
  ASSERT_TRUE(builder.Update(tree.root()));
  EXPECT_EQ(builder.Progress().FilesRead + some, 301);  // what was committed is not read again
  EXPECT_EQ(db.Check(), "");
  CompareRandom(tree, db, rng, 60, skipped);
  EXPECT_GT(skipped, 0);
}

TEST(IndexSearch, TwoProcessesUpdatingAtOnce) {
  FixtureTree tree, store;
  std::mt19937 rng(5);
  MakeTree(tree, rng, 200);
  { TQelIndexDb create(DbPath(store), true); }
  pid_t children[2];
  for (pid_t& child : children) {
    child = ::fork();
    if (child == 0) {
      try {
        TQelIndexDb db(DbPath(store), false);
        TQelIndexBuilder builder(db);
        builder.SetBatchBytes(200);
        ::_exit(builder.Update(tree.root()) ? 0 : 1);
      } catch (...) {
        ::_exit(2);
      }
    }
  }
  for (const pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  TQelIndexDb db(DbPath(store), false);
  EXPECT_EQ(db.Check(), "");
  EXPECT_EQ(db.FileCount(), 201);  // each path once
  int skipped = 0;
  CompareRandom(tree, db, rng, 60, skipped);
  EXPECT_GT(skipped, 0);
}

// A search opens the database while a build holds the write lock: it reads
// the last committed state at once instead of waiting for the batch.
TEST(IndexSearch, ReadersDoNotWaitForAWriter) {
  FixtureTree tree, store;
  tree.file("a.txt", "abc");
  WaitPastTimestamps();
  TQelIndexDb writer(DbPath(store), true);
  TQelIndexBuilder(writer).Update(tree.root());
  writer.Begin();
  writer.RemoveFile(tree.path("a.txt"));
  const auto start = std::chrono::steady_clock::now();
  TQelIndexDb reader(DbPath(store), false);
  EXPECT_EQ(reader.FileCount(), 1);
  std::vector<TQelFileId> ids;
  reader.Postings(MakeTrigram('a', 'b', 'c'), ids);
  EXPECT_EQ(ids.size(), 1u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  writer.Rollback();
}

TEST(IndexSearch, NamesThatAreNotUtf8) {
  FixtureTree tree, store;
  tree.dir("d\xFF");
  tree.file("d\xFF/caf\xE9.txt", "abc cab");
  tree.file("\xC3(.txt", "bca");
  WaitPastTimestamps();
  TQelIndexDb db(DbPath(store), true);
  TQelIndexBuilder builder(db);
  ASSERT_TRUE(builder.Update(tree.root()));
  std::vector<std::string> paths;
  for (const TQelIndexedFile& f : db.Files(tree.root())) paths.push_back(f.Path);
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{tree.path("d\xFF/caf\xE9.txt"), tree.path("\xC3(.txt")}));
  const std::pair<const char*, int> cases[] = {{"abc", 1}, {"bca", 1}, {"cab OR bca", 0}, {"zzz", 2}};
  for (const auto& [e, ruledOut] : cases) {
    int skipped = 0;
    const auto with = Search(tree, {e, false}, &db, &skipped);
    EXPECT_EQ(with, Search(tree, {e, false}, nullptr)) << e;
    EXPECT_EQ(skipped, ruledOut) << e;
  }
}

// The index keeps the text's case: a search with case rules out the files
// holding the word in another case only, and one without case finds every
// unit that upper-cases to the word's, such as the micro sign (a stray byte
// 0xB5 read as Windows-1252) for a Greek mu.
TEST(IndexSearch, CaseKeptInTheIndex) {
  FixtureTree tree, store;
  tree.file("upper.c", "#define PM_RESUME 1");
  tree.file("lower.c", "int pm_resume(void);");
  tree.file("mixed.c", "Pm_Resume here");
  tree.file("micro.txt", "\xB5" "ab stray");
  tree.file("mu.txt", "\xCE\xBC" "ab small");
  tree.file("capital-mu.txt", "\xCE\x9C" "AB capital");
  WaitPastTimestamps();
  TQelIndexDb db(DbPath(store), true);
  TQelIndexBuilder builder(db);
  ASSERT_TRUE(builder.Update(tree.root()));
  const std::tuple<const char*, bool, int> cases[] = {
      {"PM_RESUME", true, 5},  {"pm_resume", true, 5},   {"Pm_Resume", true, 5},    {"pM_rEsUmE", true, 6},
      {"PM_RESUME", false, 3}, {"pm_resume", false, 3},  {"pm_res*", false, 3},     {"\xCE\xBC" "ab", false, 3},
      {"\xCE\x9C" "AB", true, 5}, {"\xC2\xB5" "AB", false, 3}, {"*esume", true, 4}};
  for (const auto& [e, matchCase, ruledOut] : cases) {
    int skipped = 0;
    const auto with = Search(tree, {e, matchCase}, &db, &skipped);
    EXPECT_EQ(with, Search(tree, {e, matchCase}, nullptr)) << e << (matchCase ? " (case)" : "");
    EXPECT_EQ(skipped, ruledOut) << e << (matchCase ? " (case)" : "");
  }
}

TEST(IndexSearch, DamagedDatabaseIsReported) {
  FixtureTree store;
  store.file("index.sqlite", std::string(4096, 'x'));
  EXPECT_THROW(TQelIndexDb(DbPath(store), false), EQelIndexError);
  EXPECT_THROW(TQelIndexDb(store.path("none.sqlite"), false), EQelIndexError);
}

namespace {

TQelSourceOptions Inside(bool Archives, bool Documents) {
  TQelSourceOptions o;
  o.Archives = Archives;
  o.Documents = Documents;
  return o;
}

const TQelSourceOptions kInside[] = {Inside(false, false), Inside(true, false), Inside(false, true),
                                     Inside(true, true)};

std::string InsideName(const TQelSourceOptions& O) {
  return std::string(O.Archives ? "-z" : "") + (O.Documents ? " --documents" : "");
}

}  // namespace

// Every container type, nested ones, documents and bad files (a bomb, an
// encrypted member, a cut archive), beside plain texts; indexed with each
// set of inside options and searched with each. A search reading inside with
// options the tree was not indexed with walks; one with fewer reads the
// containers the index holds the text of, and the names a zip keeps in its
// bytes ("utf8.txt") are still found in its bytes.
TEST(IndexSearch, InsideArchivesAndDocumentsSameEventsWithAndWithoutTheIndex) {
  FixtureTree tree;
  const std::string copy = "cp -a '" + test::FixtureDir() + "' '" + tree.path("fx") + "'";
  ASSERT_EQ(std::system(copy.c_str()), 0);
  tree.file("plain.txt", "alpha omega\nAnnual\n");
  tree.file("names.txt", "utf8.txt src/pool.cpp\n");
  WaitPastTimestamps();
  const std::vector<std::string> expressions = {
      "alpha",  "pool AND alpha", "NOT alpha",       "'pool is'", "epsilon -omega",       "po?l*",    "utf8.txt",
      "Annual", "zipped",         "alpha AND omega", "hidden",    "caf\xC3\xA9 AND zeta", "xylophone"};
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> walked;
  for (const TQelSourceOptions& indexed : kInside) {
    SCOPED_TRACE("indexed with" + InsideName(indexed));
    FixtureTree store;
    TQelIndexDb db(DbPath(store), true);
    TQelIndexBuilder builder(db);
    ASSERT_TRUE(builder.Update(tree.root(), indexed));
    ASSERT_EQ(db.Roots().size(), 1u);
    EXPECT_EQ(db.Roots()[0].Sources, QelSourceBits(indexed));
    for (const TQelSourceOptions& searched : kInside) {
      SCOPED_TRACE("searched with" + InsideName(searched));
      const bool covered = (QelSourceBits(searched) & ~QelSourceBits(indexed)) == 0;
      int skipped = 0;
      for (const std::string& e : expressions) {
        SCOPED_TRACE(e);
        TQelRefine refine;
        ASSERT_TRUE(refine.ParseTemplate(FromUtf8(e)));
        const auto filter = MakeIndexFilter(db, {tree.root()}, refine.Code(), refine.ContentOptions(), searched);
        // Not covered: no filter at all, the walk as without an index.
        const bool narrows = e != "NOT alpha" && e != "po?l*";
        ASSERT_EQ(filter != nullptr, covered && narrows);
        if (!covered) continue;
        std::vector<std::string>& without = walked[{e, InsideName(searched)}];
        if (without.empty()) without = Search(tree, {e, false}, nullptr, nullptr, searched);
        ASSERT_EQ(Search(tree, {e, false}, &db, &skipped, searched), without);
        if (e == "zipped") {
          // Only docs.zip holds the word: the tar.gz is ruled out by the text
          // of its members when the tree was indexed inside archives with
          // the search's options, by its bytes when not inside archives.
          const int dir = ::open(tree.path("fx").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
          EXPECT_EQ(filter->MayMatch(dir, "tree.tar.gz"),
                    indexed.Archives && QelSourceBits(searched) != QelSourceBits(indexed));
          ::close(dir);
        }
      }
      if (covered) {
        EXPECT_GT(skipped, 0);
      }
    }
  }
}

// What each row says it was read with, and a change of options reads every
// file again while a repeated run reads none.
TEST(IndexSearch, RowsSayWhatTheyWereReadWith) {
  FixtureTree tree, store;
  const std::string copy = "cp -a '" + test::FixtureDir() + "' '" + tree.path("fx") + "'";
  ASSERT_EQ(std::system(copy.c_str()), 0);
  WaitPastTimestamps();
  TQelIndexDb db(DbPath(store), true);
  TQelIndexBuilder builder(db);
  ASSERT_TRUE(builder.Update(tree.root()));
  const std::int64_t files = builder.Progress().FilesRead;
  ASSERT_TRUE(builder.Update(tree.root(), Inside(true, true)));
  EXPECT_EQ(builder.Progress().FilesRead, files);
  ASSERT_TRUE(builder.Update(tree.root(), Inside(true, true)));
  EXPECT_EQ(builder.Progress().FilesRead, 0);

  std::map<std::string, std::uint32_t> flags;
  for (const TQelIndexedFile& f : db.Files(tree.root())) flags[f.Path.substr(tree.path("fx/").size())] = f.Flags;
  using F = TQelIndexedFile;
  const std::uint32_t both = F::ReadArchives | F::ReadDocuments;
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"plain/a.txt", both},                                    // no container: its bytes
      {"tree.tar.gz", both | F::Inside},                        // the text of its members
      {"report.pdf", both | F::Inside},                         //
      {"nested.zip", both | F::Inside},                         //
      {"deep.tar", both | F::Inside | F::AnyContent},           // a bound reached: always read
      {"bad/encrypted.zip", both | F::Inside | F::AnyContent},  // a member it cannot read
      {"bad/cut.tar.gz", both | F::Inside | F::AnyContent},     // damaged
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(flags[name], expected) << name;

  // Back to the bytes: every file read again, no row left inside.
  ASSERT_TRUE(builder.Update(tree.root()));
  EXPECT_EQ(builder.Progress().FilesRead, files);
  EXPECT_EQ(db.Roots()[0].Sources, 0u);
  for (const TQelIndexedFile& f : db.Files(tree.root())) EXPECT_EQ(f.Flags & ~F::AnyContent, 0u) << f.Path;
}

// Rows read with options decide for a search with other ones only as far as
// they hold what that search reads.
TEST(IndexSearch, RowNarrowsOnlyForWhatItsSearchReads) {
  using F = TQelIndexedFile;
  const std::uint32_t a = F::ReadArchives, d = F::ReadDocuments;
  struct {
    std::uint32_t flags, search;
    bool narrows;
  } const cases[] = {
      {0, 0, true},
      {a, 0, true},
      {a | d, a, true},
      {a, a | d, false},
      {a | F::Inside, a, true},
      {a | F::Inside, 0, false},
      {a | d | F::Inside, a, false},
      {0, a, false},
      {a | F::Racy, a, false},
      {F::AnyContent, 0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(QelRowNarrows(c.flags, c.search), c.narrows) << c.flags << " " << c.search;
}
