// The walk on every core: the events of a search must be the same, in the
// same order, with the same records, whatever the number of threads; pause,
// cancel and destruction must reach a thread that is inside a large file,
// and a low open-file limit must lose no file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FixtureTree.h"
#include "ProcessReads.h"
#include "platform/QelDateUtils.h"
#include "platform/QelUnicode.h"
#include "refine/RandomCases.h"
#include "search/QelSearchFileGrep.h"
#include "search/QelParallelWalker.h"
#include "search/QelWalker.h"

using namespace qel;
using namespace std::chrono_literals;

namespace {

// A tree of small files of random content, a few larger than one read,
// hidden names, empty files, and entries the content test cannot read
// (a FIFO, a dangling link, a link loop).
void RandomTree(const FixtureTree& t, std::mt19937& rng) {
  static const char* const dirs[] = {"", "d1/", "d1/e/", "d2/", ".h/", "d1/e/f/"};
  static const char* const exts[] = {".txt", ".md", ".c", ""};
  for (const char* d : dirs) t.dir(d);
  for (int i = 0; i < 90; ++i) {
    const std::string dir = dirs[rng() % std::size(dirs)];
    const bool hidden = rng() % 9 == 0;
    const std::string name = (hidden ? "." : "") + std::string("f") + std::to_string(i) + exts[rng() % 4];
    std::string content = test::RandomContent(rng, rng() % 3 == 0 ? 0 : rng() % 200);
    // Larger than a read, with the deciding text on either side of it.
    if (i % 30 == 7) content = test::RandomContent(rng, 8) + std::string(1200000, 'c') + content;
    t.file(dir + name, content);
    // Access after modification: reading does not move it, and the records
    // of every run compare equal.
    t.times(dir + name, 2000000000, 1000000000 + i);
  }
  t.fifo("d1/pipe.txt");
  t.link("gone", "d2/dangling.txt");
  t.link("loop.txt", "d2/loop.txt");
  t.link("../d1", "d2/up");  // a directory reached again through a link
}

// Every event of a search, with the record's fields, as lines.
struct EventLog {
  std::vector<std::string> lines;
  std::mutex lock;
  std::condition_variable ended;
  bool done = false;
  TQelSearchFileGrep grep;  // last: its destructor waits for the walk, whose events use the rest

  EventLog() {
    grep.SetAttributes({});
    grep.SetResultValues(
        {srsDir, srsFilename, srsAttr, srsSize, srsCreateDate, srsLastAccessDate, srsLastModifiedDate});
    const auto text = [this](const char* what) {
      return [this, what](TObject*, const String& s) { Add(std::string(what) + " " + ToUtf8(s)); };
    };
    const auto error = [this](const char* what) {
      return [this, what](TObject*, const String& s, int e) {
        Add(std::string(what) + " " + ToUtf8(s) + " " + std::to_string(e));
      };
    };
    grep.OnDirChange = text("dir");
    grep.OnFileChange = text("file");
    grep.OnErrorOpenFile = text("open-error");
    grep.OnFileError = error("file-error");
    grep.OnDirError = error("dir-error");
    grep.OnStatError = error("stat-error");
    grep.OnFound = [this](TObject*, PQelFsFileRecord r) {
      std::ostringstream s;
      s.precision(17);
      s << "found " << ToUtf8(r->Directory) << ToUtf8(r->FileName) << " " << ToUtf8(r->AttributeString) << " "
        << r->FileSize << " " << r->CreateDate << " " << r->LastAccess << " " << r->LastModified << " " << r->StatError;
      Add(s.str());
    };
    grep.OnFinished = [this](TObject*) { Add("finished"); };
    grep.OnCancel = [this](TObject*) { Add("cancel"); };
    grep.OnEnd = [this](TObject*) {
      Add("end");
      std::lock_guard<std::mutex> g(lock);
      done = true;
      ended.notify_all();
    };
  }
  void Add(std::string line) {
    std::lock_guard<std::mutex> g(lock);
    lines.push_back(std::move(line));
  }
  std::vector<std::string> Run() {
    grep.Execute();
    std::unique_lock<std::mutex> g(lock);
    EXPECT_TRUE(ended.wait_for(g, 60s, [this] { return done; }));
    for (int i = 0; i < grep.FileNames()->Count(); ++i) lines.push_back("list " + ToUtf8(grep.FileNames()->Strings(i)));
    return lines;
  }
};

}  // namespace

