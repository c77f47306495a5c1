/*
 * A file the listing gave as regular is opened without following links and without a type check,
 * and its reads are then marked unchecked. When a link stands in its place (ELOOP), and for every
 * other entry, the file is opened normally, asked its type, and refused unless it is a regular
 * file.
 */
#include "search/QelContentOpen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qel {

TQelOpenedFile OpenForContent(const TQelContentFile& File) {
  TQelOpenedFile f;
  constexpr int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  if (File.ListedRegular) {
    f.Fd = ::openat(File.DirFd, File.Name, flags | O_NOFOLLOW);
    if (f.Fd >= 0) {
      f.How.Unchecked = true;
      f.How.ShortReadsEnd = File.ShortReadsEnd;
      return f;
    }
    // Errors other than ELOOP are final; ELOOP means a link now stands where the listed file was.
    if (errno != ELOOP) {
      f.Error = errno;
      return f;
    }
  }
  f.Fd = ::openat(File.DirFd, File.Name, flags);
  if (f.Fd < 0) {
    f.Error = errno;
    return f;
  }
  struct stat st;
  const bool known = ::fstat(f.Fd, &st) == 0;
  if (!known || !S_ISREG(st.st_mode)) {
    // Error stays 0 for a file that is not regular, and holds errno when fstat itself failed.
    f.Error = known ? 0 : errno;
    ::close(f.Fd);
    f.Fd = -1;
    return f;
  }
  f.How.Size = st.st_size;
  return f;
}

bool NotARegularFile(int Fd) {
  struct stat st;
  // A failed fstat answers false, so the read failure counts as an error of the file.
  return ::fstat(Fd, &st) == 0 && !S_ISREG(st.st_mode);
}

}  // namespace qel
