// The walk through its seams: a sink of one's own, given to the component or
// to the walker directly. Names are taken as they stand, the sink hears what
// the events would say, and a sink that answers Stop hears nothing more.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <thread>

#include "FixtureTree.h"
#include "platform/QelUnicode.h"
#include "search/QelSearchFileGrep.h"
#include "search/QelWalker.h"

using namespace qel;

namespace {

using Log = std::vector<std::string>;

// Turns each walk callback into one log line and answers Stop when stopAt returns true for that
// line.
struct LogSink : TQelWalkSink {
  Log log;
  std::function<bool(const std::string&)> stopAt = [](const std::string&) { return false; };

  // The line is logged before the reply, so the stopping line is the last in the log.
  TQelWalkReply Note(std::string line) {
    const bool stop = stopAt(line);
    log.push_back(std::move(line));
    return stop ? TQelWalkReply::Stop : TQelWalkReply::Continue;
  }
  TQelWalkReply DirectoryEntered(const TQelWalkDir& d) override {
    // Logs the directory path, its depth and the index of its start directory in the list.
    return Note("dir " + ToUtf8(d.Path) + " " + std::to_string(d.Depth) + " " + std::to_string(d.Start));
  }
  TQelWalkReply DirectoryError(const TQelWalkDir& d, int e) override {
    return Note("dirError " + ToUtf8(d.Path) + " " + std::to_string(e));
  }
  // Entries log their raw name bytes, not the full path.
  TQelWalkReply EntryVisited(const TQelWalkEntry& e) override { return Note("entry " + std::string(e.RawName)); }
  TQelWalkReply EntryStatError(const TQelWalkEntry& e, int err) override {
    return Note("statError " + ToUtf8(e.Path()) + " " + std::to_string(err));
  }
  TQelWalkReply FileError(const TQelWalkEntry& e, int err) override {
    return Note("fileError " + ToUtf8(e.Path()) + " " + std::to_string(err));
  }
  TQelWalkReply Found(const TQelWalkEntry& e) override { return Note("found " + ToUtf8(e.Path())); }
};

// Records finished, cancel and end; ended is atomic so Wait can poll it while a threaded search
// raises OnEnd.
struct Ends {
  Log log;
  std::atomic<bool> ended{false};
  void Wire(TQelSearchFileGrep& grep) {
    grep.OnFinished = [this](TObject*) { log.push_back("finished"); };
    grep.OnCancel = [this](TObject*) { log.push_back("cancel"); };
    grep.OnEnd = [this](TObject*) {
      log.push_back("end");
      ended = true;
    };
  }
  void Wait() const {
    while (!ended) std::this_thread::yield();
  }
};

}  // namespace

// Names holding ";" or leading and trailing blanks are taken whole, and each list entry gets its
// own start index.
TEST(Walker, TheComponentWalksAListOfNamesAsGiven) {
  FixtureTree t;
  for (const std::string name : {"a;b", " lead", "trail ", "x"}) {
    t.dir(name);
    t.file(name + "/f.txt", "word");
  }
  const std::vector<String> dirs = {FromUtf8(t.path("a;b")), FromUtf8(t.path(" lead")), FromUtf8(t.path("trail ")),
                                    FromUtf8(t.path("none"))};
  for (bool threaded : {false, true}) {
    SCOPED_TRACE(threaded);
    TQelSearchFileGrep grep;
    grep.SetThreadedSearch(threaded);
    grep.SetAttributes({});
    // Dirs is ignored while a list is passed to Execute.
    grep.SetDirs(u"ignored while a list is given");
    grep.SetSearchString(u"word");
    bool eventRaised = false;
    // With a sink given, the component's own events are not raised and FileNames stays empty.
    grep.OnFound = [&](TObject*, PQelFsFileRecord) { eventRaised = true; };
    grep.OnDirChange = [&](TObject*, const String&) { eventRaised = true; };
    Ends ends;
    ends.Wire(grep);
    LogSink sink;
    grep.Execute(sink, dirs);
    ends.Wait();
    // Start indexes 0 to 3 follow the list order, and the missing directory ends with a dirError
    // line.
    EXPECT_EQ(sink.log, (Log{"dir " + t.path("a;b") + "/ 0 0", "entry f.txt", "found " + t.path("a;b/f.txt"),
                             "dir " + t.path(" lead") + "/ 0 1", "entry f.txt", "found " + t.path(" lead/f.txt"),
                             "dir " + t.path("trail ") + "/ 0 2", "entry f.txt", "found " + t.path("trail /f.txt"),
                             "dir " + t.path("none") + "/ 0 3", "dirError " + t.path("none") + "/ 2"}));
    EXPECT_EQ(ends.log, (Log{"finished", "end"}));
    EXPECT_FALSE(eventRaised);
    EXPECT_EQ(grep.FileNames()->Count(), 0);

    // A plain Execute afterwards is the component's own search again.
    Ends again;
    again.Wire(grep);
    grep.SetDirs(FromUtf8(t.path("x")));
    grep.Execute();
    again.Wait();
    EXPECT_TRUE(eventRaised);
    EXPECT_EQ(grep.FileNames()->Count(), 1);
  }
}

