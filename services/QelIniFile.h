// TQelIniFile: one operation on a text INI file (UTF-8). Opened for
// reading it takes the file as it is now; opened for writing it first locks
// the file against other writers (TQelFileLock), so that a read-modify-write
// by another process cannot lose this one's sections, and UpdateFile
// replaces the file atomically. Bytes that are not valid UTF-8 are kept
// exactly (they travel as lone surrogates and are written back as they were).
#pragma once

#include <memory>

#include "services/QelCustomIniFile.h"
#include "services/QelIniLines.h"

namespace qel {

class TQelFileLock;

class TQelIniFile : public TQelCustomIniFile {
 public:
  QEL_CLASS_NAME(TQelIniFile)
  // Raises EOSError when the file exists and cannot be read, or (ForWriting)
  // cannot be locked.
  TQelIniFile(const String& FileName, bool ForWriting);
  ~TQelIniFile() override;

  const String& FileName() const { return FFileName; }

  String ReadString(const String& Section, const String& Ident, const String& Default) override;
  void WriteString(const String& Section, const String& Ident, const String& Value) override;
  void ReadSection(const String& Section, TStringList& Idents) override;
  void ReadSections(TStringList& Sections) override;
  void ReadSectionValues(const String& Section, TStringList& Values) override;
  void EraseSection(const String& Section) override;
  void DeleteKey(const String& Section, const String& Ident) override;
  bool SectionExists(const String& Section) override { return FLines.SectionExists(Section); }
  bool ValueExists(const String& Section, const String& Ident) override { return FLines.ValueExists(Section, Ident); }
  // Writes the file when this object changed it.
  void UpdateFile() override;

  // Decoding and encoding of the file's bytes, shared with the memory image.
  static String DecodeBytes(std::string_view Bytes);
  static std::string EncodeText(StringView Text);

 private:
  void CheckWritable() const;

  String FFileName;
  std::unique_ptr<TQelFileLock> FLock;
  TQelIniLines FLines;
  bool FModified = false;
};

}  // namespace qel