namespace {

// A larger random tree: directories up to four deep, some holding more
// entries than one chunk of work, names hidden or not, sizes around the
// bounds, read-only files, and a link back to an ancestor.
void DeepRandomTree(const FixtureTree& t, std::mt19937& rng) {
  RandomTree(t, rng);
  std::vector<std::string> dirs = {"", "d1/", "d2/"};
  for (int i = 0; i < 14; ++i) {
    const std::string dir = dirs[rng() % dirs.size()] + (rng() % 5 == 0 ? "." : "") + "s" + std::to_string(i) + "/";
    if (std::count(dir.begin(), dir.end(), '/') > 4) continue;
    t.dir(dir);
    dirs.push_back(dir);
    const int files = i % 5 == 0 ? 70 + int(rng() % 80) : int(rng() % 12);
    for (int f = 0; f < files; ++f) {
      const std::string name = dir + (rng() % 7 == 0 ? "." : "") + "g" + std::to_string(f) + (f % 3 ? ".txt" : ".c");
      t.file(name, test::RandomContent(rng, rng() % 5 == 0 ? 0 : rng() % 120), rng() % 6 == 0 ? 0444 : 0644);
      t.times(name, 2000000000, 1000000000 + long(rng() % 1000));
    }
  }
  // Many names and nothing else: one chunk of status reads is not enough.
  t.dir("many/");
  for (int f = 0; f < 700; ++f) t.file("many/n" + std::to_string(f) + ".txt", f % 50 ? "" : "a b");
  t.link("..", "d1/e/back");  // an ancestor through a link
  t.link("../s0", "d2/side");
  // A third way to d1 (with d2/up): in any listing order, one of the links
  // comes after d1 was walked, and is not walked again.
  t.link("d1", "again");
}

}  // namespace

TEST(ParallelContent, EventsAreTheSameInTheSameOrderOnAnyNumberOfThreads) {
  std::mt19937 rng(20261213);
  static const char* const masks[] = {"*.*", "*.txt", "*.txt;*.md;f1*", "*", "g?.c;*.c;n1*"};
  const long offset = LocalOffsetNow();
  std::size_t events = 0;
  for (int tree = 0; tree < 3; ++tree) {
    FixtureTree t;
    DeepRandomTree(t, rng);
    for (int round = 0; round < 10; ++round) {
      const String expression = rng() % 4 == 0 ? String() : FromUtf8(test::RandomExpression(rng, 3));
      const String mask = FromUtf8(masks[rng() % std::size(masks)]);
      const bool matchCase = rng() % 2, wholeWords = rng() % 2, threaded = rng() % 2, recurse = rng() % 4 != 0;
      const std::int64_t minSize = rng() % 5 == 0 ? 20 : 0, maxSize = rng() % 4 == 0 ? 150 : 0;
      static const TQelFsFileAttributes attributes[] = {{}, {fmAnyfile}, {fmHidden}, {fmReadOnly}, {fmArchive}};
      const TQelFsFileAttributes attr = attributes[rng() % std::size(attributes)];
      static const TQelFsResults results[] = {
          {srsDir, srsFilename, srsAttr, srsSize, srsCreateDate, srsLastAccessDate, srsLastModifiedDate},
          {srsDir, srsFilename},
          {srsFilename, srsSize}};
      const TQelFsResults fields = results[rng() % std::size(results)];
      const bool dated = rng() % 4 == 0;
      const String exclude = rng() % 4 == 0 ? u"e;s1*" : u"";
      std::vector<std::string> first;
      for (int threads : {1, 2, 4, 16}) {
        EventLog log;
        log.grep.SearchOptions()->SetMatchCase(matchCase);
        log.grep.SearchOptions()->SetWholeWordsOnly(wholeWords);
        log.grep.SetThreadedSearch(threaded);
        log.grep.SetRecurseSubDirs(recurse);
        log.grep.SetMinSize(minSize);
        log.grep.SetMaxSize(maxSize);
        log.grep.SetAttributes(attr);
        log.grep.SetResultValues(fields);
        if (dated) {
          log.grep.SetCheckDates({scdModifiedAfter});
          log.grep.ModifiedAfter()->SetDateTimeValue(UnixToDateTime(1000000500, 0, offset));
        }
        log.grep.SetExcludeDirMasks(exclude);
        log.grep.SetFileMasks(mask);
        log.grep.SetDirs(t.rootText() + u";" + t.rootText() + u"/d1");
        log.grep.SetSearchString(expression);
        log.grep.SetContentThreads(threads);
        const std::vector<std::string> lines = log.Run();
        if (threads == 1) {
          first = lines;
          // Both start directories entered and the end, at least; a round may
          // find little (one directory, a narrow mask), the rounds together much.
          ASSERT_GT(first.size(), 4u);
          events += first.size();
        } else {
          ASSERT_EQ(lines, first) << "'" << ToUtf8(expression) << "' mask " << ToUtf8(mask) << " on " << threads
                                  << " threads";
        }
      }
    }
  }
  EXPECT_GT(events, 24u * 12);
}

