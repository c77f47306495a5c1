// The walk on hostile trees: files swapped between the listing and the open,
// a file too large to wait for, files that come a page per read, masks that
// overlap, trees too deep for the open-file limit and entries that cannot be
// examined. Each of these used to hang, miss or drop something; the tests
// run under a ctest timeout so that a hang fails instead of blocking.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "FixtureTree.h"
#include "ProcessReads.h"
#include "platform/QelStream.h"
#include "platform/QelUnicode.h"
#include "refine/QelQuery.h"
#include "refine/QelRefineUnit.h"
#include "search/QelRefineContentTest.h"
#include "search/QelSearchFileGrep.h"

using namespace qel;
using Clock = std::chrono::steady_clock;

namespace {

using Names = std::vector<std::string>;

struct Search {
  TQelSearchFileGrep grep;
  std::vector<std::string> events;
  Names found, errors;

  explicit Search(const std::string& dirs) {
    grep.SetThreadedSearch(false);
    grep.SetDirs(FromUtf8(dirs));
    grep.SetAttributes({});
    grep.OnFileChange = [this](TObject*, const String& f) { events.push_back("file " + ToUtf8(f)); };
    grep.OnFound = [this](TObject*, PQelFsFileRecord r) {
      events.push_back("found " + ToUtf8(r->FileName));
      found.push_back(ToUtf8(r->FileName));
    };
    grep.OnErrorOpenFile = [this](TObject*, const String& path) {
      events.push_back("unreadable " + ToUtf8(path));
      errors.push_back(ToUtf8(path));
    };
    grep.OnEnd = [this](TObject*) { events.push_back("end"); };
  }
};

// A directory holding one sparse file of 8 GiB with no word in it (it takes
// no room on disk). Its pages are dropped from the cache before each
// search, so that reading it whole takes seconds on any machine.
struct LargeFile {
  FixtureTree t;
  LargeFile() {
    t.file("large.dat");
    EXPECT_EQ(truncate(t.path("large.dat").c_str(), 8LL << 30), 0);
  }
  void DropCache() const {
    const int fd = open(t.path("large.dat").c_str(), O_RDONLY);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
  }
};

}  // namespace

// A file replaced between the listing and the open by a link to an endless
// device, or by a FIFO, is refused after the open and reported; the walk
// goes on. Before, the link was read without end.
TEST(WalkReliability, AFileSwappedForADeviceOrFifoIsRefused) {
  FixtureTree t;
  t.file("a.txt", "needle");
  t.file("b.txt", "needle");
  t.file("c.txt", "needle");
  Search s(t.root());
  s.grep.SetFileMasks(u"*.txt");
  s.grep.SetSearchString(u"needle");
  // The swap must come before the test: on content threads a file may be
  // read before its OnFileChange is raised.
  s.grep.SetContentThreads(1);
  s.grep.OnFileChange = [&](TObject*, const String& f) {
    const std::string name = ToUtf8(f);
    if (name == "a.txt") {
      unlink(t.path(name).c_str());
      t.link("/dev/zero", name);
    } else if (name == "b.txt") {
      unlink(t.path(name).c_str());
      t.fifo(name);
    }
  };
  s.grep.Execute();
  EXPECT_EQ(s.found, Names{"c.txt"});
  std::sort(s.errors.begin(), s.errors.end());
  EXPECT_EQ(s.errors, (Names{t.path("a.txt"), t.path("b.txt")}));
  EXPECT_EQ(s.events.back(), "end");
}

