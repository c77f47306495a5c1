// TQelMemIniFile: an INI image held in memory (the lines of its file) and
// written to its file on demand. UTF-8 images are written with a byte-order
// mark, others without; both read UTF-8 (with or without the mark) and keep
// invalid bytes exactly, as the INI file does.
//
// Loading never raises: a file that cannot be read (no permission, a
// directory, too large, or holding NUL bytes, i.e. not text) leaves the
// image empty and its reason in LoadError.
//
// UpdateFile writes only what this image changed since it was loaded or
// last written, so an image that could not be loaded replaces nothing until
// something was changed in it, and two images of one file (two windows, two
// processes) do not undo each other: under the file's lock it reads the
// file as it is now and, when another writer changed it meanwhile, writes
// this image's changes onto it value by value (TQelIniLines::ApplyChanges)
// and takes the result as its own. Operations on the image as a whole
// (SetStrings, LoadFromStream, Normalize, RenameSection, Clear) and a new
// file name (Rename) make the next write replace the file with the image.
// A file that is there but cannot be read is kept beside it as a backup
// (KeepAsBackup) before it is replaced.
#pragma once

#include "platform/QelStream.h"
#include "services/QelCustomIniFile.h"
#include "services/QelIniLines.h"

namespace qel {

class TQelMemIniFile : public TQelCustomIniFile {
 public:
  QEL_CLASS_NAME(TQelMemIniFile)
  TQelMemIniFile(const String& FileName, bool Utf8);
  ~TQelMemIniFile() override;

  const String& FileName() const { return FFileName; }
  // Takes another file name; Reload loads the image from it.
  void Rename(const String& FileName, bool Reload);
  bool Utf8() const { return FUtf8; }
  const String& LoadError() const { return FLoadError; }

  String ReadString(const String& Section, const String& Ident, const String& Default) override;
  void WriteString(const String& Section, const String& Ident, const String& Value) override;
  void ReadSection(const String& Section, TStringList& Idents) override;
  void ReadSections(TStringList& Sections) override;
  void ReadSectionValues(const String& Section, TStringList& Values) override;
  void EraseSection(const String& Section) override;
  void DeleteKey(const String& Section, const String& Ident) override;
  bool SectionExists(const String& Section) override { return FLines.SectionExists(Section); }
  bool ValueExists(const String& Section, const String& Ident) override { return FLines.ValueExists(Section, Ident); }
  // Raises EOSError when the file cannot be written; it is then unchanged.
  void UpdateFile() override;
  void Clear();
  // Where the last write kept an unreadable file; empty when it kept none.
  const String& BackupFile() const { return FBackupFile; }

  // The image's lines; SetStrings replaces them.
  void GetStrings(TStringList& Lines) const;
  void SetStrings(const TStringList& Lines);

  // Empties the image and loads its lines from the stream (from its
  // position to the end), decoded as the file is.
  void LoadFromStream(TStream& AValue);
  // Rewrites every line: a line without "=" is cut before ARemToken (when
  // it holds it) and trimmed; a "name=value" line becomes the trimmed name,
  // "=" and the value up to ARemToken, trimmed when TrimValue. An empty
  // ARemToken removes nothing.
  void Normalize(const String& ARemToken, bool TrimValue);
  // Replaces the header line "[AOldName]" (exact) by "[ANewName]".
  void RenameSection(const String& AOldName, const String& ANewName);

 private:
  void LoadFile();

  String FFileName;
  bool FUtf8;
  TQelIniLines FLines;
  String FLoadError;
  String FBackupFile;
  String FStoredText;   // the file's text as last loaded or written
  bool FWhole = false;  // the next write replaces the file with the image
};

}  // namespace qel
