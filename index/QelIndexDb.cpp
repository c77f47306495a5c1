/*
 * Keeps the search index in one SQLite database and turns SQLite failures into EQelIndexError,
 * marking those that show the file is damaged. The constructor checks the directory, opens the
 * database, makes the schema when the caller may write, checks the format and prepares the
 * statements that are used most. OpenForUpdate and NoteDamage work together: a reader that meets
 * damage leaves a mark file, and the next writer runs Check and rebuilds the database when the
 * damage is confirmed. File rows carry a CRC seal made by RowSeal and posting segments carry seals
 * checked by DecodePostings, so damage SQLite cannot see is counted in FDamage and the row or
 * segment is not used.
 */
#include "index/QelIndexDb.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "index/QelChecksum.h"

namespace qel {

namespace {

// 3: the trigrams keep the text's case (2 held them upper-cased).
constexpr int kFormat = 3;
// Suffix of the mark file that NoteDamage creates next to the database; Remove deletes it along
// with the journal files.
constexpr const char* kDamageMark = "-damaged";

bool ProvesDamage(sqlite3* Db) {
  // Masking with 0xFF reduces an extended result code to its primary code, so every variant of
  // CORRUPT or NOTADB counts as damage.
  const int rc = sqlite3_errcode(Db) & 0xFF;
  return rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB;
}

// Owns one prepared statement and finalizes it on destruction. A failed prepare leaves FStmt null,
// which only Ok reveals, so callers must check Ok before Step.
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
    // SQLITE_STATIC does not copy the bytes, so the bound string must stay alive and unchanged
    // until the statement is reset or finished.
    sqlite3_bind_blob(FStmt, I, V.data(), int(V.size()), SQLITE_STATIC);
    return *this;
  }
  // SQLITE_ROW or SQLITE_DONE; anything else raises.
  int Step() {
    const int rc = sqlite3_step(FStmt);
    // Any result other than ROW or DONE throws, and the error carries whether the failure proves
    // the database damaged.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
      throw EQelIndexError(std::string("index database: ") + sqlite3_errmsg(FDb), ProvesDamage(FDb));
    return rc;
  }
  std::int64_t Int(int C) { return sqlite3_column_int64(FStmt, C); }
  // The view points into SQLite's own buffer and is valid only until the next Step or Reset, so
  // callers copy it before stepping again. A NULL column gives an empty view.
  std::string_view Bytes(int C) {
    const void* p = sqlite3_column_blob(FStmt, C);
    return p ? std::string_view(static_cast<const char*>(p), std::size_t(sqlite3_column_bytes(FStmt, C)))
             : std::string_view();
  }

 private:
  sqlite3* FDb;
  sqlite3_stmt* FStmt = nullptr;
};

// Makes each prefix ending before a slash, and then the whole path, ignoring errors such as
// existing directories. For "/a/b" it makes "/a" and then "/a/b".
void MakeDirs(const std::string& Dir) {
  for (std::size_t i = 1; i <= Dir.size(); ++i)
    if (i == Dir.size() || Dir[i] == '/') ::mkdir(Dir.substr(0, i).c_str(), 0700);
}

// Chains CRC-32C over the id, each stamp field and the flags, in that order, leaving out the path;
// Files recomputes it and drops rows that do not match.
std::uint32_t RowSeal(const TQelIndexedFile& F) {
  std::uint32_t c = Crc32cOf(F.Id);
  for (const std::uint64_t v : {std::uint64_t(F.Stamp.Size), std::uint64_t(F.Stamp.MTime), std::uint64_t(F.Stamp.CTime),
                                F.Stamp.Dev, F.Stamp.Ino, std::uint64_t(F.Flags)})
    c = Crc32cOf(v, c);
  return c;
}

// Another user who can write the directory can put an index there that
// makes searches skip files.
void CheckDirectory(const std::string& DbPath) {
  const std::size_t slash = DbPath.rfind('/');
  // "index.sqlite" gives ".", "/index.sqlite" gives "/", and "/x/y/index.sqlite" gives "/x/y".
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : DbPath.substr(0, slash);
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) throw EQelIndexError("the index's directory " + dir + ": " + std::strerror(errno));
  // The directory must exist, be a directory, belong to the effective user, and be writable by
  // neither group nor others; otherwise the database is not opened.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0)
    throw EQelIndexError("the index's directory " + dir +
                         " is not a directory of this user's that no one else can write; it is not used");
}

}  // namespace