// A sink that stops the walk (as qelgrep -q does) gets exactly the calls of
// a one-thread walk up to its Stop, and nothing after it.
TEST(ParallelContent, AStopFromTheSinkEndsTheWalkAtTheSamePlace) {
  struct StopSink : TQelWalkSink {
    std::vector<std::string> calls;
    int foundLeft;
    explicit StopSink(int stopAt) : foundLeft(stopAt) {}
    TQelWalkReply DirectoryEntered(const TQelWalkDir& d) override { return Add("dir " + ToUtf8(d.Path)); }
    TQelWalkReply DirectoryError(const TQelWalkDir& d, int e) override {
      return Add("dir-error " + ToUtf8(d.Path) + std::to_string(e));
    }
    TQelWalkReply EntryVisited(const TQelWalkEntry& e) override { return Add("entry " + ToUtf8(e.Path())); }
    TQelWalkReply EntryStatError(const TQelWalkEntry& e, int n) override {
      return Add("stat-error " + ToUtf8(e.Path()) + std::to_string(n));
    }
    TQelWalkReply FileError(const TQelWalkEntry& e, int n) override {
      return Add("file-error " + ToUtf8(e.Path()) + std::to_string(n));
    }
    TQelWalkReply Found(const TQelWalkEntry& e) override {
      Add("found " + ToUtf8(e.Path()) + " " + std::to_string(e.Rec.Size));
      return --foundLeft == 0 ? TQelWalkReply::Stop : TQelWalkReply::Continue;
    }
    TQelWalkReply Add(std::string s) {
      calls.push_back(std::move(s));
      return TQelWalkReply::Continue;
    }
  };
  std::mt19937 rng(7);
  FixtureTree t;
  RandomTree(t, rng);
  for (int stopAt : {1, 3, 8}) {
    std::vector<std::string> first;
    for (int threads : {1, 2, 4, 16}) {
      StopSink sink(stopAt);
      TQelSearchFileGrep grep;
      grep.SetThreadedSearch(false);
      grep.SetAttributes({});
      grep.SetSearchString(u"a OR b");
      grep.SetContentThreads(threads);
      bool cancelled = false;
      grep.OnCancel = [&](TObject*) { cancelled = true; };
      grep.Execute(sink, {t.rootText()});
      EXPECT_TRUE(cancelled);
      if (threads == 1) {
        first = sink.calls;
        ASSERT_EQ(first.back().rfind("found ", 0), 0u);
      } else {
        EXPECT_EQ(sink.calls, first) << "stop at " << stopAt << " on " << threads << " threads";
      }
    }
  }
}

namespace {

// A 64 GiB sparse file between two small ones, searched for a word it does
// not hold, so a content thread reads it to its end unless stopped.
struct HugeFile {
  FixtureTree t;
  std::mutex lock;
  std::condition_variable seen;
  bool inHuge = false;
  EventLog log;  // last: its destructor ends the search before the rest goes

