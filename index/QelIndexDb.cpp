#include "index/QelIndexDb.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qel {

namespace {

constexpr int kFormat = 1;
constexpr int kBusyTimeoutMs = 60000;

class TStmt {
 public:
  TStmt(sqlite3* Db, const char* Sql) : FDb(Db) {
    if (sqlite3_prepare_v2(Db, Sql, -1, &FStmt, nullptr) != SQLITE_OK) FStmt = nullptr;
  }
  ~TStmt() { sqlite3_finalize(FStmt); }
  TStmt(const TStmt&) = delete;
  TStmt& operator=(const TStmt&) = delete;

  bool Ok() const { return FStmt != nullptr; }
  TStmt& Reset() {
    sqlite3_reset(FStmt);
    sqlite3_clear_bindings(FStmt);
    return *this;
  }
  TStmt& Bind(int I, std::int64_t V) {
    sqlite3_bind_int64(FStmt, I, V);
    return *this;
  }
  TStmt& Blob(int I, std::string_view V) {
    sqlite3_bind_blob(FStmt, I, V.data(), int(V.size()), SQLITE_STATIC);
    return *this;
  }
  // SQLITE_ROW or SQLITE_DONE; anything else raises.
  int Step() {
    const int rc = sqlite3_step(FStmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
      throw EQelIndexError(std::string("index database: ") + sqlite3_errmsg(FDb));
    return rc;
  }
  std::int64_t Int(int C) { return sqlite3_column_int64(FStmt, C); }
  std::string_view Bytes(int C) {
    const void* p = sqlite3_column_blob(FStmt, C);
    return p ? std::string_view(static_cast<const char*>(p), std::size_t(sqlite3_column_bytes(FStmt, C)))
             : std::string_view();
  }

 private:
  sqlite3* FDb;
  sqlite3_stmt* FStmt = nullptr;
};

// The upper bound of the paths below Root: "/" is followed by "0".
std::string PathLimit(const std::string& Root) { return Root + '0'; }

void MakeDirs(const std::string& Dir) {
  for (std::size_t i = 1; i <= Dir.size(); ++i)
    if (i == Dir.size() || Dir[i] == '/') ::mkdir(Dir.substr(0, i).c_str(), 0700);
}

}  // namespace

struct TQelIndexDb::TStatements {
  explicit TStatements(sqlite3* Db)
      : Postings(Db,
                 "SELECT first, ids FROM postings WHERE trigram = ?1 UNION ALL "
                 "SELECT first, ids FROM recent WHERE trigram = ?1 ORDER BY 1"),
        AddFile(Db, "INSERT INTO files(id, path, size, mtime, ctime, dev, ino) VALUES (?, ?, ?, ?, ?, ?, ?)"),
        RemoveId(Db, "DELETE FROM files WHERE id = ?"),
        RemovePath(Db, "DELETE FROM files WHERE path = ?"),
        AddSegment(Db, "INSERT OR REPLACE INTO postings(trigram, first, ids) VALUES (?, ?, ?)"),
        AddRecent(Db, "INSERT OR REPLACE INTO recent(trigram, first, ids) VALUES (?, ?, ?)") {}
  TStmt Postings, AddFile, RemoveId, RemovePath, AddSegment, AddRecent;
  bool Ok() const {
    return Postings.Ok() && AddFile.Ok() && RemoveId.Ok() && RemovePath.Ok() && AddSegment.Ok() && AddRecent.Ok();
  }
};

std::string TQelIndexDb::DefaultPath() {
  std::string dir;
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/')
    dir = cache;
  else if (const char* home = std::getenv("HOME"); home && *home)
    dir = std::string(home) + "/.cache";
  else
    dir = "/tmp";
  return dir + "/qel/index.sqlite";
}

void TQelIndexDb::Remove(const std::string& Path) {
  for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((Path + suffix).c_str());
}

TQelIndexDb::TQelIndexDb(const std::string& Path, bool Create) : FPath(Path) {
  if (Create) {
    const std::size_t slash = Path.rfind('/');
    if (slash != std::string::npos && slash > 0) MakeDirs(Path.substr(0, slash));
  }
  const int flags = SQLITE_OPEN_READWRITE | (Create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(Path.c_str(), &FDb, flags, nullptr) != SQLITE_OK) {
    const std::string reason = FDb ? sqlite3_errmsg(FDb) : "out of memory";
    sqlite3_close(FDb);
    FDb = nullptr;
    throw EQelIndexError("cannot open the index " + Path + ": " + reason);
  }
  sqlite3_busy_timeout(FDb, kBusyTimeoutMs);
  try {
    // Only a writer makes the schema: a search must not wait for the write
    // lock a build holds (readers of a WAL database never do).
    if (Create) {
      Exec("PRAGMA journal_mode=WAL");
      Begin();
      Exec(
          "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL);"
          "CREATE TABLE IF NOT EXISTS roots(path BLOB PRIMARY KEY, started INTEGER NOT NULL, updated INTEGER NOT "
          "NULL);"
          "CREATE TABLE IF NOT EXISTS files(id INTEGER PRIMARY KEY, path BLOB NOT NULL UNIQUE, size INTEGER NOT NULL,"
          " mtime INTEGER NOT NULL, ctime INTEGER NOT NULL, dev INTEGER NOT NULL, ino INTEGER NOT NULL);"
          "CREATE TABLE IF NOT EXISTS postings(trigram INTEGER NOT NULL, first INTEGER NOT NULL, ids BLOB NOT NULL,"
          " PRIMARY KEY(trigram, first)) WITHOUT ROWID;"
          "CREATE TABLE IF NOT EXISTS recent(trigram INTEGER NOT NULL, first INTEGER NOT NULL, ids BLOB NOT NULL,"
          " PRIMARY KEY(trigram, first)) WITHOUT ROWID;"
          "INSERT OR IGNORE INTO meta VALUES ('format', 1), ('next_id', 1);");
      Commit();
    }
    Exec("PRAGMA synchronous=NORMAL");
    {
      TStmt format(FDb, "SELECT value FROM meta WHERE key = 'format'");
      if (!format.Ok()) Fail("not an index");
      if (format.Step() != SQLITE_ROW || format.Int(0) != kFormat)
        throw EQelIndexError("the index " + Path + " has a format this program does not read");
    }
    FStmts = std::make_unique<TStatements>(FDb);
    if (!FStmts->Ok()) Fail("prepare");
  } catch (...) {
    sqlite3_close_v2(FDb);
    FDb = nullptr;
    throw;
  }
}

TQelIndexDb::~TQelIndexDb() {
  FStmts.reset();
  if (FDb) {
    if (!sqlite3_get_autocommit(FDb)) sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(FDb);
  }
}

void TQelIndexDb::Fail(const char* What) {
  throw EQelIndexError("index " + FPath + ": " + What + ": " + sqlite3_errmsg(FDb));
}

void TQelIndexDb::Exec(const char* Sql) {
  if (sqlite3_exec(FDb, Sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(Sql);
}

void TQelIndexDb::Rollback() {
  if (!sqlite3_get_autocommit(FDb)) sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
}

std::vector<TQelIndexRoot> TQelIndexDb::Roots() {
  std::vector<TQelIndexRoot> out;
  TStmt s(FDb, "SELECT path, started, updated FROM roots ORDER BY path");
  if (!s.Ok()) Fail("roots");
  while (s.Step() == SQLITE_ROW) out.push_back({std::string(s.Bytes(0)), s.Int(1), s.Int(2)});
  return out;
}

std::vector<TQelIndexedFile> TQelIndexDb::Files(const std::string& Root, bool Paths) {
  std::vector<TQelIndexedFile> out;
  std::string sql = Paths ? "SELECT id, path" : "SELECT id, NULL";
  sql += ", size, mtime, ctime, dev, ino FROM files";
  if (!Root.empty()) sql += " WHERE path = ?1 OR (path > ?2 AND path < ?3)";
  TStmt s(FDb, sql.c_str());
  if (!s.Ok()) Fail("files");
  const std::string slash = Root + '/', limit = PathLimit(Root);
  if (!Root.empty()) s.Blob(1, Root).Blob(2, slash).Blob(3, limit);
  while (s.Step() == SQLITE_ROW) {
    TQelIndexedFile f;
    f.Id = TQelFileId(s.Int(0));
    f.Path = s.Bytes(1);
    f.Stamp = {s.Int(2), s.Int(3), s.Int(4), std::uint64_t(s.Int(5)), std::uint64_t(s.Int(6))};
    out.push_back(std::move(f));
  }
  return out;
}

void TQelIndexDb::Postings(TQelTrigram Trigram, std::vector<TQelFileId>& Ids) {
  TStmt& s = FStmts->Postings;
  s.Reset().Bind(1, std::int64_t(Trigram));
  while (s.Step() == SQLITE_ROW)
    if (!DecodePostings(s.Bytes(1), Ids)) throw EQelIndexError("index " + FPath + ": a posting list is damaged");
  s.Reset();
}

std::int64_t TQelIndexDb::FileCount() {
  TStmt s(FDb, "SELECT count(*) FROM files");
  if (!s.Ok() || s.Step() != SQLITE_ROW) Fail("count");
  return s.Int(0);
}

std::int64_t TQelIndexDb::SizeBytes() {
  std::int64_t total = 0;
  struct stat st;
  for (const char* suffix : {"", "-wal"})
    if (::stat((FPath + suffix).c_str(), &st) == 0) total += st.st_size;
  return total;
}

std::string TQelIndexDb::Check() {
  TStmt s(FDb, "PRAGMA quick_check");
  if (!s.Ok()) return sqlite3_errmsg(FDb);
  std::string result;
  try {
    while (s.Step() == SQLITE_ROW) {
      const std::string line(s.Bytes(0));
      if (line != "ok") result += (result.empty() ? "" : "; ") + line;
    }
  } catch (const EQelIndexError& e) {
    return e.what();
  }
  if (!result.empty()) return result;
  // Every posting segment must read back.
  TStmt p(FDb, "SELECT ids FROM postings UNION ALL SELECT ids FROM recent");
  if (!p.Ok()) return sqlite3_errmsg(FDb);
  std::vector<TQelFileId> ids;
  try {
    while (p.Step() == SQLITE_ROW) {
      ids.clear();
      if (!DecodePostings(p.Bytes(0), ids)) return "a posting list is damaged";
    }
  } catch (const EQelIndexError& e) {
    return e.what();
  }
  return {};
}

TQelFileId TQelIndexDb::TakeIds(std::uint32_t Count) {
  TStmt s(FDb, "SELECT value FROM meta WHERE key = 'next_id'");
  if (!s.Ok() || s.Step() != SQLITE_ROW) Fail("next id");
  const std::int64_t first = s.Int(0);
  if (first < 1 || first + std::int64_t(Count) > std::int64_t(UINT32_MAX))
    throw EQelIndexError("index " + FPath + ": file ids are used up; remove the index and build it again");
  TStmt u(FDb, "UPDATE meta SET value = ? WHERE key = 'next_id'");
  if (!u.Ok()) Fail("next id");
  u.Bind(1, first + Count).Step();
  return TQelFileId(first);
}

void TQelIndexDb::SetRoot(const std::string& Root, std::int64_t Started, std::int64_t Updated) {
  TStmt s(FDb, "INSERT OR REPLACE INTO roots(path, started, updated) VALUES (?, ?, ?)");
  if (!s.Ok()) Fail("roots");
  s.Blob(1, Root).Bind(2, Started).Bind(3, Updated).Step();
}

void TQelIndexDb::RemoveFile(TQelFileId Id) { FStmts->RemoveId.Reset().Bind(1, Id).Step(); }

void TQelIndexDb::RemoveFile(const std::string& Path) { FStmts->RemovePath.Reset().Blob(1, Path).Step(); }

void TQelIndexDb::AddFile(const TQelIndexedFile& F) {
  FStmts->AddFile.Reset()
      .Bind(1, F.Id)
      .Blob(2, F.Path)
      .Bind(3, F.Stamp.Size)
      .Bind(4, F.Stamp.MTime)
      .Bind(5, F.Stamp.CTime)
      .Bind(6, std::int64_t(F.Stamp.Dev))
      .Bind(7, std::int64_t(F.Stamp.Ino))
      .Step();
}

void TQelIndexDb::AddSegment(TQelTrigram Trigram, TQelFileId First, std::string_view Blob, bool Recent) {
  (Recent ? FStmts->AddRecent : FStmts->AddSegment)
      .Reset()
      .Bind(1, std::int64_t(Trigram))
      .Bind(2, First)
      .Blob(3, Blob)
      .Step();
}

}  // namespace qel