// Statements prepared once per connection and reused with Reset. The Postings query merges both
// tables ordered by each segment's first id, so segments are decoded in ascending id order.
struct TQelIndexDb::TStatements {
  explicit TStatements(sqlite3* Db)
      : Postings(Db,
                 "SELECT first, ids FROM postings WHERE trigram = ?1 UNION ALL "
                 "SELECT first, ids FROM recent WHERE trigram = ?1 ORDER BY 1"),
        AddFile(
            Db,
            "INSERT INTO files(id, path, size, mtime, ctime, dev, ino, flags, seal) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
            "?)"),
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
  // XDG_CACHE_HOME is used only when it holds an absolute path, and HOME only when it is set and
  // not empty.
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/')
    return std::string(cache) + "/qel/index.sqlite";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.cache/qel/index.sqlite";
  // No home: a directory of this user's own in the temporary directory,
  // checked when opened (another user may have made it first).
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = tmp && *tmp == '/' ? tmp : "/tmp";
  // For example, effective uid 1000 with no TMPDIR gives "/tmp/qel-1000/index.sqlite".
  return dir + "/qel-" + std::to_string(::geteuid()) + "/index.sqlite";
}

void TQelIndexDb::Remove(const std::string& Path) {
  // Errors from unlink are ignored, so files that are already missing do no harm.
  for (const char* suffix : {"", "-wal", "-shm", kDamageMark}) ::unlink((Path + suffix).c_str());
}

// Without a damage mark the open database is returned as it is. With a mark, a clean Check removes
// the mark, and confirmed damage or an error flagged Damaged leads to removal and a fresh
// database. Errors not flagged Damaged are rethrown.
std::unique_ptr<TQelIndexDb> TQelIndexDb::OpenForUpdate(const std::string& Path, std::string& Rebuilt, int BusyMs) {
  Rebuilt.clear();
  try {
    auto db = std::make_unique<TQelIndexDb>(Path, true, BusyMs);
    const std::string mark = Path + kDamageMark;
    if (::access(mark.c_str(), F_OK) != 0) return db;
    const std::string damage = db->Check();
    if (damage.empty()) {
      ::unlink(mark.c_str());
      return db;
    }
    Rebuilt = "the index " + Path + " is damaged (" + damage + ")";
  } catch (const EQelIndexError& e) {
    if (!e.Damaged()) throw;
    Rebuilt = e.what();
  }
  // The first connection was scoped to the try block and is closed by now, so the files are
  // removed while no connection here holds them.
  Remove(Path);
  return std::make_unique<TQelIndexDb>(Path, true, BusyMs);
}

void TQelIndexDb::NoteDamage(const std::string& Path) {
  // O_NOFOLLOW refuses to follow a symbolic link at the mark's path, and an existing mark is left
  // as it is; only the file's existence matters.
  const int fd = ::open((Path + kDamageMark).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) ::close(fd);
}

