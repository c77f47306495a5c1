/*
 * Sets up the local socket between the index service and its clients and moves frames over it. The
 * service builds a TQelServiceListener, which prepares the socket directory, holds an exclusive
 * flock on index.lock, removes a stale socket file and binds a non-blocking listener; Accept then
 * hands out connections whose peer has this uid. Clients call QelConnectService. Both ends
 * exchange length-prefixed frames with QelSendFrame and QelReceiveFrame, which send and receive
 * without blocking and poll until one deadline set when the call starts.
 */
#include "index/QelServiceSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace qel {

namespace {

// sun_path must keep the terminating NUL left by the memset, so a path that fills the whole array
// is refused.
bool Address(const std::string& Path, sockaddr_un& A) {
  std::memset(&A, 0, sizeof A);
  A.sun_family = AF_UNIX;
  if (Path.size() >= sizeof A.sun_path) return false;
  std::memcpy(A.sun_path, Path.data(), Path.size());
  return true;
}

std::string DirOf(const std::string& Path) { return Path.substr(0, Path.rfind('/')); }

// Waits until Fd is ready for Events or Until passes.
bool WaitFor(int Fd, short Events, std::chrono::steady_clock::time_point Until) {
  // The milliseconds left are recomputed on each pass, so a poll interrupted by EINTR resumes with
  // the remaining time. Returns false once the deadline passes or poll fails.
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(Until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{Fd, Events, 0};
    const int r = ::poll(&p, 1, int(left.count()));
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
}

bool ReadFull(int Fd, char* Out, std::size_t Size, std::chrono::steady_clock::time_point Until) {
  while (Size > 0) {
    // MSG_DONTWAIT keeps the receive from blocking even on a blocking descriptor. Only EAGAIN
    // leads to a bounded poll; 0 means the peer closed before Size bytes arrived.
    const ssize_t n = ::recv(Fd, Out, Size, MSG_DONTWAIT);
    if (n > 0) {
      Out += n;
      Size -= std::size_t(n);
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    if (errno != EAGAIN || !WaitFor(Fd, POLLIN, Until)) return false;
  }
  return true;
}

}  // namespace

std::string QelServiceSocketPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || *runtime != '/') return {};
  return std::string(runtime) + "/qel/index.sock";
}

std::string QelPrepareServiceDirectory(const std::string& SocketPath) {
  const std::string dir = DirOf(SocketPath);
  // EEXIST is accepted, but lstat then checks the existing entry without following a symlink. It
  // must be a directory owned by the effective uid, with no group or other permission bits.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return dir + ": " + std::strerror(errno);
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) return dir + ": " + std::strerror(errno);
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
    return dir + " is not a directory of this user's that only this user may enter";
  return {};
}

TQelServiceListener::TQelServiceListener(const std::string& SocketPath) : FPath(SocketPath) {
  FError = QelPrepareServiceDirectory(SocketPath);
  if (!FError.empty()) return;
  const std::string lock = DirOf(SocketPath) + "/index.lock";
  // O_NOFOLLOW refuses a symlink in place of the lock file. The descriptor stays open for the
  // listener's life, and that keeps the flock.
  FLock = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (FLock < 0) {
    FError = lock + ": " + std::strerror(errno);
    return;
  }
  // LOCK_NB makes a second service get EWOULDBLOCK at once and report "running already" instead of
  // waiting.
  if (::flock(FLock, LOCK_EX | LOCK_NB) != 0) {
    FError = errno == EWOULDBLOCK ? "running already" : lock + ": " + std::strerror(errno);
    return;
  }
  sockaddr_un a;
  if (!Address(SocketPath, a)) {
    FError = SocketPath + ": the path is too long for a socket";
    return;
  }
  // The lock is ours: a socket left there is a dead service's.
  ::unlink(SocketPath.c_str());
  FFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  // The listener is non-blocking, so Accept returns -1 rather than waiting when nothing is
  // pending.
  if (FFd < 0 || ::bind(FFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(FFd, 64) != 0) {
    FError = SocketPath + ": " + std::strerror(errno);
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
  }
}

// The socket file is removed only when this object bound it, so a listener that failed at the lock
// leaves a running service's socket alone.
TQelServiceListener::~TQelServiceListener() {
  if (FFd >= 0) {
    ::close(FFd);
    ::unlink(FPath.c_str());
  }
  if (FLock >= 0) ::close(FLock);
}

int TQelServiceListener::Accept() {
  for (;;) {
    // EINTR retries. Any other failure, including EAGAIN on this non-blocking listener, returns
    // -1.
    const int fd = ::accept4(FFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0 && errno == EINTR) continue;
    if (fd < 0) return -1;
    if (QelPeerIsUser(fd)) return fd;
    ::close(fd);
  }
}

bool QelPeerIsUser(int Fd) {
  ucred cred{};
  socklen_t size = sizeof cred;
  return ::getsockopt(Fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && size == sizeof cred && cred.uid == ::geteuid();
}

int QelConnectService(const std::string& SocketPath) {
  sockaddr_un a;
  if (SocketPath.empty() || !Address(SocketPath, a)) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // A listener of another user at this path counts as no service.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || !QelPeerIsUser(fd)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool QelSendFrame(int Fd, std::string_view Payload, int TimeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  char head[4];
  // The length goes first as four little-endian bytes: 300 gives 0x2C 0x01 0x00 0x00.
  for (int i = 0; i < 4; ++i) head[i] = char(Payload.size() >> (8 * i));
  std::string_view parts[2] = {std::string_view(head, 4), Payload};
  for (std::string_view part : parts) {
    while (!part.empty()) {
      // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE.
      const ssize_t n = ::send(Fd, part.data(), part.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        part.remove_prefix(std::size_t(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN && WaitFor(Fd, POLLOUT, until)) continue;
      return false;
    }
  }
  return true;
}

bool QelReceiveFrame(int Fd, std::string& Payload, std::size_t MaxBytes, int TimeoutMs, bool* TooLong) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  unsigned char head[4];
  if (!ReadFull(Fd, reinterpret_cast<char*>(head), 4, until)) return false;
  const std::size_t size =
      std::size_t(head[0]) | std::size_t(head[1]) << 8 | std::size_t(head[2]) << 16 | std::size_t(head[3]) << 24;
  // The length is checked before the resize, so a bad header cannot make the receiver allocate
  // more than MaxBytes.
  if (size > MaxBytes) {
    if (TooLong) *TooLong = true;
    return false;
  }
  Payload.resize(size);
  return ReadFull(Fd, Payload.data(), size, until);
}

}  // namespace qel
