/*
 * Maps INI calls onto a TQelRegistryDb. The constructor resolves the opened key to a row id
 * (FKey). Each section is looked up beneath FKey as a key path, and values are rows of that key.
 * Reads give defaults or empty lists when the key or section is missing. Writes create sections as
 * needed and stay in the database's open transaction until UpdateFile commits.
 */
#include "services/QelRegIniFile.h"

#include "component/QelStringList.h"
#include "services/QelIniLines.h"
#include "services/QelRegistryDb.h"

namespace qel {

TQelRegIniFile::TQelRegIniFile(HKEY Key, const String& RemoteComputer, const String& FileName, bool ReadOnly,
                               const String& DatabaseFile)
    : FRoot(Key), FKeyPath(FileName), FAccess(ReadOnly ? KEY_READ : KEY_ALL_ACCESS) {
  // Refused before any database is opened.
  if (!RemoteComputer.empty()) throw ERegistryException(u"Remote registry access is not available: " + RemoteComputer);
  FDb = std::make_unique<TQelRegistryDb>(DatabaseFile.empty() ? TQelRegistryDb::DefaultFileName() : DatabaseFile,
                                         ReadOnly);
  if (ReadOnly) {
    // Read-only opening creates nothing, and FKey may stay empty.
    FKey = FDb->FindKey(FRoot, FKeyPath);
  } else {
    // The root row must already exist, so an unknown HKEY raises instead of gaining keys.
    if (!FDb->FindKey(FRoot, String())) throw ERegistryException(u"Invalid registry root key");
    FKey = FDb->CreateKey(FRoot, FKeyPath);
  }
}

TQelRegIniFile::~TQelRegIniFile() = default;

void TQelRegIniFile::CheckWritable() const {
  if (FDb->ReadOnly()) throw ERegistryException(u"Registry key opened for reading: " + FKeyPath);
}

std::optional<std::int64_t> TQelRegIniFile::FindSection(const String& Section) {
  if (!FKey) return std::nullopt;
  // An empty section splits into no parts and yields FKey itself; "a\b" yields subkey b of subkey
  // a.
  return FDb->FindKey(*FKey, Section);
}

std::int64_t TQelRegIniFile::CreateSection(const String& Section) {
  CheckWritable();
  return FDb->CreateKey(*FKey, Section);
}

String TQelRegIniFile::ReadString(const String& Section, const String& Ident, const String& Default) {
  const auto key = FindSection(Section);
  if (!key) return Default;
  const auto v = FDb->ReadValue(*key, Ident);
  return v ? *v : Default;
}

void TQelRegIniFile::WriteString(const String& Section, const String& Ident, const String& Value) {
  // The section path is created when missing, so the write always has a key.
  FDb->WriteValue(CreateSection(Section), Ident, Value);
}

void TQelRegIniFile::ReadSection(const String& Section, TStringList& Idents) {
  Idents.Clear();
  if (const auto key = FindSection(Section))
    for (const auto& [name, data] : FDb->Values(*key)) Idents.Add(name);
}

void TQelRegIniFile::ReadSections(TStringList& Sections) {
  Sections.Clear();
  if (FKey)
    for (const String& name : FDb->SubKeyNames(*FKey)) Sections.Add(name);
}

void TQelRegIniFile::ReadSectionValues(const String& Section, TStringList& Values) {
  Values.Clear();
  if (const auto key = FindSection(Section))
    for (const auto& [name, data] : FDb->Values(*key)) Values.Add(name + u"=" + data);
}

void TQelRegIniFile::EraseSection(const String& Section) {
  CheckWritable();
  // The opened key itself keeps existing; its values and subkeys go.
  if (const auto key = FindSection(Section)) {
    // Erasing the opened key's own section empties it but keeps its row, so FKey stays valid.
    if (*key == *FKey) {
      for (const String& sub : FDb->SubKeyNames(*key))
        if (const auto k = FDb->FindKey(*key, sub)) FDb->DeleteKey(*k);
      for (const auto& [name, data] : FDb->Values(*key)) FDb->DeleteValue(*key, name);
    } else {
      FDb->DeleteKey(*key);
    }
  }
}

void TQelRegIniFile::DeleteKey(const String& Section, const String& Ident) {
  CheckWritable();
  // A missing section or value changes nothing.
  if (const auto key = FindSection(Section)) FDb->DeleteValue(*key, Ident);
}

bool TQelRegIniFile::SectionExists(const String& Section) { return FindSection(Section).has_value(); }

bool TQelRegIniFile::ValueExists(const String& Section, const String& Ident) {
  const auto key = FindSection(Section);
  return key && FDb->ReadValue(*key, Ident).has_value();
}

// Commits every change since opening. Uncommitted changes are rolled back when the database is
// destroyed.
void TQelRegIniFile::UpdateFile() { FDb->Commit(); }

}  // namespace qel
