// The index database: one SQLite file per user, holding the indexed trees,
// one row per indexed file and the posting lists.
//
//   meta(key, value)                 format version, the next file id
//   roots(path, started, updated)    indexed trees (real paths, bytes);
//                                    updated: the end of the last complete run
//   files(id, path, size, mtime, ctime, dev, ino)
//                                    times in nanoseconds; path as bytes
//   postings(trigram, first, ids)    one segment of a trigram's list per
//                                    build batch, keyed by its first id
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
// Any SQLite failure, and a blob or a format that does not read back, raises
// EQelIndexError: the caller reports it and searches without the index.
#pragma once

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
  using std::runtime_error::runtime_error;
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
  TQelFileId Id = 0;
  std::string Path;
  TQelFileStamp Stamp;
};

struct TQelIndexRoot {
  std::string Path;
  std::int64_t Started = 0;  // seconds since the epoch
  std::int64_t Updated = 0;  // 0: no run has finished
};

class TQelIndexDb {
 public:
  // $XDG_CACHE_HOME/qel/index.sqlite, or ~/.cache/qel/index.sqlite.
  static std::string DefaultPath();
  // Deletes the database at Path with its journal files.
  static void Remove(const std::string& Path);

  // Opens the database; with Create, makes it (and its directory) when
  // missing. Without Create a missing file raises too.
  TQelIndexDb(const std::string& Path, bool Create);
  ~TQelIndexDb();
  TQelIndexDb(const TQelIndexDb&) = delete;
  TQelIndexDb& operator=(const TQelIndexDb&) = delete;

  const std::string& Path() const { return FPath; }
  sqlite3* Handle() const { return FDb; }

  void Exec(const char* Sql);
  // BEGIN IMMEDIATE: takes the write lock now, waiting for another writer.
  void Begin() { Exec("BEGIN IMMEDIATE"); }
  void Commit() { Exec("COMMIT"); }
  void Rollback();

  std::vector<TQelIndexRoot> Roots();
  // Files whose path is Root or below it; all files for an empty Root.
  // Without Paths the paths are left empty (what a search needs).
  std::vector<TQelIndexedFile> Files(const std::string& Root, bool Paths = true);
  // The posting list of a trigram, all segments of both tables, sorted.
  void Postings(TQelTrigram Trigram, std::vector<TQelFileId>& Ids);
  std::int64_t FileCount();
  std::int64_t SizeBytes();
  // The integrity check of SQLite and of the format: empty when sound.
  std::string Check();

  // Within a transaction.
  TQelFileId TakeIds(std::uint32_t Count);  // the first of Count new ids
  void SetRoot(const std::string& Root, std::int64_t Started, std::int64_t Updated);
  void RemoveFile(TQelFileId Id);
  void RemoveFile(const std::string& Path);
  void AddFile(const TQelIndexedFile& File);
  void AddSegment(TQelTrigram Trigram, TQelFileId First, std::string_view Blob, bool Recent);

 private:
  struct TStatements;
  std::string FPath;
  sqlite3* FDb = nullptr;
  std::unique_ptr<TStatements> FStmts;
  [[noreturn]] void Fail(const char* What);
};

}  // namespace qel
