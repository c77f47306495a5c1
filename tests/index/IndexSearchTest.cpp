// Searches with the index against searches without it: the same events in
// the same order, for random expressions of every operator over a generated
// tree, before and after the tree changes behind the index's back, after a
// build killed half-way, and with names that are not UTF-8.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>

#include "IndexFixtures.h"
#include "RandomCases.h"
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
std::vector<std::string> Search(const FixtureTree& t, const Case& c, TQelIndexDb* Db, int* Skipped = nullptr) {
  TQelSearchFileGrep grep;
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
      auto filter = MakeIndexFilter(*Db, {t.root()}, refine.Code(), refine.ContentOptions());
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
  reader.Postings(MakeTrigram('A', 'B', 'C'), ids);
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

TEST(IndexSearch, DamagedDatabaseIsReported) {
  FixtureTree store;
  store.file("index.sqlite", std::string(4096, 'x'));
  EXPECT_THROW(TQelIndexDb(DbPath(store), false), EQelIndexError);
  EXPECT_THROW(TQelIndexDb(store.path("none.sqlite"), false), EQelIndexError);
}
