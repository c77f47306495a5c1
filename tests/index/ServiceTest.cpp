// The index service against the walk: rounds of random changes to a tree
// (files made, removed, renamed, rewritten keeping size and modification
// time, truncated, made read-only, replaced by links and FIFOs; directories
// made, removed, moved out of the tree and back), each followed at once by
// random searches (every operator, wildcards, masks, sizes, dates,
// attributes, names only) whose every event, record and order must equal
// the walk's; then the faults (a service killed, stopped past its queue,
// short of watches, its socket removed, its database damaged) and the
// security of the socket (another user, oversized and malformed requests).
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "IndexFixtures.h"
#include "index/QelIndexBuilder.h"
#include "index/QelIndexClient.h"
#include "index/QelIndexService.h"
#include "index/QelServiceSocket.h"
#include "platform/QelDateUtils.h"
#include "search/QelSearchFileGrep.h"

using namespace qel;
using namespace qel::test;
namespace fs = std::filesystem;

namespace {

struct SearchCase {
  std::string Expression;  // empty: names only
  std::string Masks = "*";
  std::string Exclude;
  bool Recurse = true;
  bool MatchCase = false;
  bool WholeWords = false;
  std::int64_t MinSize = 0, MaxSize = 0;
  TQelFsFileAttributes Attributes;
  bool ModifiedAfter = false;  // a bound an hour ago
  int Threads = 1;
  std::vector<std::string> Starts;