// The same swaps behind the listing's back, on the way a listed regular
// file is opened on any thread: not asked its type first, it is still
// refused when a FIFO, a directory or a link to a device stands in its
// place, and a link to a regular file is read the careful way.
TEST(WalkReliability, AListedFileSwappedIsRefusedWithoutBeingAsked) {
  FixtureTree t;
  t.file("plain.txt", "needle");
  t.fifo("fifo.txt");
  t.dir("dir.txt");
  t.link("/dev/zero", "zero.txt");
  t.link("plain.txt", "link.txt");
  TQelRefineContentTest test(TQelQuery::Compile(u"needle", TQelContentOptions()), [] { return false; });
  const int dir = open(t.root().c_str(), O_RDONLY | O_DIRECTORY);
  using V = TQelContentVerdict;
  struct Case {
    const char* name;
    V verdict;
    int error;
  } cases[] = {
      {"plain.txt", V::Match, 0}, {"fifo.txt", V::Error, 0}, {"dir.txt", V::Error, 0},
      {"zero.txt", V::Error, 0},  {"link.txt", V::Match, 0}, {"gone.txt", V::Error, ENOENT},
  };
  for (const Case& c : cases) {
    for (bool shortReadsEnd : {false, true}) {
      const TQelContentResult r = test.TestListed({dir, c.name, true, shortReadsEnd}, nullptr);
      EXPECT_EQ(int(r.Verdict), int(c.verdict)) << c.name;
      EXPECT_EQ(r.Error, c.error) << c.name;
    }
  }
  close(dir);
}

// Cancel reaches a search that is reading one large file, threaded or not:
// the file is read in chunks and the flag is looked at between them.
TEST(WalkReliability, CancelInsideALargeFile) {
  LargeFile f;
  for (bool threaded : {true, false}) {
    for (const char16_t* expression : {u"needle", u"n\u00E9e*le"}) {  // the byte and the text paths
      Search s(f.t.root());
      s.grep.SetThreadedSearch(threaded);
      s.grep.SetSearchString(expression);
      std::mutex m;
      std::condition_variable cv;
      bool reading = false, ended = false;
      s.grep.OnFileChange = [&](TObject*, const String&) {
        std::lock_guard<std::mutex> g(m);
        reading = true;
        cv.notify_all();
      };
      Clock::time_point cancelledAt, endedAt;
      s.grep.OnEnd = [&](TObject*) {
        std::lock_guard<std::mutex> g(m);
        ended = true;
        endedAt = Clock::now();
        cv.notify_all();
      };
      std::thread canceller([&] {
        std::unique_lock<std::mutex> lk(m);
        cv.wait(lk, [&] { return reading; });
        lk.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        lk.lock();
        if (!ended) cancelledAt = Clock::now();
        lk.unlock();
        s.grep.Cancel();
      });
      f.DropCache();
      s.grep.Execute();
      {
        std::unique_lock<std::mutex> lk(m);
        cv.wait(lk, [&] { return ended; });
      }
      canceller.join();
      ASSERT_NE(cancelledAt, Clock::time_point()) << "the file was read whole before the cancel";
      EXPECT_LT(endedAt - cancelledAt, std::chrono::milliseconds(1000)) << "threaded " << threaded;
      EXPECT_TRUE(s.found.empty());
      EXPECT_TRUE(s.errors.empty());  // a cancelled test is no failure
    }
  }
}