  explicit HugeFile(int threads) {
    t.file("a.txt", "needle");
    const int fd = ::open(t.path("m.bin").c_str(), O_CREAT | O_WRONLY, 0644);
    // Sparse, so it costs no disk; big enough that an idle machine is still
    // inside it well after its name was reported (1 GiB was read in 0.2 s).
    EXPECT_EQ(::ftruncate(fd, std::int64_t(1) << 36), 0);
    ::close(fd);
    t.file("z.txt", "needle");
    log.grep.SetDirs(t.rootText());
    log.grep.SetSearchString(u"needle");
    log.grep.SetContentThreads(threads);
    log.grep.OnFileChange = [this](TObject*, const String& name) {
      log.Add("file " + ToUtf8(name));
      std::lock_guard<std::mutex> g(lock);
      if (name == u"m.bin") inHuge = true;
      seen.notify_all();
    };
  }
  // Starts the search and returns once a content thread is inside the big
  // file (its name was reported, and some time has passed).
  void StartInside() {
    log.grep.Execute();
    std::unique_lock<std::mutex> g(lock);
    ASSERT_TRUE(seen.wait_for(g, 30s, [this] { return inHuge; }));
    g.unlock();
    std::this_thread::sleep_for(200ms);
  }
  bool Ended() {
    std::lock_guard<std::mutex> g(log.lock);
    return log.done;
  }
  // Milliseconds until OnEnd, at most Limit.
  long WaitEnd(std::chrono::milliseconds Limit) {
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> g(log.lock);
    log.ended.wait_for(g, Limit, [this] { return log.done; });
    return long(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  }
};

}  // namespace

TEST(ParallelContent, CancelReachesAThreadInsideAHugeFile) {
  for (int threads : {2, 16}) {
    HugeFile h(threads);
    h.StartInside();
    ASSERT_FALSE(h.Ended()) << "the big file was read too fast to test a cancel inside it";
    h.log.grep.Cancel();
    const long ms = h.WaitEnd(5s);
    EXPECT_LT(ms, 500) << "cancel took " << ms << " ms on " << threads << " threads";
    std::lock_guard<std::mutex> g(h.log.lock);
    ASSERT_TRUE(h.log.done);
    // What was delivered is the start of the one-thread order: nothing after
    // the big file's name (its test was cut short) but the end.
    const auto at = std::find(h.log.lines.begin(), h.log.lines.end(), "file m.bin");
    ASSERT_NE(at, h.log.lines.end());
    EXPECT_EQ(std::vector<std::string>(at + 1, h.log.lines.end()), (std::vector<std::string>{"cancel", "end"}));
  }
}

TEST(ParallelContent, PauseHoldsAThreadInsideAHugeFile) {
  for (int threads : {2, 16}) {
    HugeFile h(threads);
    h.StartInside();
    h.log.grep.SetPaused(true);
    std::this_thread::sleep_for(100ms);  // the threads reach their next chunk
    const long long before = BytesReadByProcess();
    std::this_thread::sleep_for(300ms);
    // Less than one chunk: reading /proc/self/io counts too.
    EXPECT_LT(BytesReadByProcess() - before, 1 << 20) << "a thread read on while paused, " << threads << " threads";
    EXPECT_FALSE(h.Ended());
    h.log.grep.SetPaused(false);
    std::this_thread::sleep_for(50ms);
    EXPECT_GT(BytesReadByProcess() - before, 1 << 20) << "reading did not resume";
    h.log.grep.Cancel();
    EXPECT_LT(h.WaitEnd(5s), 1000);
  }
}

TEST(ParallelContent, DestroyingTheComponentInsideAHugeFileIsSafe) {
  for (int threads : {2, 16}) {
    auto h = std::make_unique<HugeFile>(threads);
    h->StartInside();
    const auto start = std::chrono::steady_clock::now();
    h.reset();  // the component's destructor cancels and waits for the walk and its threads
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  }
}

// Under a limit of 64 open files, 16 threads over 6,000 files in 220
// directories find every file: the walk holds only the descriptors the limit
// leaves, opens a directory again from an open ancestor when it must, and
// waits for a descriptor rather than report a file it could not open. In a
// child, so that the limit is its own.
TEST(ParallelContent, ALowOpenFileLimitLosesNoFile) {
  FixtureTree t;
  for (int d = 0; d < 20; ++d) {
    for (int s = 0; s < 10; ++s) {
      const std::string dir = "d" + std::to_string(d) + "/s" + std::to_string(s) + "/";
      t.dir(dir);
      for (int f = 0; f < 30; ++f) t.file(dir + "f" + std::to_string(f) + ".txt", "a needle in a file");
    }
  }
  const pid_t child = fork();
  if (child == 0) {
    const struct rlimit limit { 64, 64 };
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(3);
    TQelSearchFileGrep grep;
    grep.SetThreadedSearch(false);
    grep.SetAttributes({});
    grep.SetDirs(t.rootText());
    grep.SetSearchString(u"needle");
    grep.SetContentThreads(16);
    int found = 0, errors = 0;
    grep.OnFound = [&](TObject*, PQelFsFileRecord) { ++found; };
    grep.OnFileError = [&](TObject*, const String&, int) { ++errors; };
    grep.OnDirError = [&](TObject*, const String&, int) { ++errors; };
    grep.Execute();
    _exit(found == 6000 && errors == 0 ? 0 : errors ? 1 : 2);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 1) << "files or directories reported unreadable";
  EXPECT_NE(WEXITSTATUS(status), 2) << "files missed";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A test asked for hits reports them with its file's Found, in walk order,
// and the sink can open the file by its name in the entry's directory,
// whether the walk ran on one thread or on several.
TEST(ParallelContent, HitsTravelWithTheirFile) {
  FixtureTree t;
  std::mt19937 rng(77);
  t.dir("d");
  for (int i = 0; i < 120; ++i)
    t.file((i % 3 ? "d/" : "") + std::to_string(i) + ".txt", std::string(rng() % 9, 'x') + "y");
  struct Counting : TQelContentTest {
    TQelContentResult Test(int DirFd, const char* Name) override {
      TQelFoundHits none;
      return TestWithHits(DirFd, Name, none);
    }
    TQelContentResult TestWithHits(int DirFd, const char* Name, TQelFoundHits& Hits) override {
      Hits.Reset();
      const int fd = openat(DirFd, Name, O_RDONLY);
      if (fd < 0) return {TQelContentVerdict::Error, errno};
      char buf[64];
      const ssize_t n = read(fd, buf, sizeof buf);
      close(fd);
      const auto xs = std::count(buf, buf + std::max<ssize_t>(n, 0), 'x');
      if (xs == 0) return {TQelContentVerdict::NoMatch};
      if (Hits.Mode == TQelHitMode::Count) {
        Hits.Known = true;
        Hits.Count = xs;
      }
      return {TQelContentVerdict::Match};
    }
  };
  struct Sink : TQelWalkSink {
    std::vector<std::string> found;
    TQelWalkReply DirectoryEntered(const TQelWalkDir&) override { return TQelWalkReply::Continue; }
    TQelWalkReply DirectoryError(const TQelWalkDir&, int) override { return TQelWalkReply::Continue; }
    TQelWalkReply EntryVisited(const TQelWalkEntry&) override { return TQelWalkReply::Continue; }
    TQelWalkReply EntryStatError(const TQelWalkEntry&, int) override { return TQelWalkReply::Continue; }
    TQelWalkReply FileError(const TQelWalkEntry&, int) override { return TQelWalkReply::Continue; }
    TQelWalkReply Found(const TQelWalkEntry& e) override {
      struct stat st;
      const bool opens = e.DirFd >= 0 && fstatat(e.DirFd, std::string(e.RawName).c_str(), &st, 0) == 0;
      found.push_back(std::string(e.RawName) + (opens ? " " : " ?") +
                      (e.Hits && e.Hits->Known ? std::to_string(e.Hits->Count) : "-"));
      return TQelWalkReply::Continue;
    }
  };
  const TQelFsCheckDates checks;
  TQelWalkFilter filter({u"*.txt"}, checks);
  filter.AttributeMask = faAnyFile;
  TQelWalkControl control;
  std::vector<std::string> first;
  for (const unsigned threads : {0u, 1u, 2u, 5u}) {
    Counting alone;
    Sink sink;
    if (threads == 0) {
      TQelWalker walker(filter, sink, control, &alone);
      walker.SetHitMode(TQelHitMode::Count);
      EXPECT_TRUE(walker.Run({t.rootText()}));
    } else {
      TQelParallelWalker walker(filter, sink, control, threads, &alone,
                                [](std::function<bool()>) { return std::make_unique<Counting>(); });
      walker.SetHitMode(TQelHitMode::Count);
      EXPECT_TRUE(walker.Run({t.rootText()}));
    }
    EXPECT_GT(sink.found.size(), 50u);
    for (const std::string& f : sink.found) EXPECT_EQ(f.find('?'), std::string::npos) << f;
    if (threads == 0) first = sink.found;
    EXPECT_EQ(sink.found, first) << threads << " threads";
  }
}
