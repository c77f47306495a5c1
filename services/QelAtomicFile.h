// Whole-file reads and replacements for the settings files.
//
// A replacement never leaves a half-written file: the new bytes go to a
// temporary file in the same directory, which is flushed to disk and then
// renamed over the old name (and the directory flushed), so a crash, a kill
// or a full disk leaves either the old file or the new one, whole.
//
// TQelFileLock serialises read-modify-write cycles of several processes on
// one file: an exclusive flock on the file itself, taken again when the
// locked inode is no longer the one under the name (another writer replaced
// it meanwhile). Readers take no lock: a rename is atomic.
#pragma once

#include <optional>
#include <string>

#include "platform/QelTypes.h"

namespace qel {

// Reads the whole file. Missing file: nullopt. Any other failure (a
// directory, no permission, more than MaxBytes) raises EOSError with the
// reason (EFBIG for the size).
std::optional<std::string> ReadWholeFile(StringView FileName, std::size_t MaxBytes = std::size_t(256) << 20);

// Replaces the file's contents as described above; creates missing parent
// directories. Raises EOSError on failure; the old file is then untouched
// and the temporary file removed. A new file gets mode 0600; a replaced one
// keeps its mode.
void WriteFileAtomically(StringView FileName, std::string_view Bytes);

// Keeps the file under the first free name among FileName.bak, .bak1,
// .bak2, ...: a second link to it (so it stays in place until it is
// replaced), or, where the file system has no links, the file renamed.
// Answers that name; empty when there is no such file or it is a directory.
// Raises EOSError when it cannot be kept.
String KeepAsBackup(StringView FileName);

class TQelFileLock {
 public:
  // Locks FileName (creating it empty when missing, and its directory);
  // waits for another holder. Raises EOSError on failure.
  explicit TQelFileLock(StringView FileName);
  ~TQelFileLock();
  TQelFileLock(const TQelFileLock&) = delete;
  TQelFileLock& operator=(const TQelFileLock&) = delete;

 private:
  int FHandle = -1;
};

}  // namespace qel
