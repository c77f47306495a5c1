// The index service against the walk: rounds of random changes to a tree
// (files made, removed, renamed, rewritten keeping size and modification
// time, truncated, made read-only, replaced by links and FIFOs; directories
// made, removed, moved out of the tree and back), each followed at once by
// random searches (every operator, wildcards, masks, sizes, dates,
// attributes, names only) whose every event, record and order must equal
// the walk's; then the faults (a service killed, stopped past its queue,
// short of watches, its socket removed, its database damaged) and the
// security of the socket (another user, oversized and malformed requests).
#include "ServiceFixture.h"

#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/un.h>

using namespace qel;
using namespace qel::test;

TEST_F(ServiceDifferential, ChangesAndSearches) { Run(60, 2026); }

TEST_F(ServiceDifferential, AThousandRounds) { Run(1000, 1213); }

namespace {

// A raw connection to the service, without the client's checks.
int RawConnect(const std::string& Socket) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, Socket.c_str(), sizeof a.sun_path - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends raw bytes as a request; the answer's status, or -1 without one.
int RawAsk(const std::string& Socket, const std::string& Bytes) {
  const int fd = RawConnect(Socket);
  if (fd < 0) return -1;
  if (::send(fd, Bytes.data(), Bytes.size(), MSG_NOSIGNAL) != ssize_t(Bytes.size())) {
    ::close(fd);
    return -1;
  }
  std::string head;
  int status = -1;
  if (QelReceiveFrame(fd, head, kQelMaxFrame, 5000)) {
    try {
      TQelWireReader in(head);
      TQelAnswerStatus s;
      std::string text;
      DecodeAnswerHead(in, s, text);
      status = int(s);
    } catch (const EQelWireError&) {}
  }
  ::close(fd);
  return status;
}

std::string Frame(const std::string& Payload) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[std::size_t(i)] = char(Payload.size() >> (8 * i));
  return out + Payload;
}

SearchCase AnyCase(const FixtureTree& Tree, const std::string& Expression) {
  SearchCase c;
  c.Expression = Expression;
  c.Starts = {Tree.root()};
  return c;
}

}  // namespace

// Killed by SIGKILL while it indexes: searches walk (exactly), the database
// is sound, and a new service serves again.
TEST_F(Service, KilledWhileIndexing) {
  FixtureTree tree;
  std::mt19937 rng(7);
  MakeTree(tree, rng);
  Start();
  Index(tree);
  for (int i = 0; i < 300; ++i) tree.file("new" + std::to_string(i) + ".txt", IndexRandomContent(rng));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  Kill();
  int served = 0;
  for (const char* e : {"abc", "bca AND NOT zzz", ""}) EXPECT_TRUE(Same(AnyCase(tree, e), served));
  EXPECT_EQ(served, 0);
  EXPECT_EQ(TQelIndexDb(db, false).Check(), "");
  Start();
  std::string error;
  ASSERT_TRUE(QelServiceWatch(socket, {RealPath(tree.root())}, error)) << error;
  for (const char* e : {"abc", "bca AND NOT zzz", ""}) EXPECT_TRUE(Same(AnyCase(tree, e), served));
  EXPECT_EQ(served, 3);
}

// Its socket removed: searches walk and say why.
TEST_F(Service, SocketRemoved) {
  FixtureTree tree;
  std::mt19937 rng(8);
  MakeTree(tree, rng);
  Start();
  Index(tree);
  ASSERT_EQ(::unlink(socket.c_str()), 0);
  int served = 0;
  EXPECT_TRUE(Same(AnyCase(tree, "abc OR cab"), served));
  EXPECT_EQ(served, 0);
  std::string why;
  Search(AnyCase(tree, "abc"), socket, nullptr, &why);
  EXPECT_NE(why.find("does not run"), std::string::npos) << why;
  Kill();
}