  std::string Text() const {
    return "'" + Expression + "' masks " + Masks + " exclude " + Exclude + (Recurse ? "" : " flat") +
           (MatchCase ? " case" : "") + (WholeWords ? " words" : "") + " size " + std::to_string(MinSize) + ".." +
           std::to_string(MaxSize) + " attributes " + std::to_string(Attributes.Bits()) +
           (ModifiedAfter ? " dated" : "") + " threads " + std::to_string(Threads);
  }
};

// Every event of a search, in order, with the records.
std::vector<std::string> Search(const SearchCase& c, const std::string& Socket, bool* Served = nullptr,
                                std::string* Why = nullptr) {
  std::vector<std::string> log;
  TQelSearchFileGrep grep;
  grep.SetThreadedSearch(false);
  grep.SetContentThreads(c.Threads);
  std::string dirs;
  for (const std::string& s : c.Starts) dirs += (dirs.empty() ? "" : ";") + s;
  grep.SetDirs(FromUtf8(dirs));
  grep.SetFileMasks(FromUtf8(c.Masks));
  grep.SetExcludeDirMasks(FromUtf8(c.Exclude));
  grep.SetRecurseSubDirs(c.Recurse);
  grep.SetMinSize(c.MinSize);
  grep.SetMaxSize(c.MaxSize);
  grep.SetAttributes(c.Attributes);
  if (c.ModifiedAfter) {
    TQelDateTime bound;
    bound.SetDateTimeValue(Now() - 1.0 / 24);
    grep.SetModifiedAfter(&bound);
    grep.SetCheckDates({scdModifiedAfter});
  }
  grep.SearchOptions()->SetMatchCase(c.MatchCase);
  grep.SearchOptions()->SetWholeWordsOnly(c.WholeWords);
  grep.SetResultValues({srsDir, srsFilename, srsAttr, srsSize, srsCreateDate, srsLastAccessDate, srsLastModifiedDate});
  const auto text = [&](const char* what) {
    return [&log, what](TObject*, const String& s) { log.push_back(std::string(what) + " " + ToUtf8(s)); };
  };
  const auto error = [&](const char* what) {
    return [&log, what](TObject*, const String& s, int e) {
      log.push_back(std::string(what) + " " + ToUtf8(s) + " " + std::to_string(e));
    };
  };
  grep.OnDirChange = text("dir");
  grep.OnFileChange = text("file");
  grep.OnErrorOpenFile = text("open-error");
  grep.OnFileError = error("file-error");
  grep.OnDirError = error("dir-error");
  grep.OnStatError = error("stat-error");
  grep.OnFound = [&log](TObject*, PQelFsFileRecord r) {
    std::ostringstream s;
    s.precision(17);
    s << "found " << ToUtf8(r->Directory) << ToUtf8(r->FileName) << " " << ToUtf8(r->AttributeString) << " "
      << r->FileSize << " " << r->CreateDate << " " << r->LastAccess << " " << r->LastModified << " " << r->StatError;
    log.push_back(s.str());
  };
  grep.SetSearchString(FromUtf8(c.Expression));
  std::shared_ptr<TQelServiceSource> source;
  if (!Socket.empty()) {
    source = std::make_shared<TQelServiceSource>(Socket, FromUtf8(c.Expression), grep.Refine()->ContentOptions(), true);
    grep.SetWalkSource(source);
  }
  grep.Execute();
  if (Served) *Served = grep.Served();
  if (Why && source) *Why = source->Why();
  return log;
}

// A service in a child process of its own, with its own runtime and cache
// directories.
class Service : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_RUNTIME_DIR", runtime.root().c_str(), 1);
    setenv("XDG_CACHE_HOME", cache.root().c_str(), 1);
    socket = QelServiceSocketPath();
    db = TQelIndexDb::DefaultPath();
  }
  void TearDown() override {
    Stop();
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("XDG_CACHE_HOME");
  }
  void Start(std::size_t MaxWatches = 0) {
    child = ::fork();
    if (child == 0) {
      TQelServiceSettings s{db, socket, 2, MaxWatches, nullptr};
      std::string error;
      ::_exit(RunIndexService(s, error));
    }
    ASSERT_TRUE(WaitForService()) << "the service did not start";
  }
  bool WaitForService() {
    for (int i = 0; i < 500; ++i) {
      const int fd = QelConnectService(socket);
      if (fd >= 0) {
        ::close(fd);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void Stop() {
    if (child <= 0) return;
    std::string error;
    if (!QelServiceStop(socket, error)) ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    child = -1;
  }
  void Kill(int Signal = SIGKILL) {
    ::kill(child, Signal);
    ::waitpid(child, nullptr, 0);
    child = -1;
  }
  // Indexes Tree as --index does, and has the service watch it.
  void Index(const FixtureTree& Tree) {
    {
      TQelIndexDb d(db, true);
      ASSERT_TRUE(TQelIndexBuilder(d).Update(RealPath(Tree.root())));
    }
    std::string error;
    ASSERT_TRUE(QelServiceWatch(socket, {RealPath(Tree.root())}, error)) << error;
  }
  std::vector<TQelRootStatus> Status() {
    std::vector<TQelRootStatus> roots;
    std::string error;
    EXPECT_TRUE(QelServiceStatus(socket, roots, error)) << error;
    return roots;
  }
  // Compares the served search with the walk: the walk runs first too, so
  // the files' access times are those a read leaves (the served search
  // reads fewer files and must not be told apart by them).
  bool Same(const SearchCase& c, int& Served) {
    Search(c, {});
    bool served = false;
    std::string why;
    const auto got = Search(c, socket, &served, &why);
    if (!served) Refusals[why]++;
    const auto want = Search(c, {});
    if (got != want) {
      // Where they part, and around it.
      std::size_t at = 0;
      while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
      std::string around;
      for (std::size_t i = at > 3 ? at - 3 : 0; i < at + 4; ++i)
        around += "\n  " + (i < got.size() ? got[i] : "-") + "\n| " + (i < want.size() ? want[i] : "-");
      ADD_FAILURE() << c.Text() << ": served and walked part at event " << at << " of " << got.size() << "/"
                    << want.size() << " (served above, walked below):" << around;
    }
    Served += served;
    return got == want;
  }

  FixtureTree runtime, cache;
  std::string socket, db;
  pid_t child = -1;
  std::map<std::string, int> Refusals;  // why searches were walked
};

// Random changes to a tree, with a directory outside it to move
// directories to and from.
class Changer {
 public:
  Changer(const FixtureTree& Tree, const FixtureTree& Outside, std::mt19937& Rng)
      : FTree(Tree), FOutside(Outside), FRng(Rng) {}

  std::string Change() {
    const std::vector<fs::path> files = List(FTree.root(), false), dirs = List(FTree.root(), true);
    const auto any = [&](const std::vector<fs::path>& v) { return v[FRng() % v.size()]; };
    const fs::path dir = dirs.empty() || FRng() % 3 == 0 ? fs::path(FTree.root()) : any(dirs);
    const std::string name = std::to_string(FNext++);
    std::error_code ec;
    switch (FRng() % 12) {
      case 0:
      case 1: {
        const char* kinds[] = {"f", "g", ".h"};
        const char* ext[] = {".txt", ".dat", ""};
        const std::string file = (dir / (std::string(kinds[FRng() % 3]) + name + ext[FRng() % 3])).string();
        Write(file, IndexRandomContent(FRng));
        return "made " + file;
      }
      case 2:
        if (files.empty()) return "none";
        fs::remove(any(files), ec);
        return "removed";
      case 3: {
        if (files.empty()) return "none";
        const fs::path from = any(files);
        fs::rename(from, dir / ("r" + name + ".txt"), ec);
        return "renamed " + from.string();
      }
      case 4: {
        // A directory out of the tree, or one from outside in.
        const std::vector<fs::path> away = List(FOutside.root(), true);
        if (!away.empty() && FRng() % 2) {
          fs::rename(away[0], dir / ("back" + name), ec);
          return "moved in";
        }
        if (dirs.empty()) return "none";
        fs::rename(any(dirs), fs::path(FOutside.root()) / ("away" + name), ec);
        return "moved out";
      }
      case 5: {
        // The same size and modification time, another content.
        if (files.empty()) return "none";
        const fs::path f = any(files);
        struct stat st;
        if (::lstat(f.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "none";
        std::string same(std::size_t(st.st_size), 'z');
        if (same.size() >= 3) same.replace(0, 3, "abc");
        Write(f.string(), same);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, f.c_str(), times, 0);
        return "rewritten " + f.string();
      }
      case 6:
        if (files.empty()) return "none";
        fs::resize_file(any(files), FRng() % 3, ec);
        return "truncated";
      case 7:
        if (files.empty()) return "none";
        ::chmod(any(files).c_str(), FRng() % 2 ? 0444 : 0644);
        return "chmod";
      case 8: {
        // A file replaced by a link (to a file, to nothing, now and then to
        // a directory) or by a FIFO.
        if (files.empty()) return "none";
        const fs::path f = any(files);
        fs::remove(f, ec);
        switch (FRng() % 4) {
          case 0: ::mkfifo(f.c_str(), 0644); return "fifo";
          case 1: fs::create_symlink("nowhere", f, ec); return "dangling link";
          case 2:
            if (!dirs.empty() && FRng() % 4 == 0) {
              fs::create_symlink(any(dirs), f, ec);
              return "link to a directory";
            }
            [[fallthrough]];
          default: fs::create_symlink(files[FRng() % files.size()], f, ec); return "link";
        }
      }
      case 9: fs::create_directory(dir / ("d" + name), ec); return "mkdir";
      case 10: {
        if (dirs.empty()) return "none";
        const fs::path d = any(dirs);
        fs::remove_all(d, ec);
        return "rm -r " + d.string();
      }
      default: {
        if (files.empty()) return "none";
        std::FILE* f = std::fopen(any(files).c_str(), "ab");
        if (!f) return "none";
        std::fputs(" abc cab", f);
        std::fclose(f);
        return "appended";
      }
    }
  }

  SearchCase Case() {
    static const char* const masks[] = {"*", "*.*", "*.txt", "f1*", "*.txt;*.dat", "?2*", ".h*;*"};
    static const char* const excludes[] = {"", "", "d1*", "back*;away*"};
    SearchCase c;
    if (FRng() % 4) c.Expression = IndexRandomExpression(FRng, 2);
    c.Masks = masks[FRng() % std::size(masks)];
    c.Exclude = excludes[FRng() % std::size(excludes)];
    c.Recurse = FRng() % 6 != 0;
    c.MatchCase = FRng() % 3 == 0;
    c.WholeWords = FRng() % 4 == 0;
    if (FRng() % 4 == 0) c.MinSize = FRng() % 8;
    if (FRng() % 4 == 0) c.MaxSize = 4 + FRng() % 30;
    switch (FRng() % 4) {
      case 0: c.Attributes = {fmHidden}; break;
      case 1: c.Attributes = {fmHidden, fmSystem}; break;
      case 2: c.Attributes = {fmReadOnly}; break;
      default: break;
    }
    c.ModifiedAfter = FRng() % 8 == 0;
    c.Threads = 1 + int(FRng() % 2);
    c.Starts = {FTree.root()};
    const std::vector<fs::path> dirs = List(FTree.root(), true);
    if (!dirs.empty() && FRng() % 4 == 0) c.Starts = {dirs[FRng() % dirs.size()].string()};
    if (!dirs.empty() && FRng() % 6 == 0) c.Starts.push_back(dirs[FRng() % dirs.size()].string());
    return c;
  }

  static void Write(const std::string& Path, const std::string& Content) {
    std::FILE* f = std::fopen(Path.c_str(), "wb");
    if (!f) return;
    std::fwrite(Content.data(), 1, Content.size(), f);
    std::fclose(f);
  }

 private:
  // Regular files (links and FIFOs not), or directories (not links), sorted.
  static std::vector<fs::path> List(const std::string& Root, bool Dirs) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(Root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->is_symlink()) continue;
      if (Dirs ? it->is_directory() : it->is_regular_file()) out.push_back(it->path());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  const FixtureTree& FTree;
  const FixtureTree& FOutside;
  std::mt19937& FRng;
  int FNext = 0;
};

void MakeTree(const FixtureTree& t, std::mt19937& rng) {
  t.dir("d1/d2");
  t.dir("d3");
  static const char* const dirs[] = {"", "d1/", "d1/d2/", "d3/"};
  for (int i = 0; i < 40; ++i)
    t.file(std::string(dirs[rng() % 4]) + "f" + std::to_string(i) + ".txt", IndexRandomContent(rng));
  t.file(".hidden", "abc");
  t.fifo("pipe");
  WaitPastTimestamps();
}

}  // namespace

// Rounds of changes, each followed at once by searches.
class ServiceDifferential : public Service {
 public:
  void Run(int Rounds, std::uint32_t Seed) {
    FixtureTree tree, outside;
    std::mt19937 rng(Seed);
    MakeTree(tree, rng);
    Start();
    Index(tree);
    Changer changer(tree, outside, rng);
    int searches = 0, served = 0;
    for (int round = 0; round < Rounds; ++round) {
      std::string what;
      for (int k = 1 + int(rng() % 3); k > 0; --k) what += changer.Change() + "; ";
      for (int k = 1 + int(rng() % 2); k > 0; --k) {
        ++searches;
        if (!Same(changer.Case(), served)) {
          ADD_FAILURE() << "round " << round << " after: " << what;
          return;
        }
      }
    }
    // Most searches were given by the service, not walked.
    EXPECT_GT(served, searches * 3 / 4) << served << " of " << searches;
    std::printf("%d searches, %d served\n", searches, served);
    for (const auto& [why, count] : Refusals) std::printf("walked %d: %s\n", count, why.c_str());
  }
};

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
