/*
 * Stores the registry in two SQLite tables. keys forms a tree through parent ids under six fixed
 * root rows, and vals holds each key's named text values. A writable database opens one immediate
 * transaction in Prepare, and later statements run inside it until Commit. A read-only one opens
 * only an existing file, and reads as empty (FDb null) when the file or its tables are missing.
 * Each operation prepares a TStatement, binds UTF-8 text, steps it, and raises ERegistryException
 * through Fail on any unexpected result.
 */
#include "services/QelRegistryDb.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <string>

#include "platform/QelUnicode.h"
#include "services/QelPaths.h"

namespace qel {

namespace {

// Owns one prepared statement.
class TStatement {
 public:
  TStatement(sqlite3* Db, const char* Sql) {
    // A failed prepare leaves FStmt null; Ok() reports it, and sqlite3_finalize accepts null.
    if (sqlite3_prepare_v2(Db, Sql, -1, &FStmt, nullptr) != SQLITE_OK) FStmt = nullptr;
  }
  ~TStatement() { sqlite3_finalize(FStmt); }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;

  bool Ok() const { return FStmt != nullptr; }
  void Bind(int Index, std::int64_t Value) { sqlite3_bind_int64(FStmt, Index, Value); }
  void Bind(int Index, StringView Text) {
    const std::string utf8 = StringToFileName(Text);
    // SQLITE_TRANSIENT makes SQLite copy the text, since utf8 is destroyed on return.
    sqlite3_bind_text(FStmt, Index, utf8.data(), int(utf8.size()), SQLITE_TRANSIENT);
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step() { return sqlite3_step(FStmt); }
  std::int64_t Int(int Column) { return sqlite3_column_int64(FStmt, Column); }
  String Text(int Column) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(FStmt, Column));
    // The length comes from sqlite3_column_bytes; a NULL column reads as empty.
    return p ? FileNameToString(std::string_view(p, std::size_t(sqlite3_column_bytes(FStmt, Column)))) : String();
  }

 private:
  sqlite3_stmt* FStmt = nullptr;
};

// These ids equal the header's HKEY constants, so a root handle is used directly as a key id.
constexpr struct {
  std::int64_t Id;
  const char* Name;
} kRoots[] = {{0x80000000LL, "HKEY_CLASSES_ROOT"},   {0x80000001LL, "HKEY_CURRENT_USER"},
              {0x80000002LL, "HKEY_LOCAL_MACHINE"},  {0x80000003LL, "HKEY_USERS"},
              {0x80000005LL, "HKEY_CURRENT_CONFIG"}, {0x80000006LL, "HKEY_DYN_DATA"}};

// COLLATE NOCASE makes key and value names match regardless of ASCII case. The cascades work only
// with foreign_keys on, which Prepare sets.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS keys ("
    " id INTEGER PRIMARY KEY,"
    " parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,"
    " name TEXT NOT NULL COLLATE NOCASE,"
    " UNIQUE (parent, name));"
    "CREATE TABLE IF NOT EXISTS vals ("
    " key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,"
    " name TEXT NOT NULL COLLATE NOCASE,"
    " data TEXT NOT NULL,"
    " PRIMARY KEY (key, name));";

// Empty parts are dropped: "\A\\B\" gives "A" and "B". An empty path gives none, so FindKey and
// CreateKey then answer Parent.
std::vector<StringView> SplitPath(StringView Path) {
  std::vector<StringView> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= Path.size(); ++i) {
    if (i < Path.size() && Path[i] != u'\\') continue;
    if (i > start) parts.push_back(Path.substr(start, i - start));
    start = i + 1;
  }
  return parts;
}

}  // namespace

String TQelRegistryDb::DefaultFileName() { return UserConfigDirectory() + u"registry.db"; }

