// The index service's tests share: a search's every event as lines, a
// service in a child process of its own with its own runtime and cache
// directories, random changes to a tree and random searches, and the
// comparison of a served search with the walk.
#pragma once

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

namespace qel::test {

namespace fs = std::filesystem;

// One search's settings. Search maps each field onto a grep setter, and Text turns them into a
// single line for failure messages.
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

  // Attributes appear as their Bits() number, and Starts are left out, so two cases that differ
  // only in start directories print alike.
  std::string Text() const {
    return "'" + Expression + "' masks " + Masks + " exclude " + Exclude + (Recurse ? "" : " flat") +
           (MatchCase ? " case" : "") + (WholeWords ? " words" : "") + " size " + std::to_string(MinSize) + ".." +
           std::to_string(MaxSize) + " attributes " + std::to_string(Attributes.Bits()) +
           (ModifiedAfter ? " dated" : "") + " threads " + std::to_string(Threads);
  }
};

// Every event of a search, in order, with the records.
inline std::vector<std::string> Search(const SearchCase& c, const std::string& Socket, bool* Served = nullptr,
                                       std::string* Why = nullptr) {
  // The log gets one line per callback, tagged with the callback's kind, so two runs can be
  // compared line by line, order included.
  std::vector<std::string> log;
  TQelSearchFileGrep grep;
  grep.SetThreadedSearch(false);
  grep.SetContentThreads(c.Threads);
  std::string dirs;
  // Start directories are joined with ';', so {"/a", "/b"} gives "/a;/b".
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
  // Every record value is asked for, so the "found" line below carries all of them into the
  // comparison.
  grep.SetResultValues({srsDir, srsFilename, srsAttr, srsSize, srsCreateDate, srsLastAccessDate, srsLastModifiedDate});
  // Each call makes a handler bound to its tag. `what` is captured by value because the outer
  // lambda's parameter is gone once it returns, while `log` is captured by reference.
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
  // Precision 17 prints floating values with enough digits to tell any two doubles apart, so a
  // small date difference shows up as a mismatch rather than being rounded away.
  grep.OnFound = [&log](TObject*, PQelFsFileRecord r) {
    std::ostringstream s;
    s.precision(17);
    s << "found " << ToUtf8(r->Directory) << ToUtf8(r->FileName) << " " << ToUtf8(r->AttributeString) << " "
      << r->FileSize << " " << r->CreateDate << " " << r->LastAccess << " " << r->LastModified << " " << r->StatError;
    log.push_back(s.str());
  };
  grep.SetSearchString(FromUtf8(c.Expression));
  // An empty Socket means a plain walk. Otherwise the service source is handed to grep as its walk
  // source, and Served and Why report whether the service answered and, if not, the reason the
  // source gives.
  std::shared_ptr<TQelServiceSource> source;
  if (!Socket.empty()) {
    source = std::make_shared<TQelServiceSource>(Socket, FromUtf8(c.Expression), grep.Refine()->ContentOptions(), true);
    grep.SetWalkSource(source);
  }
  grep.Execute();
  if (Served) *Served = grep.Served();
  // Why is filled only when a socket was given, since a walk has no source.
  if (Why && source) *Why = source->Why();
  return log;
}

// A service in a child process of its own, with its own runtime and cache
// directories.
class Service : public ::testing::Test {
 protected:
  // The socket and database paths are read only after both variables point at this test's fresh
  // trees.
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
  // The child runs the service and leaves with _exit, so the parent's atexit handlers and buffered
  // output are not run a second time in the copy.
  void Start(std::size_t MaxWatches = 0) {
    child = ::fork();
    if (child == 0) {
      TQelServiceSettings s{db, socket, 2, MaxWatches, nullptr};
      std::string error;
      ::_exit(RunIndexService(s, error));
    }
    // A failed ASSERT here returns only from Start; the test itself goes on.
    ASSERT_TRUE(WaitForService()) << "the service did not start";
  }
  // Tries to connect up to 500 times, 10 ms apart, which is about five seconds, and closes the
  // first connection that succeeds.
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
  // Asks the service to stop, and falls back to SIGKILL when the request fails. Setting child to
  // -1 makes later calls, such as the one in TearDown after a test already stopped it, do nothing.
  void Stop() {
    if (child <= 0) return;
    std::string error;
    if (!QelServiceStop(socket, error)) ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    child = -1;
  }
  // Sends the signal and reaps the child, standing in for a crash rather than an orderly stop.
  void Kill(int Signal = SIGKILL) {
    ::kill(child, Signal);
    ::waitpid(child, nullptr, 0);
    child = -1;
  }
  // Indexes Tree as --index does, and has the service watch it.
  void Index(const FixtureTree& Tree) {
    {
      // The inner block ends d's lifetime before the service is asked to watch the same root.
      TQelIndexDb d(db, true);
      ASSERT_TRUE(TQelIndexBuilder(d).Update(RealPath(Tree.root())));
    }
    std::string error;
    ASSERT_TRUE(QelServiceWatch(socket, {RealPath(Tree.root())}, error)) << error;
  }
  // EXPECT rather than ASSERT, so a failed request records a failure and returns an empty list.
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
    // The order is walk, served, walk. The served result is compared with the second walk, which
    // also runs after the served search.
    Search(c, {});
    bool served = false;
    std::string why;
    const auto got = Search(c, socket, &served, &why);
    // Refusal reasons are counted by text so Run can print why searches fell back to walking.
    if (!served) Refusals[why]++;
    const auto want = Search(c, {});
    if (got != want) {
      // Where they part, and around it.
      std::size_t at = 0;
      while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
      std::string around;
      // Shows up to three events before the parting and four from it: parting at 10 prints 7 to
      // 13, each served line above its walked line, with "-" where a side has run out.
      for (std::size_t i = at > 3 ? at - 3 : 0; i < at + 4; ++i)
        around += "\n  " + (i < got.size() ? got[i] : "-") + "\n| " + (i < want.size() ? want[i] : "-");
      ADD_FAILURE() << c.Text() << ": served and walked part at event " << at << " of " << got.size() << "/"
                    << want.size() << " (served above, walked below):" << around;
    }
    // The bool adds 1 for each served search.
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
  // Holds references only, so both trees and the generator must outlive the Changer.
  Changer(const FixtureTree& Tree, const FixtureTree& Outside, std::mt19937& Rng)
      : FTree(Tree), FOutside(Outside), FRng(Rng) {}

