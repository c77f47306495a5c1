/*
 * File primitives: a whole-file read with a size cap; a replacing write through a uniquely named
 * temporary file, fsync and rename, so readers see either the old or the new contents; a backup
 * under a .bak name; and an exclusive advisory lock on a named file. Failures are raised through
 * RaiseLastOSError, and TFd closes descriptors on every path, raises included.
 */
#include "services/QelAtomicFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/QelExceptions.h"
#include "platform/QelUnicode.h"
#include "services/QelPaths.h"

namespace qel {

namespace {

// Closes on every path.
struct TFd {
  // -1 means there is nothing to close; setting it to -1 hands the descriptor on.
  int fd = -1;
  ~TFd() {
    if (fd >= 0) ::close(fd);
  }
};

// Loops over partial writes and retries on EINTR; on false, errno holds the failing write's error.
bool WriteAll(int Fd, std::string_view Bytes) {
  while (!Bytes.empty()) {
    const ssize_t n = ::write(Fd, Bytes.data(), Bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    Bytes.remove_prefix(std::size_t(n));
  }
  return true;
}

// Makes the directory entry left by a rename durable; a directory that cannot be opened is not
// synced.
void SyncDirectory(const std::string& Dir) {
  TFd d{::open(Dir.empty() ? "." : Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (d.fd >= 0) ::fsync(d.fd);
}

}  // namespace

// Only a missing file yields nullopt; every other failure, including a non-regular file or one
// over MaxBytes, raises.
std::optional<std::string> ReadWholeFile(StringView FileName, std::size_t MaxBytes) {
  const std::string path = StringToFileName(FileName);
  // Never wait on a FIFO or a device that has nothing to say.
  TFd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (f.fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    RaiseLastOSError(errno);
  }
  struct stat st;
  if (::fstat(f.fd, &st) != 0) RaiseLastOSError(errno);
  if (S_ISDIR(st.st_mode)) RaiseLastOSError(EISDIR);
  if (!S_ISREG(st.st_mode)) RaiseLastOSError(EINVAL);
  if (std::size_t(st.st_size) > MaxBytes) RaiseLastOSError(EFBIG);
  std::string bytes;
  bytes.resize(std::size_t(st.st_size));
  std::size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      // The file may have grown since fstat.
      if (bytes.size() >= MaxBytes + 1) RaiseLastOSError(EFBIG);
      // Grows by at most 64 KiB and never past MaxBytes + 1, so one extra byte exposes an
      // oversized file: with MaxBytes 100 and a 100-byte file that grows, a 101st byte raises
      // EFBIG.
      bytes.resize(std::min(MaxBytes + 1, bytes.size() + 65536));
    }
    const ssize_t n = ::read(f.fd, bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseLastOSError(errno);
    }
    if (n == 0) break;
    got += std::size_t(n);
  }
  if (got > MaxBytes) RaiseLastOSError(EFBIG);
  bytes.resize(got);
  return bytes;
}

void WriteFileAtomically(StringView FileName, std::string_view Bytes) {
  const std::string path = StringToFileName(FileName);
  const std::string dir = StringToFileName(ExtractFilePath(FileName));
  if (!dir.empty()) ForceDirectories(ExtractFilePath(FileName));

  // A new file gets 0600, while an existing one keeps all its permission bits, setuid, setgid and
  // sticky included.
  mode_t mode = 0600;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) RaiseLastOSError(EISDIR);
    mode = st.st_mode & 07777;
  }

  std::random_device rd;
  std::string temp;
  TFd f;
  // O_EXCL refuses existing names, so a collision costs only another random suffix; any other
  // error raises at once.
  for (int attempt = 0; attempt < 100 && f.fd < 0; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".tmp%08x", unsigned(rd()));
    temp = path + suffix;
    f.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (f.fd < 0 && errno != EEXIST) RaiseLastOSError(errno);
  }
  if (f.fd < 0) RaiseLastOSError(EEXIST);
  ::fchmod(f.fd, mode);  // the umask must not narrow a kept mode

  int error = 0;
  if (!WriteAll(f.fd, Bytes) || ::fsync(f.fd) != 0) error = errno;
  if (!error && ::close(f.fd) != 0) error = errno;
  f.fd = -1;
  if (!error && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  // Up to the rename the target keeps its old contents, and the temporary file is removed before
  // raising.
  if (error) {
    ::unlink(temp.c_str());
    RaiseLastOSError(error);
  }
  SyncDirectory(dir);
}

// Returns an empty string for a missing path or a directory, otherwise the backup's name; lstat
// makes a symbolic link be backed up as the link itself.
String KeepAsBackup(StringView FileName) {
  const std::string path = StringToFileName(FileName);
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return String();
    RaiseLastOSError(errno);
  }
  if (S_ISDIR(st.st_mode)) return String();
  for (int n = 0; n < 1000; ++n) {
    const std::string backup = path + ".bak" + (n ? std::to_string(n) : std::string());
    // Tries .bak, then .bak1 to .bak999. A hard link keeps the original in place; where links are
    // refused, the file is moved without replacing an existing backup, which frees the original
    // name.
    if (::link(path.c_str(), backup.c_str()) == 0) return FileNameToString(backup);
    if (errno == EEXIST) continue;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS) RaiseLastOSError(errno);
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, backup.c_str(), RENAME_NOREPLACE) == 0)
      return FileNameToString(backup);
    if (errno != EEXIST) RaiseLastOSError(errno);
  }
  RaiseLastOSError(EEXIST);
}

TQelFileLock::TQelFileLock(StringView FileName) {
  const std::string path = StringToFileName(FileName);
  const String dir = ExtractFilePath(FileName);
  if (!dir.empty()) ForceDirectories(dir);
  for (;;) {
    TFd f{::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600)};
    // Without write permission it opens read-only, since flock works on any open descriptor.
    if (f.fd < 0 && errno == EACCES) f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (f.fd < 0) RaiseLastOSError(errno);
    while (::flock(f.fd, LOCK_EX) != 0) {
      if (errno != EINTR) RaiseLastOSError(errno);
    }
    // A writer that held the lock before us may have renamed a new file
    // over the name: then this lock guards nothing, take the new one's.
    struct stat held, named;
    if (::fstat(f.fd, &held) != 0) RaiseLastOSError(errno);
    if (::stat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
      FHandle = f.fd;
      f.fd = -1;
      return;
    }
  }
}

TQelFileLock::~TQelFileLock() {
  // Closing the descriptor releases the flock.
  if (FHandle >= 0) ::close(FHandle);
}

}  // namespace qel
