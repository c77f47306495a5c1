// The section/value model that every settings store offers: named texts in
// named sections. The INI file, the memory image and the registry each
// implement it; integers and booleans are stored as their decimal texts
// ("1" and "0" for booleans) and read back leniently (a text that is not a
// number gives the default).
//
// A store object is one operation's view of its store: changes are made on
// the object and become durable with UpdateFile; an object freed without it
// discards them (the INI file and the registry), so an operation that fails
// half-way changes nothing.
#pragma once

#include <cstdint>

#include "platform/QelObject.h"

namespace qel {

class TStringList;

class TQelCustomIniFile : public TObject {
 public:
  QEL_CLASS_NAME(TQelCustomIniFile)

  virtual String ReadString(const String& Section, const String& Ident, const String& Default) = 0;
  virtual void WriteString(const String& Section, const String& Ident, const String& Value) = 0;
  virtual void ReadSection(const String& Section, TStringList& Idents) = 0;
  virtual void ReadSections(TStringList& Sections) = 0;
  virtual void ReadSectionValues(const String& Section, TStringList& Values) = 0;
  virtual void EraseSection(const String& Section) = 0;
  virtual void DeleteKey(const String& Section, const String& Ident) = 0;
  virtual bool SectionExists(const String& Section);
  virtual bool ValueExists(const String& Section, const String& Ident);
  virtual void UpdateFile() = 0;

  std::int64_t ReadInt64(const String& Section, const String& Ident, std::int64_t Default);
  std::int32_t ReadInteger(const String& Section, const String& Ident, std::int32_t Default);
  void WriteInteger(const String& Section, const String& Ident, std::int64_t Value);
  bool ReadBool(const String& Section, const String& Ident, bool Default);
  void WriteBool(const String& Section, const String& Ident, bool Value);
};

}  // namespace qel