TQelIndexDb::TQelIndexDb(const std::string& Path, bool Create, int BusyMs) : FPath(Path) {
  if (Create) {
    const std::size_t slash = Path.rfind('/');
    if (slash != std::string::npos && slash > 0) MakeDirs(Path.substr(0, slash));
  }
  CheckDirectory(Path);
  // NOMUTEX drops SQLite's locking for this connection, so it must be used by one thread at a
  // time.
  const int flags = SQLITE_OPEN_READWRITE | (Create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(Path.c_str(), &FDb, flags, nullptr) != SQLITE_OK) {
    const std::string reason = FDb ? sqlite3_errmsg(FDb) : "out of memory";
    const bool damaged = FDb && ProvesDamage(FDb);
    sqlite3_close(FDb);
    FDb = nullptr;
    throw EQelIndexError("cannot open the index " + Path + ": " + reason, damaged);
  }
  FBusyMs = BusyMs;
  sqlite3_busy_handler(FDb, &TQelIndexDb::Busy, this);
  try {
    Exec("PRAGMA synchronous=NORMAL", "setting the synchronous mode");
    // Only a writer makes the schema: a search must not wait for the write
    // lock a build holds (readers of a WAL database never do).
    if (Create && !HasFormat()) {
      UseWal();
      Begin();
      // The literal format 3 here must equal kFormat, or the check below rejects the database this
      // step has just made.
      Exec(
          "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL);"
          "CREATE TABLE IF NOT EXISTS roots(path BLOB PRIMARY KEY, started INTEGER NOT NULL, updated INTEGER NOT "
          "NULL, sources INTEGER NOT NULL DEFAULT 0);"
          "CREATE TABLE IF NOT EXISTS files(id INTEGER PRIMARY KEY, path BLOB NOT NULL UNIQUE, size INTEGER NOT NULL,"
          " mtime INTEGER NOT NULL, ctime INTEGER NOT NULL, dev INTEGER NOT NULL, ino INTEGER NOT NULL,"
          " flags INTEGER NOT NULL, seal INTEGER NOT NULL);"
          "CREATE TABLE IF NOT EXISTS postings(trigram INTEGER NOT NULL, first INTEGER NOT NULL, ids BLOB NOT NULL,"
          " PRIMARY KEY(trigram, first)) WITHOUT ROWID;"
          "CREATE TABLE IF NOT EXISTS recent(trigram INTEGER NOT NULL, first INTEGER NOT NULL, ids BLOB NOT NULL,"
          " PRIMARY KEY(trigram, first)) WITHOUT ROWID;"
          "INSERT OR IGNORE INTO meta VALUES ('format', 3), ('next_id', 1);",
          "making the tables");
      Commit();
    }
    {
      TStmt format(FDb, "SELECT value FROM meta WHERE key = 'format'");
      if (!format.Ok()) Fail("not an index");
      // A missing or older format is flagged Damaged, so OpenForUpdate replaces it; a newer format
      // is not flagged, so the database is left for the program that reads it.
      if (format.Step() != SQLITE_ROW) throw EQelIndexError("the index " + Path + " has no format", true);
      const std::int64_t version = format.Int(0);
      if (version < kFormat) throw EQelIndexError("the index " + Path + " has an older format", true);
      if (version != kFormat) throw EQelIndexError("the index " + Path + " has a format this program does not read");
    }
    // The inside options of the roots came later: a writer adds their
    // column (a reader takes the roots of a database without it as indexed
    // without them); programs before it read the column's databases alike.
    FRootSources = HasRootSources();
    // The column is tested again under the write lock, because another writer may have added it
    // between the first test and Begin.
    if (!FRootSources && Create) {
      Begin();
      try {
        if (!HasRootSources())
          Exec("ALTER TABLE roots ADD COLUMN sources INTEGER NOT NULL DEFAULT 0", "adding the roots' inside options");
        Commit();
      } catch (...) {
        Rollback();
        throw;
      }
      FRootSources = true;
    }
    FStmts = std::make_unique<TStatements>(FDb);
    if (!FStmts->Ok()) Fail("preparing its statements");
  } catch (...) {
    // On any failure the statements are finalized before the connection closes, and no half-open
    // object is left behind.
    FStmts.reset();
    sqlite3_close_v2(FDb);
    FDb = nullptr;
    throw;
  }
}

TQelIndexDb::~TQelIndexDb() {
  FStmts.reset();
  if (FDb) {
    // Rolls back a transaction left open, for example by an exception between Begin and Commit,
    // before closing.
    if (!sqlite3_get_autocommit(FDb)) sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(FDb);
  }
}

// Waits a little longer each time, up to a few milliseconds a step: a
// writer often holds the lock for a moment only (another process making the
// tables), and SQLite's own handler sleeps longer steps.
int TQelIndexDb::Busy(void* Self, int Count) {
  auto& db = *static_cast<TQelIndexDb*>(Self);
  const auto now = std::chrono::steady_clock::now();
  // Count is 0 on the first call for a lock, which restarts the deadline; once FBusyMs has passed,
  // returning 0 makes SQLite report busy.
  if (Count == 0) db.FBusySince = now;
  if (now - db.FBusySince >= std::chrono::milliseconds(db.FBusyMs)) return 0;
  // The sleep doubles from 250 µs at Count 0 up to 8 ms from Count 5 on.
  std::this_thread::sleep_for(std::chrono::microseconds(250) * (1 << std::min(Count, 5)));
  return 1;
}

// Preparing a query that names the column succeeds only when the column exists; LIMIT 0 keeps it
// from reading any rows.
bool TQelIndexDb::HasRootSources() { return TStmt(FDb, "SELECT sources FROM roots LIMIT 0").Ok(); }

// Maps the source options to the flag bits that Roots keeps with the SourceBits mask.
std::uint32_t QelSourceBits(const TQelSourceOptions& Sources) {
  return (Sources.Archives ? TQelIndexedFile::ReadArchives : 0) |
         (Sources.Documents ? TQelIndexedFile::ReadDocuments : 0);
}

bool TQelIndexDb::HasFormat() {
  TStmt s(FDb, "SELECT value FROM meta WHERE key = 'format'");
  return s.Ok() && s.Step() == SQLITE_ROW;
}

