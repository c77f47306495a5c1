// The index never gives a wrong answer: a search made while another process
// commits batches, a change its file's timestamps cannot show, a posting
// list or a file row damaged on disk, the root "/", paths longer than
// PATH_MAX, files with more trigrams than an index should hold.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <random>

#include "IndexFixtures.h"
#include "index/QelIndexBuilder.h"
#include "index/QelSegmentRuns.h"

using namespace qel;
using namespace qel::test;

// ASan's shadow memory and quarantine count in the peak; GCC and clang say so differently.
#if defined(__SANITIZE_ADDRESS__)
#define QEL_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QEL_TEST_UNDER_ASAN 1
#endif
#endif
#ifndef QEL_TEST_UNDER_ASAN
#define QEL_TEST_UNDER_ASAN 0
#endif

namespace {

bool RuledOut(const std::shared_ptr<const TQelIndexFilter>& Filter, const std::string& Path) {
  return Filter && !Filter->MayMatch(AT_FDCWD, Path.c_str());
}

void Build(TQelIndexDb& Db, const std::string& Root) { ASSERT_TRUE(TQelIndexBuilder(Db).Update(Root)); }

}  // namespace

// Every file holds the word, so a search that rules one out is wrong. The
// other process empties the index and builds it again, a file per batch:
// a search reading the candidates before a batch and the files after it
// would take a new file for one known not to hold the word.
TEST(IndexIntegrity, SearchDuringABuildReadsOneState) {
  FixtureTree tree, store;
  for (int i = 0; i < 20; ++i) tree.file("f" + std::to_string(i) + ".txt", "apple " + std::string(std::size_t(i), 'q'));
  WaitPastTimestamps();
  { TQelIndexDb create(DbPath(store), true); }
  const pid_t child = ::fork();
  if (child == 0) {
    TQelIndexDb db(DbPath(store), false);
    for (;;) {
      db.Begin();
      db.Exec("DELETE FROM files");
      db.Commit();
      TQelIndexBuilder builder(db);
      builder.SetBatchBytes(1);
      builder.Update(tree.root());
    }
  }
  TQelIndexDb db(DbPath(store), false);
  int searches = 0, wrong = 0, narrowed = 0;
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
       std::chrono::steady_clock::now() < until;) {
    const auto filter = FilterFor(db, {tree.root()}, "apple OR zzzzz");
    ++searches;
    narrowed += filter && filter->Known() > 0;
    for (int i = 0; i < 20; ++i)
      if (RuledOut(filter, tree.path("f" + std::to_string(i) + ".txt"))) {
        ++wrong;
        break;
      }
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(wrong, 0) << searches << " searches";
  EXPECT_GT(narrowed, 10);
}

// A build's batches go in together: one segment per trigram, the files
// with consecutive ids in the order the batches came, lists whole across
// the batches' joins.
TEST(IndexIntegrity, ABuildsBatchesAreJoined) {
  FixtureTree store;
  TQelIndexDb db(DbPath(store), true);
  TQelSegmentRuns runs(store.root());
  const TQelTrigram abc = MakeTrigram('a', 'b', 'c'), xyz = MakeTrigram('x', 'y', 'z');
  const std::vector<TQelTrigram> one{abc}, two{abc, xyz};
  for (int b = 0; b < 3; ++b) {
    TQelPostingBatch batch;
    for (int i = 0; i < 100; ++i)
      batch.Add({"/t/" + std::to_string(b * 100 + i), {i, 1, 1, 1, std::uint64_t(b * 100 + i)}, 0, -1},
                (b == 1 && i % 3 == 0) || (b == 2 && i == 99) ? &two : &one);
    EXPECT_EQ(runs.Add(batch), std::uint32_t(b * 100));
  }
  const TQelFileId base = runs.Write(db);
  EXPECT_EQ(runs.Files(), 0u);
  std::vector<TQelFileId> all, some, want;
  ASSERT_TRUE(db.Postings(abc, all));
  ASSERT_TRUE(db.Postings(xyz, some));
  EXPECT_EQ(all.size(), 300u);
  EXPECT_EQ(all.front(), base);
  EXPECT_EQ(all.back(), base + 299);
  for (int i = 0; i < 100; i += 3) want.push_back(base + 100 + TQelFileId(i));
  want.push_back(base + 299);
  EXPECT_EQ(some, want);
  for (const TQelIndexedFile& f : db.Files("/t")) EXPECT_EQ("/t/" + std::to_string(f.Id - base), f.Path);
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db.Handle(), "SELECT COUNT(*) FROM postings", -1, &s, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(s, 0), 2);
  sqlite3_finalize(s);
  EXPECT_EQ(db.Check(), "");
}