// A bit flipped in every posting segment while it runs: the lists are
// unknown, the searches still exact.
TEST_F(Service, DamagedDatabase) {
  FixtureTree tree;
  std::mt19937 rng(9);
  MakeTree(tree, rng);
  Start();
  Index(tree);
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
  sqlite3_busy_timeout(raw, 10000);
  ASSERT_EQ(sqlite3_exec(raw, "UPDATE postings SET ids = CAST(ids || x'00' AS BLOB)", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(raw);
  int served = 0;
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(Same(Changer(tree, tree, rng).Case(), served));
  EXPECT_GT(served, 10);
}

// Stopped while far more events arrive than its queue holds: the events
// are lost, the tree is scanned again, and answers stay exact.
TEST_F(Service, QueueOverflow) {
  FixtureTree tree;
  std::mt19937 rng(10);
  MakeTree(tree, rng);
  Start();
  Index(tree);
  tree.dir("flood");
  Status();  // watched by now
  int served = 0;
  EXPECT_TRUE(Same(AnyCase(tree, "abc"), served));
  ::kill(child, SIGSTOP);
  for (int i = 0; i < 9000; ++i) tree.file("flood/x" + std::to_string(i) + ".new", "abc");
  ::kill(child, SIGCONT);
  SearchCase names = AnyCase(tree, "");
  names.Masks = "*.new";
  EXPECT_TRUE(Same(names, served));
  EXPECT_TRUE(Same(AnyCase(tree, "abc AND NOT cab"), served));
  EXPECT_EQ(served, 3);  // scanned again before the answer
  const auto roots = Status();
  ASSERT_EQ(roots.size(), 1u);
  EXPECT_TRUE(roots[0].Watched) << roots[0].Why;
  EXPECT_EQ(roots[0].Files, 9000 + 41);
  EXPECT_EQ(roots[0].Scans, 2);  // the events were lost
}

// Short of watches: the tree is not vouched for, searches walk, and the
// status says why.
TEST_F(Service, WatchLimit) {
  FixtureTree tree;
  std::mt19937 rng(11);
  MakeTree(tree, rng);
  Start(2);
  Index(tree);
  int served = 0;
  EXPECT_TRUE(Same(AnyCase(tree, "abc"), served));
  EXPECT_EQ(served, 0);
  const auto roots = Status();
  ASSERT_EQ(roots.size(), 1u);
  EXPECT_FALSE(roots[0].Watched);
  EXPECT_NE(roots[0].Why.find("max_user_watches"), std::string::npos) << roots[0].Why;
}

// Another user gets nothing: not through the directory (0700), not through
// the socket when the directory is opened (the peer's uid is checked).
TEST_F(Service, AnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  FixtureTree tree;
  std::mt19937 rng(12);
  MakeTree(tree, rng);
  Start();
  Index(tree);
  const std::string dir = runtime.path("qel");
  const auto asNobody = [&](bool Opened) {
    if (Opened) {
      ::chmod(runtime.root().c_str(), 0755);
      ::chmod(dir.c_str(), 0755);
      ::chmod(socket.c_str(), 0777);
    }
    const pid_t c = ::fork();
    if (c == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
      const int fd = RawConnect(socket);
      if (fd < 0) ::_exit(Opened ? 4 : 0);  // opened: the connection itself is let through
      const std::string status = Frame(EncodeSimpleRequest(TQelRequestKind::Status));
      (void)::send(fd, status.data(), status.size(), MSG_NOSIGNAL);
      std::string head;
      ::_exit(QelReceiveFrame(fd, head, kQelMaxFrame, 3000) ? 1 : 0);
    }
    int st = 0;
    ::waitpid(c, &st, 0);
    ::chmod(runtime.root().c_str(), 0700);
    ::chmod(dir.c_str(), 0700);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  };
  EXPECT_EQ(asNobody(false), 0);
  EXPECT_EQ(asNobody(true), 0);
  EXPECT_EQ(Status().size(), 1u);  // and it serves its own user still
}

// Requests too long, cut, of another version, of an unknown kind, with
// lists and texts past their bounds, or of random bytes: an error answer
// each, and the service goes on. A client that says nothing is dropped.
TEST_F(Service, MalformedRequests) {
  FixtureTree tree;
  std::mt19937 rng(13);
  MakeTree(tree, rng);
  Start();
  Index(tree);
  const int kError = int(TQelAnswerStatus::Error);
  EXPECT_EQ(RawAsk(socket, std::string("\xFF\xFF\xFF\x7F", 4)), kError);
  std::string search = EncodeSearchRequest({{RealPath(tree.root())}, {{}, {u"*"}, {}, 0, true, 0}, true, u"abc"});
  for (std::size_t cut = 0; cut < search.size(); ++cut)
    EXPECT_EQ(RawAsk(socket, Frame(search.substr(0, cut))), kError) << cut;
  EXPECT_EQ(RawAsk(socket, Frame(search + "x")), kError);
  EXPECT_EQ(RawAsk(socket, Frame(std::string("\x02\x01", 2))), kError);                      // another version
  EXPECT_EQ(RawAsk(socket, Frame(std::string("\x01\x09", 2))), kError);                      // an unknown kind
  EXPECT_EQ(RawAsk(socket, Frame(std::string("\x01\x01\xFF\xFF\xFF\xFF\x0F", 7))), kError);  // a list too long
  EXPECT_EQ(RawAsk(socket, Frame(std::string("\x01\x01\x01\xFF\xFF\x7F", 6))), kError);      // a path too long
  for (int i = 0; i < 200; ++i) {
    std::string junk(1 + rng() % 64, '\0');
    for (char& c : junk) c = char(rng());
    junk[0] = 1;
    EXPECT_NE(RawAsk(socket, Frame(junk)), -1);
  }
  // Silent: dropped after the bound, the next one answered.
  const int silent = RawConnect(socket);
  ASSERT_GE(silent, 0);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(Status().size(), 1u);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(6));
  ::close(silent);
  int served = 0;
  EXPECT_TRUE(Same(AnyCase(tree, "abc"), served));
  EXPECT_EQ(served, 1);
}
