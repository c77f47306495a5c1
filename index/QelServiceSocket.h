// Where the index service listens and how both ends reach each other: a
// Unix stream socket, $XDG_RUNTIME_DIR/qel/index.sock, in a directory of the
// user's own (made 0700, refused when another user owns it or may write
// it). The service keeps a lock on qel/index.lock for as long as it runs,
// so a second one does not start; both ends check the peer's uid
// (SO_PEERCRED) and talk to no one else. Reading and writing take a time
// bound: a peer that stops answering is dropped, never waited for.
#pragma once

#include <string>

namespace qel {

// The socket's path, or empty when XDG_RUNTIME_DIR is not an absolute path
// (no service then).
std::string QelServiceSocketPath();

// Makes the socket's directory if needed and checks it; empty, or why not.
std::string QelPrepareServiceDirectory(const std::string& SocketPath);

class TQelServiceListener {
 public:
  // Takes the lock and listens; Error says why not (another service runs:
  // Error begins "running").
  explicit TQelServiceListener(const std::string& SocketPath);
  ~TQelServiceListener();
  TQelServiceListener(const TQelServiceListener&) = delete;
  TQelServiceListener& operator=(const TQelServiceListener&) = delete;

  bool Ok() const { return FFd >= 0; }
  const std::string& Error() const { return FError; }
  int Fd() const { return FFd; }
  // The next connection of this user (others are closed at once), or -1.
  int Accept();

 private:
  std::string FPath;
  int FFd = -1;
  int FLock = -1;
  std::string FError;
};

// Connects to the service at SocketPath; -1 when none answers (or a peer of
// another user does).
int QelConnectService(const std::string& SocketPath);
// The peer's uid is this process's.
bool QelPeerIsUser(int Fd);
// Sends one frame; false on an error or after TimeoutMs without progress.
bool QelSendFrame(int Fd, std::string_view Payload, int TimeoutMs);
// Receives one frame of at most MaxBytes; false on an error, a frame too
// long (TooLong then set), the peer closing, or TimeoutMs without progress.
bool QelReceiveFrame(int Fd, std::string& Payload, std::size_t MaxBytes, int TimeoutMs, bool* TooLong = nullptr);

}  // namespace qel
