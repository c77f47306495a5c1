// The registry on this platform: one SQLite database per user,
// registry.db in the user's configuration directory. Keys are rows with
// their parent; values are named texts under a key. The six root keys are
// top-level rows whose ids are their handle values (0x80000000 ...).
// Key and value names are compared without regard to ASCII case.
//
// One object is one connection, for one operation: read-only connections
// for reading (a missing database then reads as empty), otherwise a
// connection that creates the database when needed and runs the whole
// operation in one write transaction (BEGIN IMMEDIATE ... COMMIT). The
// journal is WAL and a busy timeout makes a second process wait for the
// first instead of failing. Every statement is parameterised. Failures
// raise ERegistryException with SQLite's text; a transaction not committed
// is rolled back.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/QelExceptions.h"
#include "platform/QelTypes.h"

struct sqlite3;

namespace qel {

class ERegistryException : public Exception {
  using Exception::Exception;
};

class TQelRegistryDb {
 public:
  // The database file: $XDG_CONFIG_HOME/qel/registry.db.
  static String DefaultFileName();
  // Waiting for another writer, in milliseconds.
  static constexpr int kBusyTimeoutMs = 10000;

  TQelRegistryDb(const String& FileName, bool ReadOnly);
  ~TQelRegistryDb();
  TQelRegistryDb(const TQelRegistryDb&) = delete;
  TQelRegistryDb& operator=(const TQelRegistryDb&) = delete;

  bool ReadOnly() const { return FReadOnly; }
  // False for a read-only connection to a database that does not exist.
  bool Present() const { return FDb != nullptr; }

  // Key ids by a path of names below Parent ("a\b\c"; empty: Parent).
  std::optional<std::int64_t> FindKey(std::int64_t Parent, StringView Path);
  std::int64_t CreateKey(std::int64_t Parent, StringView Path);
  void DeleteKey(std::int64_t Key);  // with its subkeys and values
  std::vector<String> SubKeyNames(std::int64_t Key);

  std::optional<String> ReadValue(std::int64_t Key, StringView Name);
  void WriteValue(std::int64_t Key, StringView Name, StringView Value);
  bool DeleteValue(std::int64_t Key, StringView Name);
  // Names and data of a key's values, in the order they were first written.
  std::vector<std::pair<String, String>> Values(std::int64_t Key);

  void Commit();

 private:
  void Prepare();
  [[noreturn]] void Fail(const char* What);
  void Exec(const char* Sql);

  sqlite3* FDb = nullptr;
  bool FReadOnly;
  bool FInTransaction = false;
  String FFileName;
};

}  // namespace qel
