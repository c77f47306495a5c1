// The index database: one SQLite file per user, holding the indexed trees,
// one row per indexed file and the posting lists.
//
//   meta(key, value)                 format version, the next file id
//   roots(path, started, updated)    indexed trees (real paths, bytes);
//                                    updated: the end of the last complete run
//   files(id, path, size, mtime, ctime, dev, ino, flags, seal)
//                                    times in nanoseconds; path as bytes;
//                                    flags: TQelIndexedFile; seal: CRC-32C
//                                    of the other columns but the path
//   postings(trigram, first, ids)    one segment of a trigram's list per
//                                    build batch, keyed by its first id,
//                                    sealed (QelPostings.h)
//   recent(trigram, first, ids)      the same for the batches of updates: a
//                                    small table, so an update that adds a
//                                    segment to thousands of lists rewrites
//                                    few pages
//
// File ids are never reused (meta's next id only grows), so a segment that
// still names a removed or replaced file names nothing: only ids present in
// files count. Every change is a transaction; writers wait for each other
// (busy timeout) and readers see the last committed state (WAL journal), so
// a build killed at any point leaves the database as its last batch left it.
// A search reads everything it needs in one read transaction (TSnapshot), so
// batches committed meanwhile by another process are all in or all out.
//
// A file row or a segment whose seal does not match is damage SQLite cannot
// see: the row is left out (its file is unknown, so read) and the segment's
// list is unknown (every file it could rule out is read). Any SQLite
// failure, and a format that does not read back, raises EQelIndexError;
// Damaged() tells the failures that prove the database damaged (or of an
// older format), which a build may replace, from those that do not (busy,
// locked, read-only, I/O, a newer format), which leave it alone.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "index/QelPostings.h"
#include "index/QelTrigrams.h"

struct sqlite3;

namespace qel {

class EQelIndexError : public std::runtime_error {
 public:
  explicit EQelIndexError(const std::string& What, bool Damaged = false)
      : std::runtime_error(What), FDamaged(Damaged) {}
  bool Damaged() const { return FDamaged; }

 private:
  bool FDamaged;
};

// The status of a file as the index records it, and as a search compares it.
struct TQelFileStamp {
  std::int64_t Size = 0;
  std::int64_t MTime = 0;  // nanoseconds
  std::int64_t CTime = 0;
  std::uint64_t Dev = 0;
  std::uint64_t Ino = 0;
  bool operator==(const TQelFileStamp&) const = default;
};

struct TQelIndexedFile {
  // Its timestamps were too close to the moment it was read to prove that a
  // later change would move them: the next run reads it again, and until
  // then a search tests it.
  static constexpr std::uint32_t Racy = 1;
  // Too many distinct trigrams to be worth their lists: kept without them,
  // always tested.
  static constexpr std::uint32_t AnyContent = 2;

  TQelFileId Id = 0;
  std::string Path;
  TQelFileStamp Stamp;
  std::uint32_t Flags = 0;
};

struct TQelIndexRoot {
  std::string Path;
  std::int64_t Started = 0;  // seconds since the epoch
  std::int64_t Updated = 0;  // 0: no run has finished
};

class TQelIndexDb {
 public:
  static constexpr int DefaultBusyMs = 60000;

  // $XDG_CACHE_HOME/qel/index.sqlite, or ~/.cache/qel/index.sqlite; with
  // neither, qel-UID/index.sqlite in $TMPDIR or /tmp.
  static std::string DefaultPath();
  // Deletes the database at Path with its journal files.
  static void Remove(const std::string& Path);
  // Opens the database at Path for writing, making it when missing; one
  // proven damaged or of an older format is removed and made anew, and
  // Rebuilt then says why; so is one a reader noted damaged (NoteDamage)
  // once Check confirms it. Anything else raises.
  static std::unique_ptr<TQelIndexDb> OpenForUpdate(const std::string& Path, std::string& Rebuilt,
                                                    int BusyMs = DefaultBusyMs);

  // Opens the database; with Create, makes it (and its directory, 0700)
  // when missing. Without Create a missing file raises too. The directory
  // holding it must belong to this user and be writable by no one else.
  TQelIndexDb(const std::string& Path, bool Create, int BusyMs = DefaultBusyMs);
  ~TQelIndexDb();
  TQelIndexDb(const TQelIndexDb&) = delete;
  TQelIndexDb& operator=(const TQelIndexDb&) = delete;

  const std::string& Path() const { return FPath; }
  sqlite3* Handle() const { return FDb; }

  // What names the statement in a message (the SQL is not shown).
  void Exec(const char* Sql, const char* What = "statement");
  // BEGIN IMMEDIATE: takes the write lock now, waiting for another writer.
  void Begin() { Exec("BEGIN IMMEDIATE", "taking the write lock"); }
  void Commit() { Exec("COMMIT", "commit"); }
  void Rollback();

  // One read transaction: everything read while it lives sees the database
  // as it was when it began.
  class TSnapshot {
   public:
    explicit TSnapshot(TQelIndexDb& Db);
    ~TSnapshot();
    TSnapshot(const TSnapshot&) = delete;
    TSnapshot& operator=(const TSnapshot&) = delete;

   private:
    TQelIndexDb& FDb;
  };

  std::vector<TQelIndexRoot> Roots();
  // Files whose path is Root or below it; all files for an empty Root.
  // Without Paths the paths are left empty (what a search needs). Rows whose
  // seal fails are left out and counted in Damage().
  std::vector<TQelIndexedFile> Files(const std::string& Root, bool Paths = true);
  // Appends the posting list of a trigram, all segments of both tables,
  // sorted; false (Ids as it was) when a segment is damaged: the list is
  // unknown. Counted in Damage().
  bool Postings(TQelTrigram Trigram, std::vector<TQelFileId>& Ids);
  // Damaged rows and segments met so far by this connection.
  std::int64_t Damage() const { return FDamage; }
  // Leaves a mark next to the database at Path that it was found damaged,
  // for the next writer to check it whole: readers cannot mend it, and
  // checking every segment on every update would cost a good part of it.
  static void NoteDamage(const std::string& Path);
  std::int64_t FileCount();
  std::int64_t SizeBytes();
  // The integrity check of SQLite and of every row and segment: empty when
  // sound.
  std::string Check();

  // Within a transaction.
  TQelFileId TakeIds(std::uint32_t Count);  // the first of Count new ids
  void SetRoot(const std::string& Root, std::int64_t Started, std::int64_t Updated);
  void RemoveFile(TQelFileId Id);
  void RemoveFile(const std::string& Path);
  void AddFile(const TQelIndexedFile& File);
  // Blob: the segment's varints, sealed here.
  void AddSegment(TQelTrigram Trigram, TQelFileId First, std::string& Blob, bool Recent);

 private:
  struct TStatements;
  std::string FPath;
  sqlite3* FDb = nullptr;
  std::unique_ptr<TStatements> FStmts;
  std::int64_t FDamage = 0;
  int FBusyMs = DefaultBusyMs;
  std::chrono::steady_clock::time_point FBusySince;
  static int Busy(void* Self, int Count);
  [[noreturn]] void Fail(const std::string& What);
  bool HasFormat();
  void UseWal();
};

}  // namespace qel
