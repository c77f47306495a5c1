/*
 * Connects the front ends to a separately running index service over a local socket, one
 * connection per request. Ask sends one request frame and decodes the answer's head, then hands
 * back the open socket so the caller can read any further frames and close it. TQelServiceSource
 * turns a walk request into a search request, reads the service's whole answer into memory in
 * Start, and decodes items from it one at a time in Next. QelStartService launches the service as
 * a detached process when no service answers, then polls the socket until one does.
 */
#include "index/QelIndexClient.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "index/QelIndexNarrowing.h"
#include "index/QelServiceSocket.h"
#include "platform/QelUnicode.h"

namespace qel {

namespace {

// A service that takes longer than this for a frame is taken for one that
// does not run.
constexpr int kAnswerMs = 2000;
// Upper bound in bytes (1 << 30, that is 1 GiB) on one search answer that Start gathers in FItems;
// a larger answer counts as the service not answering.
constexpr std::size_t kMaxAnswer = std::size_t(1) << 30;

// Sends Request and reads the answer's head; -1 when no service answers.
int Ask(const std::string& SocketPath, const std::string& Request, TQelAnswerStatus& Status, std::string& Text) {
  // On success returns the open socket with Status and Text taken from the answer's head, and the
  // caller must close it. On failure returns -1 with Text saying why, and the socket is already
  // closed.
  const int fd = QelConnectService(SocketPath);
  if (fd < 0) {
    Text = "the index service does not run";
    return -1;
  }
  std::string head;
  // Both the send and the read of the head are bounded by kAnswerMs, so a hung service costs at
  // most about two such waits.
  if (!QelSendFrame(fd, Request, kAnswerMs) || !QelReceiveFrame(fd, head, kQelMaxFrame, kAnswerMs)) {
    ::close(fd);
    Text = "the index service does not answer";
    return -1;
  }
  try {
    TQelWireReader in(head);
    DecodeAnswerHead(in, Status, Text);
  } catch (const EQelWireError& e) {
    ::close(fd);
    Text = std::string("the index service answered badly: ") + e.what();
    return -1;
  }
  return fd;
}

}  // namespace

// Copies the content options into the search request once; only the walk and the roots change from
// one Start to the next. WordBreaks is narrowed to a byte for the wire.
TQelServiceSource::TQelServiceSource(std::string SocketPath, String Expression, const TQelContentOptions& Options,
                                     bool EveryEntry)
    : FSocketPath(std::move(SocketPath)) {
  FRequest.Expression = std::move(Expression);
  FRequest.MatchCase = Options.MatchCase;
  FRequest.WholeWords = Options.WholeWordsOnly;
  FRequest.WordBreaks = std::uint8_t(Options.WordBreaks);
  FRequest.NearLength = Options.NearLength;
  FRequest.AnySingle = Options.AnySingleCharacter;
  FRequest.AnySequence = Options.AnySequenceCharacter;
  FRequest.EveryEntry = EveryEntry;
}

// Clears the previous answer and cursor first, so one source can be started again; Next reads only
// what the last successful Start gathered.
bool TQelServiceSource::Start(const TQelWalkRequest& Request) {
  FServed = false;
  FItems.clear();
  FAt = 0;
  FRequest.Walk = Request;
  // The service gets the start directories as resolved real paths in Roots instead, so the walk
  // part carries none.
  FRequest.Walk.StartDirs.clear();
  FRequest.Roots.clear();
  for (const String& dir : Request.StartDirs) {
    const std::string real = RealPath(StringToFileName(dir));
    // An empty RealPath result is taken as failure, and errno is read right away for the reason,
    // before any other call can change it.
    if (real.empty()) {
      FWhy = StringToFileName(dir) + ": " + std::strerror(errno);
      return false;
    }
    FRequest.Roots.push_back(real);
  }
  if (FRequest.Roots.empty()) {
    FWhy = "no directory";
    return false;
  }
  TQelAnswerStatus status;
  const int fd = Ask(FSocketPath, EncodeSearchRequest(FRequest), status, FWhy);
  if (fd < 0) return false;
  if (status != TQelAnswerStatus::Ok) {
    ::close(fd);
    // Keeps the refusal text from the answer's head when the service gave one.
    if (FWhy.empty()) FWhy = "the index service refused";
    return false;
  }
  // The whole walk at once: it is small beside the work of the search, and
  // the service is free again at once.
  std::string frame;
  for (;;) {
    // A frame of exactly kQelMaxFrame bytes means more frames follow; the first shorter one, empty
    // included, ends the answer. For example two full frames and a 10-byte frame give an answer of
    // 2 * kQelMaxFrame + 10 bytes.
    if (!QelReceiveFrame(fd, frame, kQelMaxFrame, kAnswerMs) || FItems.size() + frame.size() > kMaxAnswer) {
      ::close(fd);
      FWhy = "the index service stopped answering";
      FItems.clear();
      return false;
    }
    FItems += frame;
    if (frame.size() < kQelMaxFrame) break;
  }
  ::close(fd);
  FWhy.clear();
  FServed = true;
  return true;
}

// Decodes the next item at offset FAt in the gathered answer, and DecodeItem moves FAt past it. A
// damaged answer becomes a std::runtime_error, so callers need not know the wire error type.
bool TQelServiceSource::Next(TQelServedItem& Item) {
  try {
    return DecodeItem(FItems, FAt, Item);
  } catch (const EQelWireError& e) {
    throw std::runtime_error(std::string("the index service's answer is damaged: ") + e.what());
  }
}

bool QelServiceStatus(const std::string& SocketPath, std::vector<TQelRootStatus>& Roots, std::string& Error) {
  TQelAnswerStatus status;
  const int fd = Ask(SocketPath, EncodeSimpleRequest(TQelRequestKind::Status), status, Error);
  if (fd < 0) return false;
  std::string frame;
  // The status frame is read only when the head says Ok; either failure falls through to one
  // message below.
  bool ok = status == TQelAnswerStatus::Ok && QelReceiveFrame(fd, frame, kQelMaxFrame, kAnswerMs);
  ::close(fd);
  if (!ok) {
    if (Error.empty()) Error = "the index service did not tell its status";
    return false;
  }
  try {
    TQelWireReader in(frame);
    Roots = DecodeStatus(in);
  } catch (const EQelWireError& e) {
    Error = std::string("the index service answered badly: ") + e.what();
    return false;
  }
  return true;
}

bool QelServiceWatch(const std::string& SocketPath, const std::vector<std::string>& Dirs, std::string& Error) {
  TQelAnswerStatus status;
  const int fd = Ask(SocketPath, EncodeWatchRequest(Dirs), status, Error);
  if (fd < 0) return false;
  ::close(fd);
  // Only the head's status counts; on a refusal Error holds whatever text the head carried.
  return status == TQelAnswerStatus::Ok;
}

bool QelServiceStop(const std::string& SocketPath, std::string& Error) {
  TQelAnswerStatus status;
  const int fd = Ask(SocketPath, EncodeSimpleRequest(TQelRequestKind::Stop), status, Error);
  if (fd < 0) return false;
  ::close(fd);
  return status == TQelAnswerStatus::Ok;
}

// An empty SocketPath is reported as a missing XDG_RUNTIME_DIR. A service that already answers is
// left alone and counts as started.
bool QelStartService(const std::string& Program, const std::string& SocketPath, std::string& Error) {
  if (SocketPath.empty()) {
    Error = "no XDG_RUNTIME_DIR: no index service";
    return false;
  }
  const int probe = QelConnectService(SocketPath);
  if (probe >= 0) {
    ::close(probe);
    return true;
  }
  // Detached twice over: the service is no child of the front end and
  // outlives it; its output goes nowhere (run it by hand, or as a systemd
  // user service, to see its log).
  const pid_t child = ::fork();
  if (child < 0) {
    Error = std::string("cannot start the index service: ") + std::strerror(errno);
    return false;
  }
  if (child == 0) {
    ::setsid();
    // The first child exits at once after setsid, so the grandchild that goes on to exec is in a
    // new session and is not a child of the front end.
    if (::fork() != 0) ::_exit(0);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    // dup2 gives stdin, stdout and stderr the /dev/null file without its close-on-exec flag, so
    // they survive execvp while the original descriptor closes there.
    for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const char* argv[] = {Program.c_str(), "--serve", nullptr};
    ::execvp(Program.c_str(), const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::waitpid(child, nullptr, 0);
  // Polls 200 times at 20 ms intervals, so about four seconds pass before giving up, plus the time
  // of each connect attempt.
  for (int i = 0; i < 200; ++i) {
    const int fd = QelConnectService(SocketPath);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Error = "the index service did not start (" + Program + " --serve)";
  return false;
}

}  // namespace qel