  // Lists files and directories before changing anything, makes one random change, and returns a
  // short description for the failure message of the round.
  std::string Change() {
    const std::vector<fs::path> files = List(FTree.root(), false), dirs = List(FTree.root(), true);
    const auto any = [&](const std::vector<fs::path>& v) { return v[FRng() % v.size()]; };
    // The root is the target directory one time in three, or whenever there are no subdirectories.
    const fs::path dir = dirs.empty() || FRng() % 3 == 0 ? fs::path(FTree.root()) : any(dirs);
    // FNext gives each made name a fresh number: "0", "1", ...
    const std::string name = std::to_string(FNext++);
    std::error_code ec;
    // Twelve outcomes. Cases 0 and 1 both make a file, so making a file is twice as likely as any
    // other change, and 11 falls to the default, which appends.
    switch (FRng() % 12) {
      case 0:
      case 1: {
        const char* kinds[] = {"f", "g", ".h"};
        const char* ext[] = {".txt", ".dat", ""};
        // For example kind "f", name 7 and ext ".dat" give "f7.dat". Kind ".h" makes a hidden
        // name, and ext "" makes one with no extension.
        const std::string file = (dir / (std::string(kinds[FRng() % 3]) + name + ext[FRng() % 3])).string();
        Write(file, IndexRandomContent(FRng));
        return "made " + file;
      }
      case 2:
        if (files.empty()) return "none";
        // Failures land in ec and are ignored; the change is just reported.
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
          // The first outside directory in sorted order is brought back under a fresh "back" name.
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
        // Same length, filled with 'z', beginning "abc" when there is room. Restoring both times
        // afterwards leaves only the content changed.
        std::string same(std::size_t(st.st_size), 'z');
        if (same.size() >= 3) same.replace(0, 3, "abc");
        Write(f.string(), same);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, f.c_str(), times, 0);
        return "rewritten " + f.string();
      }
      case 6:
        if (files.empty()) return "none";
        // The new length is 0, 1 or 2 bytes.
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
          // The target comes from the list taken before f was removed, so it can be f itself, a
          // link to itself.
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
        // Appends eight bytes; fopen fails when the picked path has gone, and then nothing
        // changes.
        std::FILE* f = std::fopen(any(files).c_str(), "ab");
        if (!f) return "none";
        std::fputs(" abc cab", f);
        std::fclose(f);
        return "appended";
      }
    }
  }

  SearchCase Case() {
    // ".h*;*" matches hidden files and everything else together.
    static const char* const masks[] = {"*", "*.*", "*.txt", "f1*", "*.txt;*.dat", "?2*", ".h*;*"};
    static const char* const excludes[] = {"", "", "d1*", "back*;away*"};
    SearchCase c;
    // Three cases in four search content; the rest search names only.
    if (FRng() % 4) c.Expression = IndexRandomExpression(FRng, 2);
    c.Masks = masks[FRng() % std::size(masks)];
    c.Exclude = excludes[FRng() % std::size(excludes)];
    c.Recurse = FRng() % 6 != 0;
    c.MatchCase = FRng() % 3 == 0;
    c.WholeWords = FRng() % 4 == 0;
    // MinSize falls in 0 to 7, and MaxSize below in 4 to 33, each set one time in four.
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
    // One time in four the search starts in a subdirectory. One time in six a second start is
    // added, which may equal or contain the first.
    if (!dirs.empty() && FRng() % 4 == 0) c.Starts = {dirs[FRng() % dirs.size()].string()};
    if (!dirs.empty() && FRng() % 6 == 0) c.Starts.push_back(dirs[FRng() % dirs.size()].string());
    return c;
  }

  // Silently does nothing when the file cannot be opened, for example when its directory was just
  // moved away.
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
    // The first iteration error ends the listing with what was gathered so far.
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

// Makes 40 random files across four directories, plus ".hidden", for 41 regular files, and one
// FIFO.
inline void MakeTree(const FixtureTree& t, std::mt19937& rng) {
  t.dir("d1/d2");
  t.dir("d3");
  static const char* const dirs[] = {"", "d1/", "d1/d2/", "d3/"};
  for (int i = 0; i < 40; ++i)
    t.file(std::string(dirs[rng() % 4]) + "f" + std::to_string(i) + ".txt", IndexRandomContent(rng));
  t.file(".hidden", "abc");
  t.fifo("pipe");
  WaitPastTimestamps();
}

// Rounds of changes, each followed at once by searches.
class ServiceDifferential : public Service {
 public:
  // One seed fixes the tree, every change and every search case, so a failing round can be
  // replayed exactly.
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
      // Each round makes one to three changes, then runs one or two searches right away, with no
      // wait for the service to catch up. It stops at the first mismatch.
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
    // Lists each reason searches were walked, with its count.
    for (const auto& [why, count] : Refusals) std::printf("walked %d: %s\n", count, why.c_str());
  }
};

}  // namespace qel::test
