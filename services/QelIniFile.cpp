/*
 * Wraps a TQelIniLines model over one file for a single operation: the constructor locks the file
 * when writing and then reads it, mutating calls check the lock and OR the model's changed result
 * into FModified, and UpdateFile writes the re-encoded text only when that flag is set.
 */
#include "services/QelIniFile.h"

#include "platform/QelUnicode.h"
#include "services/QelAtomicFile.h"

namespace qel {

TQelIniFile::TQelIniFile(const String& FileName, bool ForWriting) : FFileName(FileName) {
  // The lock is taken before the read, so the lines held here match the file that UpdateFile later
  // replaces.
  if (ForWriting) FLock = std::make_unique<TQelFileLock>(FileName);
  // When ReadWholeFile gives nothing, the model starts empty.
  if (const auto bytes = ReadWholeFile(FileName)) FLines.SetText(DecodeBytes(*bytes));
}

TQelIniFile::~TQelIniFile() = default;

String TQelIniFile::DecodeBytes(std::string_view Bytes) { return Utf8Decode(Bytes, Utf8Policy::Escape); }
std::string TQelIniFile::EncodeText(StringView Text) { return Utf8Encode(Text, Utf8Policy::Escape); }

void TQelIniFile::CheckWritable() const {
  if (!FLock) throw EIniFileException(u"Settings file opened for reading: " + FFileName);
}

String TQelIniFile::ReadString(const String& Section, const String& Ident, const String& Default) {
  const auto v = FLines.ReadValue(Section, Ident);
  return v ? *v : Default;
}

void TQelIniFile::WriteString(const String& Section, const String& Ident, const String& Value) {
  CheckWritable();
  // Writing a value that reads the same leaves FModified as it was, so UpdateFile can skip the
  // write.
  FModified |= FLines.WriteValue(Section, Ident, Value);
}

void TQelIniFile::ReadSection(const String& Section, TStringList& Idents) { FLines.ReadSection(Section, Idents); }
void TQelIniFile::ReadSections(TStringList& Sections) { FLines.ReadSections(Sections); }
void TQelIniFile::ReadSectionValues(const String& Section, TStringList& Values) {
  FLines.ReadSectionValues(Section, Values);
}

void TQelIniFile::EraseSection(const String& Section) {
  CheckWritable();
  FModified |= FLines.EraseSection(Section);
}

void TQelIniFile::DeleteKey(const String& Section, const String& Ident) {
  CheckWritable();
  FModified |= FLines.DeleteKey(Section, Ident);
}

void TQelIniFile::UpdateFile() {
  if (!FModified) return;
  WriteFileAtomically(FFileName, EncodeText(FLines.Text()));
  FModified = false;
}

}  // namespace qel