// Turning the journal into a WAL needs the database to itself for a moment,
// and when two connections ask at once SQLite answers "busy" to one of them
// without calling the busy handler (it holds a lock the other waits for).
void TQelIndexDb::UseWal() {
  for (int count = 0;; ++count) {
    const int rc = sqlite3_exec(FDb, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return;
    // Busy or locked results are retried with the same backoff and deadline as the busy handler;
    // any other error, or an expired deadline, throws.
    if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || !Busy(this, count)) Fail("turning on the write-ahead log");
  }
}

void TQelIndexDb::Fail(const std::string& What) {
  throw EQelIndexError("index " + FPath + ": " + What + ": " + sqlite3_errmsg(FDb), ProvesDamage(FDb));
}

void TQelIndexDb::Exec(const char* Sql, const char* What) {
  if (sqlite3_exec(FDb, Sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(What);
}

void TQelIndexDb::Rollback() {
  if (!sqlite3_get_autocommit(FDb)) sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
}

// BEGIN is deferred and takes its snapshot only at its first read, so one read follows at once to
// fix the snapshot at construction.
TQelIndexDb::TSnapshot::TSnapshot(TQelIndexDb& Db) : FDb(Db) {
  FDb.Exec("BEGIN", "starting a read");
  try {
    // A deferred transaction takes its snapshot at its first read.
    TStmt s(FDb.FDb, "SELECT value FROM meta WHERE key = 'format'");
    if (!s.Ok()) FDb.Fail("starting a read");
    s.Step();
  } catch (...) {
    FDb.Rollback();
    throw;
  }
}

// Rolling back ends the read transaction; it has made no changes to undo.
TQelIndexDb::TSnapshot::~TSnapshot() { FDb.Rollback(); }

std::vector<TQelIndexRoot> TQelIndexDb::Roots() {
  std::vector<TQelIndexRoot> out;
  TStmt s(FDb, FRootSources ? "SELECT path, started, updated, sources FROM roots ORDER BY path"
                            : "SELECT path, started, updated, 0 FROM roots ORDER BY path");
  if (!s.Ok()) Fail("reading the roots");
  while (s.Step() == SQLITE_ROW)
    out.push_back({std::string(s.Bytes(0)), s.Int(1), s.Int(2), std::uint32_t(s.Int(3)) & TQelIndexedFile::SourceBits});
  return out;
}

std::vector<TQelIndexedFile> TQelIndexDb::Files(const std::string& Root, bool Paths) {
  std::vector<TQelIndexedFile> out;
  std::string sql = Paths ? "SELECT id, path" : "SELECT id, NULL";
  sql += ", size, mtime, ctime, dev, ino, flags, seal FROM files";
  // A non-empty Root matches the root itself and the paths strictly between "Root/" and "Root0".
  if (!Root.empty()) sql += " WHERE path = ?1 OR (path > ?2 AND path < ?3)";
  TStmt s(FDb, sql.c_str());
  if (!s.Ok()) Fail("reading the files");
  // The paths below Root lie between "Root/" and "Root0" ('0' follows '/').
  std::string below = Root;
  if (below.empty() || below.back() != '/') below += '/';
  std::string limit = below;
  // '0' is the byte right after '/', so "/a/b" gives "/a/b/" and "/a/b0", and blob comparison
  // keeps "/a/bc" outside the range.
  limit.back() = char('/' + 1);
  if (!Root.empty()) s.Blob(1, Root).Blob(2, below).Blob(3, limit);
  while (s.Step() == SQLITE_ROW) {
    TQelIndexedFile f;
    f.Id = TQelFileId(s.Int(0));
    f.Path = s.Bytes(1);
    f.Stamp = {s.Int(2), s.Int(3), s.Int(4), std::uint64_t(s.Int(5)), std::uint64_t(s.Int(6))};
    f.Flags = std::uint32_t(s.Int(7));
    // A row whose seal fails is counted in FDamage and skipped instead of throwing, so one bad row
    // does not hide the others.
    if (std::int64_t(RowSeal(f)) != s.Int(8)) {
      ++FDamage;
      continue;
    }
    out.push_back(std::move(f));
  }
  return out;
}

bool TQelIndexDb::Postings(TQelTrigram Trigram, std::vector<TQelFileId>& Ids) {
  TStmt& s = FStmts->Postings;
  s.Reset().Bind(1, std::int64_t(Trigram));
  const std::size_t had = Ids.size();
  bool sound = true;
  while (sound && s.Step() == SQLITE_ROW) {
    const std::int64_t first = s.Int(0);
    sound =
        first >= 0 && first <= std::int64_t(UINT32_MAX) && DecodePostings(s.Bytes(1), Trigram, TQelFileId(first), Ids);
  }
  s.Reset();
  // On damage the partly appended ids are cut back, so Ids holds what it held before the call.
  if (!sound) {
    Ids.resize(had);
    ++FDamage;
  }
  return sound;
}

std::int64_t TQelIndexDb::FileCount() {
  TStmt s(FDb, "SELECT count(*) FROM files");
  if (!s.Ok() || s.Step() != SQLITE_ROW) Fail("counting the files");
  return s.Int(0);
}

std::int64_t TQelIndexDb::SizeBytes() {
  std::int64_t total = 0;
  struct stat st;
  // Adds the sizes of the main file and the write-ahead log; a file that is missing adds nothing.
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
      // quick_check reports a single "ok" row when sound, so every other line is joined into the
      // result.
      if (line != "ok") result += (result.empty() ? "" : "; ") + line;
    }
    if (!result.empty()) return result;
    const std::int64_t before = FDamage;
    Files(std::string(), false);
    // Only the rise in FDamage during this pass counts, not damage met earlier on this connection.
    if (FDamage != before) return std::to_string(FDamage - before) + " file rows fail their seal";
    // Every segment must read back, in order within its list.
    TStmt p(FDb,
            "SELECT trigram, first, ids, 0 FROM postings UNION ALL SELECT trigram, first, ids, 1 FROM recent "
            "ORDER BY 1, 2");
    if (!p.Ok()) return sqlite3_errmsg(FDb);
    std::vector<TQelFileId> ids;
    std::int64_t list = -1, bad = 0;
    while (p.Step() == SQLITE_ROW) {
      // The ids are cleared whenever the trigram changes, so each list's segments are checked in
      // order only against the segments of the same list.
      if (p.Int(0) != list) {
        list = p.Int(0);
        ids.clear();
      }
      const std::int64_t first = p.Int(1);
      if (first < 0 || first > std::int64_t(UINT32_MAX) ||
          !DecodePostings(p.Bytes(2), TQelTrigram(list), TQelFileId(first), ids))
        ++bad;
    }
    if (bad) return std::to_string(bad) + " posting segments fail their seal";
  } catch (const EQelIndexError& e) {
    return e.what();
  }
  return {};
}