TQelRegistryDb::TQelRegistryDb(const String& FileName, bool ReadOnly) : FReadOnly(ReadOnly), FFileName(FileName) {
  const std::string path = StringToFileName(FileName);
  if (ReadOnly) {
    struct stat st;
    // With no file, FDb stays null and every read answers empty or none.
    if (::stat(path.c_str(), &st) != 0) return;  // nothing stored yet
  } else {
    try {
      // The directory is created before opening, since SQLite does not create it.
      ForceDirectories(ExtractFilePath(FileName));
    } catch (const Exception& e) {
      throw ERegistryException(u"Registry " + FileName + u": " + e.Message());
    }
  }
  const int flags = ReadOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  const int rc = sqlite3_open_v2(path.c_str(), &FDb, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  try {
    if (rc != SQLITE_OK) Fail("open");
    Prepare();
  } catch (...) {
    // FDb is nulled after closing, so the destructor does nothing for a failed open.
    if (FInTransaction) sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(FDb);
    FDb = nullptr;
    throw;
  }
}

void TQelRegistryDb::Prepare() {
  // Waits up to kBusyTimeoutMs for another connection's lock instead of failing at once.
  sqlite3_busy_timeout(FDb, kBusyTimeoutMs);
  Exec("PRAGMA foreign_keys = ON");
  if (FReadOnly) {
    // A database without the tables (never written) reads as empty.
    TStatement probe(FDb, "SELECT 1 FROM keys LIMIT 1");
    if (!probe.Ok()) {
      // A missing table fails to prepare with SQLITE_ERROR and reads as empty; any other code is a
      // real read error.
      if (sqlite3_errcode(FDb) != SQLITE_ERROR) Fail("read");
      sqlite3_close(FDb);
      FDb = nullptr;
    } else if (const int rc = probe.Step(); rc != SQLITE_ROW && rc != SQLITE_DONE) {
      Fail("read");
    }
    return;
  }
  ::chmod(StringToFileName(FFileName).c_str(), 0600);
  Exec("PRAGMA journal_mode = WAL");
  // IMMEDIATE takes the write lock at open, so a second writer waits here rather than failing
  // midway. WAL lets readers go on meanwhile.
  Exec("BEGIN IMMEDIATE");
  FInTransaction = true;
  Exec(kSchema);
  for (const auto& r : kRoots) {
    // The id primary key makes repeated opens ignore existing roots.
    TStatement s(FDb, "INSERT OR IGNORE INTO keys (id, parent, name) VALUES (?1, NULL, ?2)");
    if (!s.Ok()) Fail("create");
    s.Bind(1, r.Id);
    s.Bind(2, FromUtf8(r.Name));
    if (s.Step() != SQLITE_DONE) Fail("create");
  }
}

TQelRegistryDb::~TQelRegistryDb() {
  if (!FDb) return;
  if (FInTransaction) sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(FDb);
}

void TQelRegistryDb::Fail(const char* What) {
  String reason = FDb ? FromUtf8(sqlite3_errmsg(FDb)) : String(u"out of memory");
  // E.g. "Registry /x/registry.db (read): " followed by SQLite's message.
  throw ERegistryException(u"Registry " + FFileName + u" (" + FromUtf8(What) + u"): " + reason);
}

void TQelRegistryDb::Exec(const char* Sql) {
  if (sqlite3_exec(FDb, Sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail("statement");
}

void TQelRegistryDb::Commit() {
  // Read-only and already committed databases do nothing here.
  if (!FDb || !FInTransaction) return;
  Exec("COMMIT");
  FInTransaction = false;
}

std::optional<std::int64_t> TQelRegistryDb::FindKey(std::int64_t Parent, StringView Path) {
  if (!FDb) return std::nullopt;
  std::int64_t key = Parent;
  {
    // The parent is checked first, so a missing parent gives none even for an empty path. The
    // constructor relies on this to test the root.
    TStatement root(FDb, "SELECT id FROM keys WHERE id = ?1");
    if (!root.Ok()) Fail("read");
    root.Bind(1, Parent);
    const int rc = root.Step();
    if (rc == SQLITE_DONE) return std::nullopt;
    if (rc != SQLITE_ROW) Fail("read");
  }
  for (StringView name : SplitPath(Path)) {
    TStatement s(FDb, "SELECT id FROM keys WHERE parent = ?1 AND name = ?2");
    if (!s.Ok()) Fail("read");
    s.Bind(1, key);
    s.Bind(2, name);
    const int rc = s.Step();
    if (rc == SQLITE_DONE) return std::nullopt;
    if (rc != SQLITE_ROW) Fail("read");
    // Descends one level per path part, stopping at the first missing name.
    key = s.Int(0);
  }
  return key;
}

std::int64_t TQelRegistryDb::CreateKey(std::int64_t Parent, StringView Path) {
  std::int64_t key = Parent;
  for (StringView name : SplitPath(Path)) {
    // Insert-or-ignore, then select, yields the id of either the new row or the existing one;
    // NOCASE lets "qel" find "Qel".
    TStatement ins(FDb, "INSERT OR IGNORE INTO keys (parent, name) VALUES (?1, ?2)");
    if (!ins.Ok()) Fail("write");
    ins.Bind(1, key);
    ins.Bind(2, name);
    if (ins.Step() != SQLITE_DONE) Fail("write");
    TStatement s(FDb, "SELECT id FROM keys WHERE parent = ?1 AND name = ?2");
    if (!s.Ok()) Fail("write");
    s.Bind(1, key);
    s.Bind(2, name);
    if (s.Step() != SQLITE_ROW) Fail("write");
    key = s.Int(0);
  }
  return key;
}

void TQelRegistryDb::DeleteKey(std::int64_t Key) {
  // Subkeys and values go with it (ON DELETE CASCADE).
  TStatement s(FDb, "DELETE FROM keys WHERE id = ?1 AND parent IS NOT NULL");
  if (!s.Ok()) Fail("delete");
  s.Bind(1, Key);
  if (s.Step() != SQLITE_DONE) Fail("delete");
}

std::vector<String> TQelRegistryDb::SubKeyNames(std::int64_t Key) {
  std::vector<String> names;
  if (!FDb) return names;
  // Ordering by id lists subkeys in creation order.
  TStatement s(FDb, "SELECT name FROM keys WHERE parent = ?1 ORDER BY id");
  if (!s.Ok()) Fail("read");
  s.Bind(1, Key);
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) names.push_back(s.Text(0));
  if (rc != SQLITE_DONE) Fail("read");
  return names;
}

std::optional<String> TQelRegistryDb::ReadValue(std::int64_t Key, StringView Name) {
  if (!FDb) return std::nullopt;
  TStatement s(FDb, "SELECT data FROM vals WHERE key = ?1 AND name = ?2");
  if (!s.Ok()) Fail("read");
  s.Bind(1, Key);
  s.Bind(2, Name);
  const int rc = s.Step();
  if (rc == SQLITE_DONE) return std::nullopt;
  if (rc != SQLITE_ROW) Fail("read");
  return s.Text(0);
}

void TQelRegistryDb::WriteValue(std::int64_t Key, StringView Name, StringView Value) {
  TStatement s(FDb,
               "INSERT INTO vals (key, name, data) VALUES (?1, ?2, ?3) "
               "ON CONFLICT (key, name) DO UPDATE SET data = excluded.data");
  if (!s.Ok()) Fail("write");
  s.Bind(1, Key);
  s.Bind(2, Name);
  s.Bind(3, Value);
  if (s.Step() != SQLITE_DONE) Fail("write");
}

bool TQelRegistryDb::DeleteValue(std::int64_t Key, StringView Name) {
  TStatement s(FDb, "DELETE FROM vals WHERE key = ?1 AND name = ?2");
  if (!s.Ok()) Fail("delete");
  s.Bind(1, Key);
  s.Bind(2, Name);
  if (s.Step() != SQLITE_DONE) Fail("delete");
  // True only when a row was actually removed.
  return sqlite3_changes(FDb) > 0;
}

std::vector<std::pair<String, String>> TQelRegistryDb::Values(std::int64_t Key) {
  std::vector<std::pair<String, String>> values;
  if (!FDb) return values;
  // rowid order lists values in the order they were first written.
  TStatement s(FDb, "SELECT name, data FROM vals WHERE key = ?1 ORDER BY rowid");
  if (!s.Ok()) Fail("read");
  s.Bind(1, Key);
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) values.emplace_back(s.Text(0), s.Text(1));
  if (rc != SQLITE_DONE) Fail("read");
  return values;
}

}  // namespace qel
