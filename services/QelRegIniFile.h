// TQelRegIniFile: the registry seen as an INI file. The opened key (root
// and key path) is the file; a section is a subkey of it (a path with "\"
// reaches deeper; the empty name is the opened key itself) and a value is a
// named value of that subkey.
//
// Opened read-only, it reads through a read-only connection and a missing
// key reads as empty; otherwise it creates the key path when missing and
// makes every change of this object in one transaction that UpdateFile
// commits (freed without UpdateFile, the changes are rolled back).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "services/QelCustomIniFile.h"

namespace qel {

class TQelRegistryDb;

// Registry root handles.
using HKEY = std::uint32_t;
inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
inline constexpr HKEY HKEY_USERS = 0x80000003u;
inline constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005u;
inline constexpr HKEY HKEY_DYN_DATA = 0x80000006u;

// Access masks of the opened key (recorded; the database has no per-key
// access control).
inline constexpr std::uint32_t KEY_READ = 131097;        // 0x20019
inline constexpr std::uint32_t KEY_ALL_ACCESS = 983103;  // 0xF003F

class TQelRegIniFile : public TQelCustomIniFile {
 public:
  QEL_CLASS_NAME(TQelRegIniFile)
  // RemoteComputer must be empty (the registry is the local one).
  // DatabaseFile empty: TQelRegistryDb::DefaultFileName().
  TQelRegIniFile(HKEY Key, const String& RemoteComputer, const String& FileName, bool ReadOnly,
                 const String& DatabaseFile = String());
  ~TQelRegIniFile() override;

  const String& FQelFileName() const { return FKeyPath; }
  HKEY RootKey() const { return FRoot; }
  std::uint32_t Access() const { return FAccess; }
  bool LazyWrite() const { return true; }

  String ReadString(const String& Section, const String& Ident, const String& Default) override;
  void WriteString(const String& Section, const String& Ident, const String& Value) override;
  void ReadSection(const String& Section, TStringList& Idents) override;
  void ReadSections(TStringList& Sections) override;
  void ReadSectionValues(const String& Section, TStringList& Values) override;
  void EraseSection(const String& Section) override;
  void DeleteKey(const String& Section, const String& Ident) override;
  bool SectionExists(const String& Section) override;
  bool ValueExists(const String& Section, const String& Ident) override;
  void UpdateFile() override;

 private:
  std::optional<std::int64_t> FindSection(const String& Section);
  std::int64_t CreateSection(const String& Section);
  void CheckWritable() const;

  std::unique_ptr<TQelRegistryDb> FDb;
  HKEY FRoot;
  String FKeyPath;
  std::uint32_t FAccess;
  std::optional<std::int64_t> FKey;  // the opened key; none: missing (read-only)
};

}  // namespace qel