TQelFileId TQelIndexDb::TakeIds(std::uint32_t Count) {
  TStmt s(FDb, "SELECT value FROM meta WHERE key = 'next_id'");
  if (!s.Ok() || s.Step() != SQLITE_ROW) Fail("taking file ids");
  const std::int64_t first = s.Int(0);
  // Ids run from first to first + Count - 1, so the stored next id may reach UINT32_MAX. For
  // example a next id of 10 and Count 5 returns 10, stores 15 and takes ids 10 to 14.
  if (first < 1 || first + std::int64_t(Count) > std::int64_t(UINT32_MAX))
    throw EQelIndexError("index " + FPath + ": file ids are used up; remove the index and build it again");
  TStmt u(FDb, "UPDATE meta SET value = ? WHERE key = 'next_id'");
  if (!u.Ok()) Fail("taking file ids");
  u.Bind(1, first + Count).Step();
  return TQelFileId(first);
}

void TQelIndexDb::SetRoot(const std::string& Root, std::int64_t Started, std::int64_t Updated, std::uint32_t Sources) {
  // Without the column (a reader's connection to an older database) the
  // root reads as indexed without inside options, which only walks more.
  TStmt s(FDb, FRootSources ? "INSERT OR REPLACE INTO roots(path, started, updated, sources) VALUES (?, ?, ?, ?)"
                            : "INSERT OR REPLACE INTO roots(path, started, updated) VALUES (?, ?, ?)");
  if (!s.Ok()) Fail("writing a root");
  s.Blob(1, Root).Bind(2, Started).Bind(3, Updated);
  if (FRootSources) s.Bind(4, Sources);
  s.Step();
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
      .Bind(8, F.Flags)
      .Bind(9, std::int64_t(RowSeal(F)))
      .Step();
}

void TQelIndexDb::AddSegment(TQelTrigram Trigram, TQelFileId First, std::string& Blob, bool Recent) {
  // The seal is written into the caller's Blob before binding, and the statement reads that same
  // buffer during Step.
  SealSegment(Blob, Trigram);
  (Recent ? FStmts->AddRecent : FStmts->AddSegment)
      .Reset()
      .Bind(1, std::int64_t(Trigram))
      .Bind(2, First)
      .Blob(3, Blob)
      .Step();
}

}  // namespace qel