// Stopping at the first dir, entry or found line, in both modes, leaves that line last and raises
// cancel and end instead of finished.
TEST(Walker, StopEndsTheWalkAtOnce) {
  FixtureTree t;
  t.dir("one/sub");
  t.dir("two");
  t.file("one/a.txt", "word");
  t.file("one/b.txt", "word");
  t.file("one/sub/c.txt", "word");
  t.file("two/d.txt", "word");
  const std::vector<String> dirs = {FromUtf8(t.path("one")), FromUtf8(t.path("two"))};
  for (const std::string stop : {"dir ", "entry ", "found "}) {
    for (bool threaded : {false, true}) {
      SCOPED_TRACE(stop + (threaded ? " threaded" : ""));
      TQelSearchFileGrep grep;
      grep.SetThreadedSearch(threaded);
      grep.SetAttributes({});
      LogSink sink;
      // Replies Stop to the first line with the chosen prefix.
      sink.stopAt = [&](const std::string& line) { return line.rfind(stop, 0) == 0; };
      Ends ends;
      ends.Wire(grep);
      grep.Execute(sink, dirs);
      ends.Wait();
      ASSERT_FALSE(sink.log.empty());
      EXPECT_EQ(sink.log.back().rfind(stop, 0), 0u) << "nothing after the Stop";
      EXPECT_EQ(std::count_if(sink.log.begin(), sink.log.end(), [&](auto& l) { return l.rfind(stop, 0) == 0; }), 1);
      // Stopped, not finished; the next search starts afresh.
      EXPECT_EQ(ends.log, (Log{"cancel", "end"}));
    }
  }
}

// The walker alone, with the default control: every start directory, the
// depth and start index of each directory, errors of files and entries.
TEST(Walker, WalkerOnItsOwn) {
  FixtureTree t;
  t.dir("r/sub");
  t.dir("s");
  t.file("r/keep.txt", "needle");
  t.file("r/skip.txt", "hay");
  t.file("r/sub/deep.txt", "needle");
  t.fifo("r/pipe.txt");
  t.file("s/more.txt", "needle");
  // Matches regular files that begin with "needle"; any other kind of file gets an Error verdict
  // with code 0.
  struct Needle : TQelContentTest {
    TQelContentResult Test(int DirFd, const char* Name) override {
      // O_NONBLOCK keeps opening the fifo from blocking while no writer is present.
      const int fd = openat(DirFd, Name, O_RDONLY | O_NONBLOCK);
      if (fd < 0) return {TQelContentVerdict::Error, errno};
      struct stat st;
      fstat(fd, &st);
      char buf[16] = {};
      const bool regular = S_ISREG(st.st_mode);
      const bool match = regular && read(fd, buf, sizeof buf - 1) > 0 && std::string(buf) == "needle";
      close(fd);
      if (!regular) return {TQelContentVerdict::Error, 0};
      return {match ? TQelContentVerdict::Match : TQelContentVerdict::NoMatch};
    }
  } needle;
  const TQelFsCheckDates checks;
  TQelWalkFilter filter({u"*.txt"}, checks);
  // faAnyFile lets the fifo through the filter, so the content test reaches it.
  filter.AttributeMask = faAnyFile;
  TQelWalkControl control;
  LogSink sink;
  TQelWalker walker(filter, sink, control, &needle);
  // The empty String still takes list index 1, so s is walked as start index 2.
  EXPECT_TRUE(walker.Run({FromUtf8(t.path("r")), String(), FromUtf8(t.path("s"))}));
  std::vector<std::string> found, dirs, errors;
  for (const std::string& l : sink.log) {
    if (l.rfind("found ", 0) == 0) found.push_back(l.substr(6));
    if (l.rfind("dir ", 0) == 0) dirs.push_back(l.substr(4));
    if (l.rfind("fileError ", 0) == 0) errors.push_back(l.substr(10));
  }
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (Log{t.path("r/keep.txt"), t.path("r/sub/deep.txt"), t.path("s/more.txt")}));
  // r/sub is at depth 1 under start 0, and no dir line is logged for the empty entry.
  EXPECT_EQ(dirs, (Log{t.path("r") + "/ 0 0", t.path("r/sub") + "/ 1 0", t.path("s") + "/ 0 2"}));
  // The fifo fails the content test with code 0 and appears as a fileError rather than as found.
  EXPECT_EQ(errors, Log{t.path("r/pipe.txt") + " 0"});
}