// A file changed within the tick of its timestamps after it was indexed
// keeps its status; the index must not vouch for it. On a file system with
// whole-second timestamps the recipe of the report: write, index, write.
TEST(IndexIntegrity, AChangeWithinTheTimestampTickIsSeen) {
  CoarseTimestampTree tree;
  if (!tree.Ok()) GTEST_SKIP() << "needs root, a loop device and mkfs.ext4";
  FixtureTree store;
  TQelIndexDb db(DbPath(store), true);
  int sameStatus = 0;
  for (int round = 0; round < 5; ++round) {
    const std::string f = tree.path("f" + std::to_string(round));
    std::FILE* out = std::fopen(f.c_str(), "w");
    std::fputs("apple\n", out);
    std::fclose(out);
    Build(db, tree.root());
    struct stat before, after;
    ::stat(f.c_str(), &before);
    out = std::fopen(f.c_str(), "w");
    std::fputs("zebra\n", out);
    std::fclose(out);
    ::stat(f.c_str(), &after);
    sameStatus += before.st_mtim.tv_sec == after.st_mtim.tv_sec && before.st_ctim.tv_sec == after.st_ctim.tv_sec;
    EXPECT_FALSE(RuledOut(FilterFor(db, {tree.root()}, "zebra"), f)) << round;
  }
  EXPECT_GT(sameStatus, 0);
  // Once its timestamps lie safely in the past, the next run reads it again
  // and the index vouches for it.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  Build(db, tree.root());
  EXPECT_TRUE(RuledOut(FilterFor(db, {tree.root()}, "apple"), tree.path("f0")));
  EXPECT_FALSE(RuledOut(FilterFor(db, {tree.root()}, "zebra"), tree.path("f0")));
}

