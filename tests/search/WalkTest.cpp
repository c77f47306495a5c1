/*
 * Tests for the directory walk of TQelSearchFileGrep, run synchronously through Recorder, which
 * turns each event into a short text and copies each found record. Each test builds a temporary
 * tree with FixtureTree and sets options on the component: masks, attributes, size and date
 * bounds, recursion, excluded directories or result fields. It then calls Execute and compares
 * either the sorted found names or the exact order of events. The events show a dir line for each
 * directory entered, file lines for the entries examined and found lines for accepted ones, then
 * finished or cancel, and end last. Some tests reuse one Recorder for two runs to check what is
 * cleared between searches.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "FixtureTree.h"
#include "platform/QelDateUtils.h"
#include "platform/QelUnicode.h"
#include "search/QelSearchFileGrep.h"

using namespace qel;

namespace {

// A synchronous search that records its events as short texts.
struct Recorder {
  // Owned by the Recorder, so each Recorder starts a fresh search with default settings apart from
  // those set in the constructor.
  TQelSearchFileGrep grep;
  std::vector<std::string> events;
  // Copies of each record handed to OnFound, so tests can read its fields after Execute has
  // returned.
  std::vector<TQelFsFileRecord> found;

  explicit Recorder(const std::string& dirs) {
    // With threading off, every event has been raised by the time Execute returns, so a test can
    // read events right after Run.
    grep.SetThreadedSearch(false);
    // Several start directories go in one string joined by ";", as
    // RecursionOffAndSeveralStartDirectories does.
    grep.SetDirs(FromUtf8(dirs));
    grep.OnDirChange = [this](TObject*, const String& d) { events.push_back("dir " + ToUtf8(d)); };
    grep.OnFileChange = [this](TObject*, const String& f) { events.push_back("file " + ToUtf8(f)); };
    grep.OnFound = [this](TObject*, PQelFsFileRecord r) {
      events.push_back("found " + ToUtf8(r->FileName));
      found.push_back(*r);
    };
    // The error line ends with the error code as a decimal number, which tests build with
    // std::to_string(ENOENT) or EACCES.
    grep.OnDirError = [this](TObject*, const String& d, int e) {
      events.push_back("error " + ToUtf8(d) + " " + std::to_string(e));
    };
    grep.OnFinished = [this](TObject*) { events.push_back("finished"); };
    grep.OnCancel = [this](TObject*) { events.push_back("cancel"); };
    grep.OnEnd = [this](TObject*) { events.push_back("end"); };
  }

  // Names reported by OnFound, sorted.
  std::vector<std::string> Run() {
    grep.Execute();
    std::vector<std::string> names;
    for (const auto& r : found) names.push_back(ToUtf8(r.FileName));
    // Walk order within a directory is not fixed, so names are sorted; byte order puts uppercase
    // first, e.g. "D.TXT" before "a.txt".
    std::sort(names.begin(), names.end());
    return names;
  }

  long Count(const std::string& event) const { return std::count(events.begin(), events.end(), event); }
  // Yields events.size() when the event is absent, so an EXPECT_LT against a missing event fails.
  std::ptrdiff_t Index(const std::string& event) const {
    return std::find(events.begin(), events.end(), event) - events.begin();
  }
};

using Names = std::vector<std::string>;

}  // namespace

// With an empty attribute set the sequence has no "." or ".." lines and no file line for S, yet S
// is still entered; each dir line precedes its entries and finished precedes end.
TEST(Walk, EventOrderWithoutAnyFileAttribute) {
  FixtureTree t;
  t.file("A");
  t.dir("S");
  t.file("S/B");
  Recorder r(t.root());
  r.grep.SetAttributes({});
  r.Run();
  // Directory events carry a trailing slash after the path.
  const std::string root = t.root() + "/";
  EXPECT_EQ(r.events, (std::vector<std::string>{"dir " + root, "file A", "found A", "dir " + root + "S/", "file B",
                                                "found B", "finished", "end"}));
}

// No SetAttributes here, so the default set applies and the directory S is itself reported as
// found.
TEST(Walk, AnyFileReportsDotsAndDirectoriesBeforeDescending) {
  FixtureTree t;
  t.file("A");
  t.dir("S");
  t.file("S/B");
  Recorder r(t.root());
  EXPECT_EQ(r.Run(), (Names{"A", "B", "S"}));
  // Each directory's own "." and ".." are returned and rejected by the name test.
  for (const char* e : {"file .", "file .."}) EXPECT_EQ(r.Count(e), 2) << e;
  for (const char* e : {"file S", "file A", "file B"}) EXPECT_EQ(r.Count(e), 1) << e;
  // S is found while its parent is listed, and only afterwards entered.
  EXPECT_LT(r.Index("found S"), r.Index("dir " + t.root() + "/S/"));
  EXPECT_LT(r.Index("file ."), r.Index("dir " + t.root() + "/S/"));
  // Size stays 0 under the default result fields, the same as in ResultFields, whichever entry
  // came first.
  EXPECT_EQ(r.found[0].FileSize, 0);
}

// Masks are split on ";", blanks are trimmed, empty parts are dropped and case is ignored, so
// "*.txt" also takes D.TXT; foundEvents equal to the name count shows no entry is reported twice.
TEST(Walk, MaskListSplitting) {
  FixtureTree t;
  t.file("a.txt");
  t.file("b.log");
  t.file("c.dat");
  t.file("D.TXT");
  struct Case {
    const char* masks;
    Names found;
    long foundEvents;
  } cases[] = {
      {"", {"D.TXT", "a.txt", "b.log", "c.dat"}, 4},
      {" *.txt ; ; *.log ", {"D.TXT", "a.txt", "b.log"}, 3},
      {"*.txt;*.TXT;*.log", {"D.TXT", "a.txt", "b.log"}, 3},  // the repeat is dropped
      // The last part skips the check, but an entry is examined once.
      {"*.txt;*.txt", {"D.TXT", "a.txt"}, 2},
      {"?.dat", {"c.dat"}, 1},
      {"*", {"D.TXT", "a.txt", "b.log", "c.dat"}, 4},
      {"a*", {"a.txt"}, 1},
  };
  for (const auto& c : cases) {
    Recorder r(t.root());
    r.grep.SetAttributes({});
    r.grep.SetFileMasks(FromUtf8(c.masks));
    EXPECT_EQ(r.Run(), c.found) << c.masks;
    EXPECT_EQ(long(r.found.size()), c.foundEvents) << c.masks;
    // FileNames() holds one line per found file, matching the sorted names count.
    EXPECT_EQ(r.grep.FileNames()->Count(), long(c.found.size()));
  }
}

// The mask in capitals matches the lowercase accented name, so case folding goes beyond ASCII.
TEST(Walk, NamePatternsIgnoreCaseBeyondAscii) {
  FixtureTree t;
  t.file("\xC3\xA9t\xC3\xA9.TXT");  // été
  t.file("noext");
  Recorder r(t.root());
  r.grep.SetAttributes({});
  // "*.*" takes "noext" although it has no dot.
  r.grep.SetFileMasks(u"\u00C9T\u00C9.txt;*.*");
  EXPECT_EQ(r.Run(), (Names{"noext", "\xC3\xA9t\xC3\xA9.TXT"}));
  EXPECT_EQ(r.found[0].FileName, u"\u00E9t\u00E9.TXT");  // taken by the first mask
}

// Both bounds are inclusive and 0 means no bound: {10,10} keeps only s10 and {6,0} keeps s10 and
// s20. A negative minimum keeps all, but a maximum of -1 keeps nothing.
TEST(Walk, SizeBounds) {
  FixtureTree t;
  t.sized("s0", 0);
  t.sized("s5", 5);
  t.sized("s10", 10);
  t.sized("s20", 20);
  struct Case {
    long long min, max;
    Names found;
  } cases[] = {
      {0, 0, {"s0", "s10", "s20", "s5"}},  {10, 10, {"s10"}}, {6, 0, {"s10", "s20"}}, {0, 10, {"s0", "s10", "s5"}},
      {-5, 0, {"s0", "s10", "s20", "s5"}}, {0, -1, {}},
  };
  for (const auto& c : cases) {
    Recorder r(t.root());
    r.grep.SetAttributes({});
    r.grep.SetMinSize(c.min);
    r.grep.SetMaxSize(c.max);
    EXPECT_EQ(r.Run(), c.found) << c.min << ".." << c.max;
  }
}

TEST(Walk, SizesBeyondFourGibibytes) {
  FixtureTree t;
  t.file("big");
  // Truncating to 5 GiB + 1 bytes gives a sparse file without writing data.
  ASSERT_EQ(truncate(t.path("big").c_str(), (5LL << 30) + 1), 0);  // sparse
  Recorder r(t.root());
  r.grep.SetAttributes({});
  // srsSize is asked for so FileSize is filled in rather than left at 0.
  r.grep.SetResultValues({srsFilename, srsSize});
  r.grep.SetMinSize(5LL << 30);
  EXPECT_EQ(r.Run(), Names{"big"});
  EXPECT_EQ(r.found[0].FileSize, (5LL << 30) + 1);
  // A size cut to 32 bits would read 5 GiB + 1 as 1 GiB + 1 and pass this 4 GiB maximum, so
  // finding nothing shows the full 64-bit size is compared.
  Recorder under(t.root());
  under.grep.SetAttributes({});
  under.grep.SetMaxSize(4LL << 30);
  EXPECT_EQ(under.Run(), Names{});
}

// Attributes on this platform: mode 0444 counts as read-only, a leading dot as hidden, a fifo or
// dangling link as system, and a regular file as archive. {} and {fmArchive} give the two visible
// regular files, each listed flag must be present, and fmAnyfile takes everything, unaffected by
// adding fmReadOnly.
TEST(Walk, AttributeSets) {
  FixtureTree t;
  t.file("plain");
  t.file("ro", "", 0444);
  t.file(".hidden");
  t.file(".hiddenro", "", 0444);
  t.fifo("pipe");
  // The target comes first and the link name second, so "dangling" points at the absent "nowhere".
  t.link("nowhere", "dangling");
  t.dir("sub");
  struct Case {
    TQelFsFileAttributes attrs;
    Names found;
  } cases[] = {
      {{}, {"plain", "ro"}},
      {{fmReadOnly}, {"ro"}},
      {{fmHidden}, {".hidden", ".hiddenro"}},
      {{fmHidden, fmReadOnly}, {".hiddenro"}},
      {{fmSystem}, {"dangling", "pipe"}},
      {{fmArchive}, {"plain", "ro"}},
      {{fmAnyfile}, {".hidden", ".hiddenro", "dangling", "pipe", "plain", "ro", "sub"}},
      {{fmAnyfile, fmReadOnly}, {".hidden", ".hiddenro", "dangling", "pipe", "plain", "ro", "sub"}},
  };
  for (const auto& c : cases) {
    Recorder r(t.root());
    // Recursion is off so the contents of sub don't mix into the names.
    r.grep.SetRecurseSubDirs(false);
    r.grep.SetAttributes(c.attrs);
    EXPECT_EQ(r.Run(), c.found) << c.attrs.Bits();
  }
}

TEST(Walk, ResultFields) {
  FixtureTree t;
  t.file("f.txt", "12345");
  t.dir(".hdir");
  t.fifo("pipe");
  // The first time is the access time and the second the modification time, as the LastAccess and
  // LastModified checks below show.
  t.times("f.txt", 1000000000, 1100000000);

  // Default result fields fill in the directory and name only, leaving size, attributes and dates
  // at zero or empty.
  Recorder few(t.root());
  few.grep.SetFileMasks(u"f.txt");
  few.Run();
  ASSERT_EQ(few.found.size(), 1u);
  EXPECT_EQ(ToUtf8(few.found[0].Directory), t.root() + "/");
  EXPECT_EQ(few.found[0].FileSize, 0);
  EXPECT_EQ(few.found[0].AttributeString, u"");
  EXPECT_EQ(few.found[0].LastModified, 0);
  EXPECT_TRUE(few.found[0].Attributes.Empty());

  Recorder all(t.root());
  all.grep.SetResultValues(
      {srsDir, srsFilename, srsAttr, srsSize, srsCreateDate, srsLastAccessDate, srsLastModifiedDate});
  all.grep.SetRecurseSubDirs(false);
  all.Run();
  // Dates come back as local TDateTime values, so the expected ones are built with the current
  // local offset.
  const long offset = LocalOffsetNow();
  for (const auto& rec : all.found) {
    const std::string name = ToUtf8(rec.FileName);
    if (name == "f.txt") {
      EXPECT_EQ(rec.FileSize, 5);
      EXPECT_EQ(rec.AttributeString, u"a");
      // Letters of the attribute string: "a" for a regular file, "dh" for a hidden directory, "s"
      // for a fifo.
      EXPECT_EQ(rec.Attributes, TQelFsFileAttributes{fmArchive});
      EXPECT_EQ(rec.LastModified, UnixToDateTime(1100000000, 0, offset));
      EXPECT_EQ(rec.LastAccess, UnixToDateTime(1000000000, 0, offset));
      // The creation date is not set by times(), so only a positive value is checked.
      EXPECT_GT(rec.CreateDate, 0);
    } else if (name == ".hdir") {
      EXPECT_EQ(rec.AttributeString, u"dh");
      EXPECT_EQ(rec.Attributes, TQelFsFileAttributes{fmHidden});
      EXPECT_EQ(rec.FileSize, 0);
    } else if (name == "pipe") {
      EXPECT_EQ(rec.AttributeString, u"s");
    }
  }
  // The default attribute set reports the file, the hidden directory and the fifo, and no dot
  // entries.
  EXPECT_EQ(all.found.size(), 3u);
}

TEST(Walk, DateBounds) {
  FixtureTree t;
  t.file("old");
  t.file("new");
  t.times("old", 1000000000, 1000000000);
  t.times("new", 1500000000, 1500000000);
  const long offset = LocalOffsetNow();
  const TDateTime oldTime = UnixToDateTime(1000000000, 0, offset);
  const TDateTime newTime = UnixToDateTime(1500000000, 0, offset);
  // TDateTime counts days, so one second is 1/86400 of a unit.
  const double second = 1.0 / 86400;
  struct Case {
    TQelFsCheckDates checks;
    TDateTime after, before;
    Names found;
  } cases[] = {
      {{scdModifiedAfter}, newTime, 0, {"new"}},  // equal passes
      {{scdModifiedAfter}, newTime + second, 0, {}},
      {{scdModifiedBefore}, 0, oldTime, {"old"}},
      {{scdModifiedAfter, scdModifiedBefore}, oldTime + second, newTime, {"new"}},
      {{}, newTime + second, oldTime - second, {"new", "old"}},  // bounds without their flags
      {{scdModifiedAfter}, 0, 0, {"new", "old"}},                // a bound of 0 is not applied
      {{scdAccessedBefore}, 0, oldTime, {"old"}},
      {{scdCreateAfter, scdCreateBefore}, 0, 0, {"new", "old"}},
  };
  for (const auto& c : cases) {
    Recorder r(t.root());
    r.grep.SetAttributes({});
    r.grep.SetCheckDates(c.checks);
    // A bound is set only when its flag is in the case; the case with no flags sets both to show
    // they are ignored without their flags.
    if (c.checks.Contains(scdModifiedAfter) || c.checks.Empty()) r.grep.ModifiedAfter()->SetDateTimeValue(c.after);
    if (c.checks.Contains(scdModifiedBefore) || c.checks.Empty()) r.grep.ModifiedBefore()->SetDateTimeValue(c.before);
    if (c.checks.Contains(scdAccessedBefore)) r.grep.AccessedBefore()->SetDateTimeValue(c.before);
    if (c.checks.Contains(scdCreateAfter)) {
      // Create bounds of 0 are not applied, so both files pass.
      r.grep.CreatedAfter()->SetDateTimeValue(0);
      r.grep.CreatedBefore()->SetDateTimeValue(0);
    }
    EXPECT_EQ(r.Run(), c.found) << c.checks.Bits();
  }
}

TEST(Walk, RecursionOffAndSeveralStartDirectories) {
  FixtureTree t;
  t.dir("a/deeper");
  t.file("a/one");
  t.file("a/deeper/two");
  t.dir("b");
  t.file("b/three");
  // Two start directories, walked in the order given.
  Recorder r(t.path("a") + ";" + t.path("b"));
  r.grep.SetAttributes({});
  r.grep.SetRecurseSubDirs(false);
  EXPECT_EQ(r.Run(), (Names{"one", "three"}));
  EXPECT_EQ(r.Count("dir " + t.path("a") + "/"), 1);
  EXPECT_EQ(r.Count("dir " + t.path("b") + "/"), 1);
  EXPECT_EQ(r.Count("dir " + t.path("a/deeper") + "/"), 0);
  // Records of the first start directory come first.
  EXPECT_EQ(ToUtf8(r.found[0].Directory), t.path("a") + "/");
}

TEST(Walk, MissingStartDirectoryIsReportedAndTheWalkGoesOn) {
  FixtureTree t;
  t.file("x");
  Recorder r(t.path("missing") + ";" + t.root());
  r.grep.SetAttributes({});
  EXPECT_EQ(r.Run(), Names{"x"});
  // The dir event for the missing start comes before its error, and the walk then goes on to the
  // root.
  EXPECT_EQ(r.events[0], "dir " + t.path("missing") + "/");
  EXPECT_EQ(r.events[1], "error " + t.path("missing") + "/ " + std::to_string(ENOENT));
  EXPECT_EQ(r.events.back(), "end");
}

// With no start directories there are no dir events at all.
TEST(Walk, EmptyDirsRaisesOnlyTheEndEvents) {
  Recorder r("");
  r.Run();
  EXPECT_EQ(r.events, (std::vector<std::string>{"finished", "end"}));
}

TEST(Walk, UnreadableDirectoryIsEnteredAndSkipped) {
  FixtureTree t;
  t.dir("locked");
  t.file("locked/secret");
  t.file("visible");
  // The root is made searchable so a user without extra rights can still reach its entries.
  chmod(t.root().c_str(), 0755);
  // Mode 0 makes opening locked fail with EACCES for such a user; a single error line is expected
  // and its file stays unseen.
  chmod(t.path("locked").c_str(), 0);
  const auto walk = [&] {
    Recorder r(t.root());
    r.grep.SetAttributes({});
    return r.Run() == Names{"visible"} && r.Count("error " + t.path("locked") + "/ " + std::to_string(EACCES)) == 1;
  };
  EXPECT_TRUE(AsUnprivilegedUser(walk));
}

TEST(Walk, LinkCyclesAreNotFollowedTwice) {
  FixtureTree t;
  t.dir("start/a/b");
  t.file("start/a/b/f");
  // up resolves to start/a, an ancestor on the current path, so following it would loop.
  t.link("..", "start/a/b/up");  // back to a: on the current path
  t.dir("ext");
  t.file("ext/g");
  t.link(t.path("ext"), "start/l1");  // two links to one directory outside the tree
  t.link(t.path("ext"), "start/l2");
  Recorder r(t.path("start"));
  r.grep.SetAttributes({});
  EXPECT_EQ(r.Run(), (Names{"f", "g"}));
  EXPECT_EQ(r.Count("dir " + t.path("start/a/b/up") + "/"), 0);
  // l1 and l2 lead to one directory, which is entered through only one of them, so g is found
  // once.
  EXPECT_EQ(r.Count("dir " + t.path("start/l1") + "/") + r.Count("dir " + t.path("start/l2") + "/"), 1);
}

TEST(Walk, NamesThatAreNotUtf8RoundTrip) {
  FixtureTree t;
  // The byte 0xE9 alone is not valid UTF-8.
  const std::string raw = "caf\xE9.txt";
  t.file(raw, "data");
  Recorder r(t.root());
  r.grep.SetAttributes({});
  r.grep.SetFileMasks(u"*.TXT");
  r.Run();
  ASSERT_EQ(r.found.size(), 1u);
  // The invalid byte becomes the lone surrogate U+DCE9, and the mask still matches the ".txt"
  // ending without regard to case.
  EXPECT_EQ(r.found[0].FileName, String(u"caf\xDCE9.txt"));
  // StringToFileName turns the surrogate back into the original byte, so the path opens again.
  const std::string back = StringToFileName(r.grep.FileNames()->Strings(0));
  EXPECT_EQ(back, t.path(raw));
  EXPECT_EQ(access(back.c_str(), R_OK), 0);
}

TEST(Walk, TreesDeeperThanThePathLimit) {
  FixtureTree t;
  // 700 levels of 15-byte names: about 11 KB of path, beyond PATH_MAX.
  const int depth = 700;
  const std::string name(15, 'd');
  // Levels are made relative to an open directory with mkdirat and openat, since the full path
  // grows too long for path-based calls.
  int fd = open(t.root().c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < depth; ++i) {
    ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
    const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
  }
  const int f = openat(fd, "bottom.txt", O_CREAT | O_WRONLY, 0644);
  close(f);
  close(fd);

  Recorder r(t.root());
  r.grep.SetAttributes({});
  r.grep.SetFileMasks(u"bottom.txt");
  EXPECT_EQ(r.Run(), Names{"bottom.txt"});
  // The reported directory is longer than 700 * 16 = 11200 bytes, so the full path is kept.
  EXPECT_GT(r.found[0].Directory.size(), std::size_t(depth * 16));
  EXPECT_EQ(r.events.back(), "end");
}

TEST(Walk, CancelInASynchronousSearch) {
  FixtureTree t;
  t.file("one");
  t.file("two");
  t.dir("sub");
  t.file("sub/three");
  Recorder r(t.root() + ";" + t.path("sub"));
  r.grep.SetAttributes({});
  // The first found entry cancels the search from inside the handler.
  r.grep.OnFound = [&](TObject*, PQelFsFileRecord rec) {
    r.events.push_back("found " + ToUtf8(rec->FileName));
    r.grep.Cancel();
  };
  r.grep.Execute();
  EXPECT_EQ(std::count_if(r.events.begin(), r.events.end(), [](auto& e) { return e.rfind("found", 0) == 0; }), 1);
  // The second start directory is still entered, and stops at its first entry.
  EXPECT_EQ(r.Count("dir " + t.path("sub") + "/"), 1);
  // cancel replaces finished and comes just before end.
  EXPECT_EQ(r.events[r.events.size() - 2], "cancel");
  EXPECT_EQ(r.events.back(), "end");

  // The flag is cleared at the end: the next search runs whole.
  r.events.clear();
  // The handler is removed so the second run is not cancelled again.
  r.grep.OnFound = nullptr;
  r.grep.Execute();
  EXPECT_EQ(r.events.back(), "end");
  EXPECT_EQ(r.Count("finished"), 1);
}

// Cancel before Execute sets a flag that the next run sees at once: nothing is found and cancel is
// raised once.
TEST(Walk, CancelWhileIdleStopsTheNextSearchAtOnce) {
  FixtureTree t;
  t.file("one");
  Recorder r(t.root());
  r.grep.Cancel();
  r.Run();
  EXPECT_TRUE(r.found.empty());
  EXPECT_EQ(r.Count("cancel"), 1);
}

// The exception leaves Execute and neither finished nor end is raised.
TEST(Walk, AnExceptionFromAHandlerEndsTheWalkWithoutEndEvents) {
  FixtureTree t;
  t.file("one");
  Recorder r(t.root());
  r.grep.SetAttributes({});
  r.grep.OnFound = [](TObject*, PQelFsFileRecord) { throw std::runtime_error("handler failed"); };
  EXPECT_THROW(r.grep.Execute(), std::runtime_error);
  EXPECT_EQ(r.Count("finished") + r.Count("end"), 0);
}

// Names that differ only in case are two paths, and FileNames keeps both.
TEST(Walk, FoundListKeepsCaseDistinctPaths) {
  FixtureTree t;
  t.file("readme");
  t.file("README");
  Recorder r(t.root());
  r.grep.SetAttributes({});
  r.Run();
  EXPECT_EQ(r.grep.FileNames()->Count(), 2);
}

TEST(Walk, ExcludeDirMasks) {
  FixtureTree t;
  t.file("top.txt");
  t.dir("src/build/deep");
  t.file("src/a.txt");
  t.file("src/build/b.txt");
  t.file("src/build/deep/c.txt");
  t.dir("Build");
  t.file("Build/d.txt");
  t.dir("node_modules/x");
  t.file("node_modules/x/e.txt");
  t.dir(".git");
  t.file(".git/f.txt");
  struct Case {
    const char* start;  // relative to the root; "" for the root
    const char* masks;
    Names found;
  } cases[] = {
      {"", "", {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt", "top.txt"}},
      // Without regard to case, at any depth, and what lies below goes too.
      {"", "build", {"a.txt", "e.txt", "f.txt", "top.txt"}},
      {"", "node_*; .g?t ", {"a.txt", "b.txt", "c.txt", "d.txt", "top.txt"}},
      {"", "deep;x", {"a.txt", "b.txt", "d.txt", "f.txt", "top.txt"}},
      {"", "*", {"top.txt"}},
      {"", "*.*", {"top.txt"}},  // as for files: every name, also without a dot
      {"", "nomatch", {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt", "top.txt"}},
      // A start directory is entered even when its name matches.
      {"src/build", "build", {"b.txt", "c.txt"}},
  };
  for (const auto& c : cases) {
    // An empty start means the fixture root itself.
    const std::string start = *c.start ? t.path(c.start) : t.root();
    Recorder r(start);
    r.grep.SetAttributes({});
    r.grep.SetExcludeDirMasks(FromUtf8(c.masks));
    EXPECT_EQ(r.Run(), c.found) << c.masks;
  }
  // An excluded directory is not opened: no event of its own or of what lies
  // below. The entry itself still goes through the file pass like any other.
  Recorder any(t.root());
  // Under the default attributes both build directories are found as entries, although neither is
  // entered.
  any.grep.SetFileMasks(u"build");
  any.grep.SetExcludeDirMasks(u"build");
  EXPECT_EQ(any.Run(), (Names{"Build", "build"}));
  EXPECT_EQ(any.Count("dir " + t.path("Build") + "/"), 0);
  EXPECT_EQ(any.Count("dir " + t.path("src/build") + "/"), 0);
  EXPECT_EQ(any.Count("dir " + t.path("src/build/deep") + "/"), 0);
  // b.txt lies in an excluded directory and is never examined.
  EXPECT_EQ(any.Count("file b.txt"), 0);
  EXPECT_EQ(any.Count("dir " + t.path("src") + "/"), 1);
}

// ResultValues is read live: fields a handler asks for in the middle of a
// directory are filled from the next entry on, whether the walk runs on one
// thread or on several (whose chunks ran before the handler asked).
TEST(Walk, ResultValuesChangedByAHandlerTakeEffectAtTheNextEntry) {
  FixtureTree t;
  for (const char* name : {"a", "b", "c", "d"}) t.file(name, "12345");
  // One and four content threads, set through SetContentThreads.
  for (int threads : {1, 4}) {
    Recorder r(t.root());
    r.grep.SetFileMasks(u"*");
    r.grep.SetContentThreads(threads);
    r.grep.OnFound = [&r](TObject*, PQelFsFileRecord rec) {
      r.found.push_back(*rec);
      // From the second record on, size and date are filled in: the first keeps size 0, the rest
      // report 5.
      if (r.found.size() == 1) r.grep.SetResultValues({srsDir, srsFilename, srsSize, srsLastModifiedDate});
    };
    r.Run();
    ASSERT_EQ(r.found.size(), 4u) << threads << " threads";
    EXPECT_EQ(r.found[0].FileSize, 0) << threads << " threads";
    for (std::size_t i = 1; i < 4; ++i) {
      EXPECT_EQ(r.found[i].FileSize, 5) << i << ", " << threads << " threads";
      EXPECT_GT(r.found[i].LastModified, 0) << i << ", " << threads << " threads";
    }
  }
}
