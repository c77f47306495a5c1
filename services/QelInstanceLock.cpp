/*
 * Detects whether another instance of the program already runs. The constructor takes a
 * non-blocking exclusive flock on a per-user file in the runtime directory. If it gets the lock,
 * it keeps the descriptor open and writes its process id as word 0. If the lock is taken, it reads
 * the holder's words instead. SetWord lets the holder publish more words at 4-byte offsets for
 * later instances to read.
 */
#include "services/QelInstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/QelUnicode.h"
#include "services/QelPaths.h"
#include "text/QelCharacters.h"

namespace qel {

String TQelInstanceLock::LockFileName(const String& Name) {
  const String upper = UpperText(Name);
  // A private runtime directory needs only the upper-cased name. A shared temporary directory gets
  // a uid suffix to keep users apart, e.g. "EDITOR-1000".
  if (RuntimeDirectoryIsPrivate()) return RuntimeDirectory() + upper;
  return RuntimeDirectory() + upper + u"-" + FromUtf8(std::to_string(::getuid()));
}

TQelInstanceLock::TQelInstanceLock(const String& Name) {
  const std::string path = StringToFileName(LockFileName(Name));
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return;
  struct stat st;
  // Only a regular file owned by this user is used. Anything else leaves Holder() and
  // PrevRunning() both false.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
    ::close(fd);
    return;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    FHandle = fd;
    FWords = {std::uint32_t(::getpid()), 0, 0, 0};
    ::ftruncate(fd, 0);
    if (::pwrite(fd, FWords.data(), sizeof FWords, 0) != ssize_t(sizeof FWords)) {
      // The lock is what counts; the words are a courtesy.
    }
    return;
  }
  if (errno == EWOULDBLOCK) {
    FPrevRunning = true;
    // A short read, e.g. before the holder has written, reports all words as zero.
    if (::pread(fd, FWords.data(), sizeof FWords, 0) != ssize_t(sizeof FWords)) FWords = {};
  }
  ::close(fd);
}

TQelInstanceLock::~TQelInstanceLock() {
  if (FHandle >= 0) ::close(FHandle);
}

void TQelInstanceLock::SetWord(int Index, std::uint32_t Value) {
  if (FHandle < 0 || Index < 0 || Index > 2) return;
  FWords[std::size_t(Index)] = Value;
  if (::pwrite(FHandle, &Value, sizeof Value, off_t(Index) * 4) != ssize_t(sizeof Value)) {
    // As above: a lost word leaves the later instance a 0.
  }
}

}  // namespace qel