// One bit flipped anywhere in a posting segment or a file's row: the search
// still finds every file that holds the word, and the check reports it.
TEST(IndexIntegrity, DamagedSegmentsAndRowsAreNotTrusted) {
  FixtureTree tree, store;
  for (int i = 0; i < 30; ++i)
    tree.file("f" + std::to_string(i) + ".txt", (i % 3 == 0 ? "apple " : "pear ") + std::to_string(i));
  WaitPastTimestamps();
  const std::string path = DbPath(store);
  {
    TQelIndexDb db(path, true);
    TQelIndexBuilder builder(db);
    builder.SetBatchBytes(200);  // several segments per list
    ASSERT_TRUE(builder.Update(tree.root()));
  }
  // Every flip of every byte of the segments of the word's trigrams and of
  // the files' ids, one at a time.
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  int flips = 0;
  auto check = [&](const std::string& what) {
    TQelIndexDb db(path, false);
    std::shared_ptr<const TQelIndexFilter> filter;
    try {
      filter = FilterFor(db, {tree.root()}, "apple");
    } catch (const EQelIndexError&) {
      // Refusing the index altogether is sound too.
    }
    for (int i = 0; i < 30; i += 3) ASSERT_FALSE(RuledOut(filter, tree.path("f" + std::to_string(i) + ".txt"))) << what;
    EXPECT_NE(db.Check(), "") << what;
    ++flips;
  };
  auto exec = [&](const std::string& sql) {
    ASSERT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  };
  // A file's id: with another id it would take another file's trigrams.
  for (int id = 1; id <= 30; ++id) {
    exec("UPDATE files SET id = id + 64 WHERE id = " + std::to_string(id));
    check("file id " + std::to_string(id));
    exec("UPDATE files SET id = id - 64 WHERE id = " + std::to_string(id + 64));
  }
  // Segments: each byte of each blob of the trigrams of "apple".
  for (const char* tri : {"app", "ppl", "ple", " ap", "le "}) {
    const std::int64_t key = std::int64_t(MakeTrigram(Char(tri[0]), Char(tri[1]), Char(tri[2])));
    for (const char* table : {"postings", "recent"}) {
      std::vector<std::pair<std::int64_t, std::string>> blobs;
      sqlite3_stmt* s = nullptr;
      const std::string sql = std::string("SELECT first, ids FROM ") + table + " WHERE trigram = ?";
      sqlite3_prepare_v2(raw, sql.c_str(), -1, &s, nullptr);
      sqlite3_bind_int64(s, 1, key);
      while (sqlite3_step(s) == SQLITE_ROW)
        blobs.emplace_back(sqlite3_column_int64(s, 0), std::string(static_cast<const char*>(sqlite3_column_blob(s, 1)),
                                                                   std::size_t(sqlite3_column_bytes(s, 1))));
      sqlite3_finalize(s);
      for (const auto& [first, blob] : blobs)
        for (std::size_t at = 0; at < blob.size(); ++at) {
          for (const unsigned char bit : {0x01, 0x40}) {
            std::string bad = blob;
            bad[at] = char(bad[at] ^ bit);
            const std::string put = std::string("UPDATE ") + table + " SET ids = ? WHERE trigram = ? AND first = ?";
            sqlite3_prepare_v2(raw, put.c_str(), -1, &s, nullptr);
            sqlite3_bind_blob(s, 1, bad.data(), int(bad.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(s, 2, key);
            sqlite3_bind_int64(s, 3, first);
            ASSERT_EQ(sqlite3_step(s), SQLITE_DONE);
            sqlite3_finalize(s);
            check(std::string(tri) + " byte " + std::to_string(at));
          }
          sqlite3_prepare_v2(raw,
                             (std::string("UPDATE ") + table + " SET ids = ? WHERE trigram = ? AND first = ?").c_str(),
                             -1, &s, nullptr);
          sqlite3_bind_blob(s, 1, blob.data(), int(blob.size()), SQLITE_TRANSIENT);
          sqlite3_bind_int64(s, 2, key);
          sqlite3_bind_int64(s, 3, first);
          ASSERT_EQ(sqlite3_step(s), SQLITE_DONE);
          sqlite3_finalize(s);
        }
    }
  }
  sqlite3_close(raw);
  EXPECT_GT(flips, 40);
  TQelIndexDb db(path, false);
  EXPECT_EQ(db.Check(), "");
  // The sound index still narrows.
  EXPECT_TRUE(RuledOut(FilterFor(db, {tree.root()}, "apple"), tree.path("f1.txt")));
}

// Processes opening a database that does not exist yet, all at once: each
// makes it or waits for the one making it. Turning the journal into a WAL
// meets a lock the busy handler does not wait for.
TEST(IndexIntegrity, ManyProcessesMakeTheDatabaseAtOnce) {
  FixtureTree store("/dev/shm");  // no disk syncs: many rounds in little time
  int failed = 0;
  for (int round = 0; round < 250 && failed == 0; ++round) {
    const std::string path = store.path("index" + std::to_string(round) + ".sqlite");
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    pid_t children[4];
    for (pid_t& child : children) {
      child = ::fork();
      if (child == 0) {
        ::close(gate[1]);
        char c;
        if (::read(gate[0], &c, 1) != 0) ::_exit(3);
        try {
          TQelIndexDb db(path, true);
          ::_exit(0);
        } catch (const EQelIndexError& e) {
          std::fprintf(stderr, "%s\n", e.what());
          ::_exit(1);
        }
      }
    }
    ::close(gate[0]);
    ::close(gate[1]);  // opens the gate for all at once
    for (const pid_t child : children) {
      int status = 0;
      ::waitpid(child, &status, 0);
      failed += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
  }
  EXPECT_EQ(failed, 0);
}

// A writer holding the lock longer than the busy timeout, and a database
// the user may only read: reported, never taken for damage, left as it is.
TEST(IndexIntegrity, ABusyDatabaseIsLeftAlone) {
  FixtureTree tree, store;
  tree.file("a.txt", "apple");
  WaitPastTimestamps();
  const std::string path = DbPath(store);
  {
    TQelIndexDb db(path, true);
    Build(db, tree.root());
  }
  TQelIndexDb holder(path, false);
  holder.Begin();
  std::string rebuilt;
  try {
    auto db = TQelIndexDb::OpenForUpdate(path, rebuilt, 200);
    TQelIndexBuilder(*db).Update(tree.root());
    ADD_FAILURE() << "wrote while another writer held the lock";
  } catch (const EQelIndexError& e) {
    EXPECT_FALSE(e.Damaged()) << e.what();
  }
  EXPECT_EQ(rebuilt, "");
  holder.Rollback();
  EXPECT_EQ(TQelIndexDb(path, false).FileCount(), 1);

  // Damage proven: replaced.
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  std::fputs("not a database at all, not even its header", f);
  std::fclose(f);
  auto db = TQelIndexDb::OpenForUpdate(path, rebuilt);
  EXPECT_NE(rebuilt, "");
  EXPECT_EQ(db->FileCount(), 0);
}

// The tree "/" holds every path; a row of it is found, replaced and dropped.
TEST(IndexIntegrity, TheRootDirectoryHoldsEveryPath) {
  FixtureTree store;
  TQelIndexDb db(DbPath(store), true);
  db.Begin();
  db.AddFile({db.TakeIds(1), "/a/b", {}});
  db.AddFile({db.TakeIds(1), "/c", {}});
  db.Commit();
  EXPECT_EQ(db.Files("/").size(), 2u);
  EXPECT_EQ(db.Files("/a").size(), 1u);
  EXPECT_EQ(db.Files("/a/b").size(), 1u);
  EXPECT_EQ(db.Files("/c/d").size(), 0u);
}

// A file below a path longer than PATH_MAX is indexed and searched like
// any other.
TEST(IndexIntegrity, PathsLongerThanPathMax) {
  FixtureTree tree("/dev/shm"), store;
  const std::string name(200, 'd');
  int fd = ::open(tree.root().c_str(), O_RDONLY | O_DIRECTORY);
  std::string deep = tree.root();
  for (int i = 0; i < 25; ++i) {
    ::mkdirat(fd, name.c_str(), 0755);
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
    deep += "/" + name;
  }
  ASSERT_GT(deep.size(), std::size_t(PATH_MAX));
  const int f = ::openat(fd, "deep.txt", O_WRONLY | O_CREAT, 0644);
  ASSERT_EQ(::write(f, "apple", 5), 5);
  ::close(f);
  ::close(fd);
  tree.file("near.txt", "pear");
  WaitPastTimestamps();
  TQelIndexDb db(DbPath(store), true);
  TQelIndexBuilder builder(db);
  ASSERT_TRUE(builder.Update(tree.root()));
  EXPECT_EQ(builder.Progress().FilesSeen, 2);
  EXPECT_EQ(builder.Progress().FilesRead, 2);
  EXPECT_EQ(builder.Progress().Errors, 0);
  EXPECT_EQ(db.Files(tree.root()).size(), 2u);
  // Nothing to read again; then the deep file goes.
  ASSERT_TRUE(builder.Update(tree.root()));
  EXPECT_EQ(builder.Progress().FilesRead, 0);
  std::string cmd = "rm -rf '" + tree.path(name) + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  ASSERT_TRUE(builder.Update(tree.root()));
  EXPECT_EQ(builder.Progress().FilesRemoved, 1);
}

// Files of random bytes (100 MB) and of CJK text on one line (90 MB): kept
// as files that may hold anything, read only until that is clear, in
// bounded memory and a small database; searches always read them.
TEST(IndexIntegrity, FilesWithTooManyTrigrams) {
  FixtureTree tree("/dev/shm"), store;
  std::mt19937_64 rng(20);
  {
    // Written a piece at a time: the child's peak is then the builder's.
    std::ofstream random(tree.path("random.bin"), std::ios::binary), cjk(tree.path("cjk.txt"), std::ios::binary);
    std::string piece;
    for (int mb = 0; mb < 100; ++mb) {
      piece.resize(std::size_t(1) << 20);
      for (std::size_t i = 0; i < piece.size(); i += 8) {
        const std::uint64_t v = rng();
        std::memcpy(&piece[i], &v, 8);
      }
      random << piece;
      piece.clear();
      while (mb < 90 && piece.size() < (std::size_t(1) << 20) - 2) {
        const char32_t c = 0x4E00 + char32_t(rng() % 20000);
        piece += char(0xE0 | (c >> 12));
        piece += char(0x80 | ((c >> 6) & 0x3F));
        piece += char(0x80 | (c & 0x3F));
      }
      cjk << piece;
    }
  }
  tree.file("small.txt", "apple");
  WaitPastTimestamps();
  const pid_t child = ::fork();
  if (child == 0) {
    TQelIndexDb db(DbPath(store), true);
    TQelIndexBuilder builder(db);
    const bool ok = builder.Update(tree.root());
    const TQelIndexProgress& p = builder.Progress();
    ::_exit(ok && p.FilesRead == 3 && p.BytesRead < (std::int64_t(20) << 20) ? 0 : 1);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(child, &status, 0, &usage);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
#if !QEL_TEST_UNDER_ASAN
  EXPECT_LT(usage.ru_maxrss, 256 * 1024) << "KiB at the peak";
#endif

  TQelIndexDb db(DbPath(store), false);
  EXPECT_LT(db.SizeBytes(), 1 << 20);
  for (const TQelIndexedFile& f : db.Files(tree.root()))
    EXPECT_EQ(f.Flags, f.Path == tree.path("small.txt") ? 0u : TQelIndexedFile::AnyContent) << f.Path;
  const auto filter = FilterFor(db, {tree.root()}, "zyzzyva");
  EXPECT_FALSE(RuledOut(filter, tree.path("random.bin")));
  EXPECT_FALSE(RuledOut(filter, tree.path("cjk.txt")));
  EXPECT_TRUE(RuledOut(filter, tree.path("small.txt")));
}

// A database made before roots kept their inside options: a search reads
// its roots as indexed without them, and the next build adds the column
// and records its options.
TEST(IndexIntegrity, ADatabaseWithoutTheRootsInsideOptions) {
  FixtureTree tree, store;
  tree.file("a.txt", "apple");
  WaitPastTimestamps();
  {
    TQelIndexDb db(DbPath(store), true);
    Build(db, tree.root());
    db.Exec("ALTER TABLE roots DROP COLUMN sources");
  }
  {
    TQelIndexDb reader(DbPath(store), false);
    ASSERT_EQ(reader.Roots().size(), 1u);
    EXPECT_EQ(reader.Roots()[0].Sources, 0u);
    EXPECT_TRUE(RuledOut(FilterFor(reader, {tree.root()}, "zebra"), tree.path("a.txt")));
  }
  TQelIndexDb writer(DbPath(store), true);
  TQelSourceOptions archives;
  archives.Archives = true;
  ASSERT_TRUE(TQelIndexBuilder(writer).Update(tree.root(), archives));
  EXPECT_EQ(writer.Roots()[0].Sources, TQelIndexedFile::ReadArchives);
  EXPECT_EQ(writer.Check(), "");
}
