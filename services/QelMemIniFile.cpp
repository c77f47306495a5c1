/*
 * Holds a settings file as a line image (FLines) plus the text it was loaded or last written from
 * (FStoredText). Reads and writes touch only the image. UpdateFile compares the image's text with
 * FStoredText to decide whether to write. FWhole, set by whole-image operations, makes that write
 * replace the file. Otherwise UpdateFile merges this image's changes into the file's current text
 * under a file lock and writes the result atomically.
 */
#include "services/QelMemIniFile.h"

#include <cerrno>

#include "component/QelStringList.h"
#include "services/QelAtomicFile.h"
#include "services/QelIniFile.h"

namespace qel {

namespace {

// Larger than any settings file; a bigger one is refused rather than held.
constexpr std::size_t kMaxImageBytes = std::size_t(64) << 20;

String Trim(StringView s) { return String(TrimBlanks(s)); }

// The file's text; nullopt when there is no file. Raises when it is there
// but cannot be taken as settings.
std::optional<String> ReadImageText(const String& FileName) {
  const auto bytes = ReadWholeFile(FileName, kMaxImageBytes);
  if (!bytes) return std::nullopt;
  if (bytes->find('\0') != std::string::npos)
    throw EIniFileException(u"Settings file is not text (it holds NUL bytes): " + FileName);
  TQelIniLines lines;
  // The text comes back in TQelIniLines' own line form, the same form as FLines.Text(), which
  // UpdateFile compares against.
  lines.SetText(TQelIniFile::DecodeBytes(*bytes));
  return lines.Text();
}

}  // namespace

TQelMemIniFile::TQelMemIniFile(const String& FileName, bool Utf8) : FFileName(FileName), FUtf8(Utf8) { LoadFile(); }

TQelMemIniFile::~TQelMemIniFile() { Clear(); }

void TQelMemIniFile::LoadFile() {
  FLines.Clear();
  FLoadError.clear();
  // A fresh load starts with no stored text and FWhole false, so an empty or failed load writes
  // nothing until something changes.
  FStoredText.clear();
  FWhole = false;
  try {
    if (const auto text = ReadImageText(FFileName)) {
      FLines.SetText(*text);
      FStoredText = *text;
    }
  } catch (const Exception& e) {
    FLines.Clear();
    // The image stays empty and FWhole stays false, so the unreadable file is replaced only after
    // a change.
    FLoadError = FFileName + u": " + e.Message();
  }
}

void TQelMemIniFile::Rename(const String& FileName, bool Reload) {
  FFileName = FileName;
  if (Reload)
    LoadFile();
  else
    FWhole = true;  // the image was never this file's
}

void TQelMemIniFile::Clear() {
  FLines.Clear();
  // Setting FWhole makes the next UpdateFile empty the file. The destructor calls Clear but writes
  // nothing.
  FWhole = true;
}

String TQelMemIniFile::ReadString(const String& Section, const String& Ident, const String& Default) {
  const auto v = FLines.ReadValue(Section, Ident);
  return v ? *v : Default;
}

void TQelMemIniFile::WriteString(const String& Section, const String& Ident, const String& Value) {
  FLines.WriteValue(Section, Ident, Value);
}

void TQelMemIniFile::ReadSection(const String& Section, TStringList& Idents) { FLines.ReadSection(Section, Idents); }
void TQelMemIniFile::ReadSections(TStringList& Sections) { FLines.ReadSections(Sections); }
void TQelMemIniFile::ReadSectionValues(const String& Section, TStringList& Values) {
  FLines.ReadSectionValues(Section, Values);
}
void TQelMemIniFile::EraseSection(const String& Section) { FLines.EraseSection(Section); }
void TQelMemIniFile::DeleteKey(const String& Section, const String& Ident) { FLines.DeleteKey(Section, Ident); }

void TQelMemIniFile::UpdateFile() {
  // No change and no whole-image operation means no write, not even a lock.
  if (!FWhole && FLines.Text() == FStoredText) return;
  // Writers of the same file take turns.
  TQelFileLock lock(FFileName);
  FBackupFile.clear();
  std::optional<String> now;
  bool readable = true;
  try {
    // The file is read again under the lock, so changes another writer made since loading are
    // seen. A read that raises marks the file unreadable.
    now = ReadImageText(FFileName);
  } catch (const Exception&) {
    readable = false;
  }
  TQelIniLines lines = FLines;
  // Merging happens only if the file is readable, not to be replaced whole, and changed since
  // loading; a missing file counts as empty text. ApplyChanges applies the differences between
  // base (the stored text) and FLines onto the file's current text.
  if (readable && !FWhole && now.value_or(String()) != FStoredText) {
    TQelIniLines base, theirs;
    base.SetText(FStoredText);
    theirs.SetText(now.value_or(String()));
    theirs.ApplyChanges(base, FLines);
    lines = std::move(theirs);
  }
  const String text = lines.Text();
  // UTF-8 images start with the byte-order mark; the rest is encoded as the INI file encodes.
  std::string bytes = FUtf8 ? std::string("\xEF\xBB\xBF") : std::string();
  bytes += TQelIniFile::EncodeText(text);
  // What cannot be read may still be the user's only copy.
  if (!readable) FBackupFile = KeepAsBackup(FFileName);
  WriteFileAtomically(FFileName, bytes);
  // These are reached only if WriteFileAtomically returned. If it raises, the image and the stored
  // text stay as they were.
  FLines = std::move(lines);
  FStoredText = text;
  FWhole = false;
  FLoadError.clear();
}

void TQelMemIniFile::GetStrings(TStringList& Lines) const {
  Lines.Clear();
  for (const String& l : FLines.Lines()) Lines.Add(l);
}

void TQelMemIniFile::SetStrings(const TStringList& Lines) {
  FLines.Lines().assign(Lines.begin(), Lines.end());
  FWhole = true;
}

void TQelMemIniFile::LoadFromStream(TStream& AValue) {
  Clear();
  std::string bytes;
  char buf[65536];
  // Reads 64 KiB chunks until Read returns 0 or less.
  for (std::int64_t n; (n = AValue.Read(buf, sizeof buf)) > 0;) bytes.append(buf, std::size_t(n));
  FLines.SetText(TQelIniFile::DecodeBytes(bytes));
}

void TQelMemIniFile::Normalize(const String& ARemToken, bool TrimValue) {
  FWhole = true;
  for (String& line : FLines.Lines()) {
    const auto eq = line.find(u'=');
    if (eq == String::npos) {
      if (ARemToken.empty()) continue;
      const auto rem = line.find(ARemToken);
      // E.g. with ARemToken ";", "[Sec] ; x" becomes "[Sec]".
      if (rem != String::npos) line = Trim(StringView(line).substr(0, rem));
      continue;
    }
    StringView value = StringView(line).substr(eq + 1);
    if (!ARemToken.empty()) {
      const auto rem = value.find(ARemToken);
      if (rem != StringView::npos) value = value.substr(0, rem);
    }
    // E.g. with ARemToken ";" and TrimValue, "  key = v ; note" gives name "key" and value "v", so
    // the line becomes "key=v".
    line = Trim(StringView(line).substr(0, eq)) + u"=" + (TrimValue ? Trim(value) : String(value));
  }
}

void TQelMemIniFile::RenameSection(const String& AOldName, const String& ANewName) {
  const String header = u"[" + AOldName + u"]";
  for (String& line : FLines.Lines()) {
    // Only the first matching header is renamed. With no match, FWhole is left as it was.
    if (line == header) {
      line = u"[" + ANewName + u"]";
      FWhole = true;
      return;
    }
  }
}

}  // namespace qel