// A pause taken while the worker reads a large file holds the reading too.
TEST(WalkReliability, PauseInsideALargeFile) {
  LargeFile f;
  Search s(f.t.root());
  s.grep.SetThreadedSearch(true);
  s.grep.SetSearchString(u"needle");
  std::atomic<bool> reading{false}, ended{false};
  s.grep.OnFileChange = [&](TObject*, const String&) { reading = true; };
  s.grep.OnEnd = [&](TObject*) { ended = true; };
  f.DropCache();
  s.grep.Execute();
  while (!reading) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  s.grep.SetPaused(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the chunk under way ends
  const long long before = BytesReadByProcess();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const long long during = BytesReadByProcess() - before;
  s.grep.Cancel();
  s.grep.SetPaused(false);
  while (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_LT(during, 4 << 20) << "bytes read while paused";
}

// /proc files have size 0 and give a page per read: the reading goes on
// until a read returns nothing, in the walk's own reader and in the
// component's stream reader. The word "stack" is in the last lines of
// smaps, well beyond its first page.
TEST(WalkReliability, FilesThatComeAPagePerRead) {
  Search s("/proc/self");
  s.grep.SetRecurseSubDirs(false);
  s.grep.SetFileMasks(u"smaps");
  s.grep.SetSearchString(u"stack");
  s.grep.Execute();
  EXPECT_EQ(s.found, Names{"smaps"});

  TQelRefine refine;
  refine.SetTemplate(u"stack");
  TFileStream stream(u"/proc/self/smaps");
  TQelRefineDetail detail;
  EXPECT_TRUE(refine.SearchTemplateInStream(stream, detail));
}

// An entry is examined once per directory whatever the number of masks it
// matches: one OnFileChange, one content test, one OnFound, in the place of
// the first mask that takes it.
TEST(WalkReliability, OverlappingMasksReportAnEntryOnce) {
  FixtureTree t;
  t.file("plain.txt", "word");
  t.file("pic.png", "word");
  t.file("other.txt", "word");
  t.file("zz", "word");
  struct Case {
    const char16_t* masks;
    std::vector<Names> groups;  // mask by mask; within a mask the listing's order
  } cases[] = {
      {u"p*;*.txt", {{"pic.png", "plain.txt"}, {"other.txt"}}},
      {u"*.txt;p*", {{"other.txt", "plain.txt"}, {"pic.png"}}},
      {u"*;*.*", {{"other.txt", "pic.png", "plain.txt", "zz"}}},
      {u"*.txt;*.txt", {{"other.txt", "plain.txt"}}},
      {u"*.png;*.txt", {{"pic.png"}, {"other.txt", "plain.txt"}}},  // no overlap: as before
  };
  for (bool content : {false, true}) {
    for (const Case& c : cases) {
      Search s(t.root());
      s.grep.SetFileMasks(c.masks);
      if (content) s.grep.SetSearchString(u"word");
      s.grep.Execute();
      Names files;
      for (const auto& e : s.events)
        if (e.rfind("file ", 0) == 0) files.push_back(e.substr(5));
      EXPECT_EQ(files, s.found) << ToUtf8(c.masks);  // no second OnFileChange
      std::size_t at = 0;
      for (Names group : c.groups) {
        ASSERT_LE(at + group.size(), s.found.size()) << ToUtf8(c.masks);
        Names got(s.found.begin() + long(at), s.found.begin() + long(at + group.size()));
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, group) << ToUtf8(c.masks);
        at += group.size();
      }
      EXPECT_EQ(at, s.found.size()) << ToUtf8(c.masks);
      EXPECT_EQ(s.grep.FileNames()->Count(), long(s.found.size()));
    }
  }
}

namespace {

// A chain of Depth directories named Name below Base, built relative to open
// descriptors (the path soon exceeds PATH_MAX); Leaf (if set) is called with
// each level's descriptor and depth, and bottom.txt ends the chain.
void Chain(const std::string& base, int depth, const std::string& name,
           const std::function<void(int fd, int level)>& leaf = nullptr) {
  int fd = open(base.c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < depth; ++i) {
    if (leaf) leaf(fd, i);
    ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
    const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
  }
  close(openat(fd, "bottom.txt", O_CREAT | O_WRONLY, 0644));
  close(fd);
}

[[maybe_unused]] long PeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

}  // namespace

// 20,000 levels under a limit of 256 open files: the walk holds a bounded
// number of directories open and reopens the others from the nearest one
// it holds, and its memory grows with the depth, not with its square. On
// several threads the work ahead of the sink stays within the descriptors
// it may hold (a directory reopened from far above, level after level,
// would take minutes here). Runs in a child so that the limit and the peak
// resident size are its own.
TEST(WalkReliability, TwentyThousandLevelsUnderALowOpenFileLimit) {
  // Removing such a tree takes a minute on a disk file system, a second in memory.
  FixtureTree t(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
  const int depth = 20000;
  Chain(t.root(), depth, "d");
  const pid_t child = fork();
  if (child == 0) {
    const struct rlimit limit { 256, 256 };
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(3);
    for (int threads : {1, 4}) {
      Search s(t.root());
      s.grep.SetFileMasks(u"bottom.txt");
      s.grep.SetContentThreads(threads);
      std::size_t directoryLength = 0;
      s.grep.OnFound = [&](TObject*, PQelFsFileRecord r) {
        s.found.push_back(ToUtf8(r->FileName));
        directoryLength = r->Directory.size();
      };
      s.grep.Execute();
      if (s.found != Names{"bottom.txt"} || directoryLength != t.rootText().size() + 1 + 2 * depth) _exit(1);
    }
#if defined(__SANITIZE_THREAD__)
    _exit(0);  // ThreadSanitizer's shadow memory counts in the peak
#else
    _exit(PeakResidentKiB() > 128 * 1024 ? 2 : 0);
#endif
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 1) << "the bottom of the tree was not found";
  EXPECT_NE(WEXITSTATUS(status), 2) << "peak resident size above 128 MiB";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A deep comb of long names whose every level also holds a link to a
// directory outside the tree, and a plain sibling directory: every
// directory a walk reaches by going back up (through "..", or from an
// ancestor it holds when a link makes ".." lead elsewhere) is found whole.
TEST(WalkReliability, DeepCombOfLinksAndLongNames) {
  FixtureTree t(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
  t.dir("tree");
  t.dir("ext");
  const int depth = 300;
  const std::string name(200, 'n');
  Names expected{"bottom.txt"};
  Chain(t.path("tree"), depth, name, [&](int fd, int level) {
    const std::string n = std::to_string(level);
    t.dir("ext/" + n);
    t.file("ext/" + n + "/e" + n + ".txt");
    ASSERT_EQ(symlinkat(t.path("ext/" + n).c_str(), fd, ("l" + n).c_str()), 0);
    ASSERT_EQ(mkdirat(fd, ("s" + n).c_str(), 0755), 0);
    close(openat(fd, ("s" + n + "/f" + n + ".txt").c_str(), O_CREAT | O_WRONLY, 0644));
    expected.push_back("e" + n + ".txt");
    expected.push_back("f" + n + ".txt");
  });
  const struct rlimit saved = [] {
    struct rlimit r;
    getrlimit(RLIMIT_NOFILE, &r);
    return r;
  }();
  const struct rlimit low { 64, saved.rlim_max };
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  Search s(t.path("tree"));
  s.grep.SetFileMasks(u"*.txt");
  std::vector<std::string> dirErrors;
  s.grep.OnDirError = [&](TObject*, const String& d, int e) {
    dirErrors.push_back(ToUtf8(d) + " " + std::to_string(e));
  };
  s.grep.Execute();
  setrlimit(RLIMIT_NOFILE, &saved);
  std::sort(expected.begin(), expected.end());
  std::sort(s.found.begin(), s.found.end());
  EXPECT_EQ(s.found, expected);
  EXPECT_TRUE(dirErrors.empty()) << dirErrors.front();
}

// In a directory that can be read but not entered, no entry can be
// examined: every entry is still listed, whatever the fields asked for, and
// the walk on several threads reports what the walk on one does, the
// subdirectory it cannot enter included.
TEST(WalkReliability, EntriesThatCannotBeExaminedAreListedAlike) {
  FixtureTree t;
  t.dir("d/s1");
  for (const char* f : {"d/f1", "d/f2", "d/f3"}) t.file(f, "x");
  t.link("f1", "d/l1");
  chmod(t.root().c_str(), 0755);
  chmod(t.path("d").c_str(), 0444);
  const auto walk = [&] {
    Names byFields[2];
    for (int all = 0; all < 2; ++all) {
      Names byThreads[2];
      for (int threads : {1, 4}) {
        Search s(t.path("d"));
        s.grep.SetAttributes({fmAnyfile});
        s.grep.SetContentThreads(threads);
        if (all)
          s.grep.SetResultValues(
              {srsDir, srsFilename, srsAttr, srsSize, srsCreateDate, srsLastAccessDate, srsLastModifiedDate});
        s.grep.OnDirError = [&](TObject*, const String& d, int e) {
          s.events.push_back("dir error " + ToUtf8(d) + " " + std::to_string(e));
        };
        s.grep.Execute();
        byThreads[threads > 1] = s.events;
        std::sort(s.found.begin(), s.found.end());
        byFields[all] = s.found;
      }
      if (byThreads[0] != byThreads[1]) return false;
    }
    return byFields[0] == Names{"f1", "f2", "f3", "l1", "s1"} && byFields[1] == byFields[0];
  };
  EXPECT_TRUE(AsUnprivilegedUser(walk));
}
