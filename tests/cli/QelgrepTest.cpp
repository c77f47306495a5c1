// qelgrep end to end: the built program run on a small fixture tree, its
// outputs and exit statuses, messages, and Ctrl-C in the middle of a search.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "QelgrepProcess.h"
#include "search/FixtureTree.h"

namespace {

class Qelgrep : public ::testing::Test {
 protected:
  void SetUp() override {
    t.file("a.txt", "The quick brown fox\njumps over the lazy dog\n");  // 44 bytes
    t.file("b.log", "fox only here");
    t.dir("sub/deep");
    t.file("sub/c.txt", "DOG and Fox together");
    t.file("sub/deep/d.md", "nothing to see");
    t.sized("big.bin", 5000);
  }
  std::string p(const std::string& rel) const { return t.path(rel); }
  std::vector<std::string> Lines(const QelgrepResult& r) const { return SplitRecords(r.out); }
  FixtureTree t;
};

TEST_F(Qelgrep, ContentSearchListsMatchingFilesInWalkOrder) {
  QelgrepResult r = RunQelgrep({"fox AND dog", t.root()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Lines(r), (std::vector<std::string>{p("a.txt"), p("sub/c.txt")}));
  EXPECT_EQ(r.err, "");
  // The same without a worker thread, with a priority, and on one or three
  // content threads.
  EXPECT_EQ(RunQelgrep({"--sync", "fox AND dog", t.root()}).out, r.out);
  EXPECT_EQ(RunQelgrep({"--sync", "--threads", "3", "fox AND dog", t.root()}).out, r.out);
  EXPECT_EQ(RunQelgrep({"--threads", "1", "fox AND dog", t.root()}).out, r.out);
  EXPECT_EQ(RunQelgrep({"--priority", "idle", "fox AND dog", t.root()}).out, r.out);

  r = RunQelgrep({"-s", "fox AND dog", t.root()});
  EXPECT_EQ(Lines(r), std::vector<std::string>{p("a.txt")});
  EXPECT_EQ(Lines(RunQelgrep({"fo", t.root()})).size(), 3u);
  r = RunQelgrep({"-w", "fo", t.root()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  // NEAR in the engine's units: "quick" and "fox" start 12 characters apart.
  EXPECT_EQ(RunQelgrep({"--near", "26", "quick NEAR fox", t.root()}).status, 0);
  EXPECT_EQ(RunQelgrep({"--near", "24", "quick NEAR fox", t.root()}).status, 1);
}

// "fox" ends a line in a.txt: a whole word by default, where punctuation
// and line breaks end words, and not under the components' own rule.
TEST_F(Qelgrep, WordBreaks) {
  const auto sorted = [&](const std::vector<std::string>& args) {
    std::vector<std::string> lines = Lines(RunQelgrep(args));
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  const std::vector<std::string> all = {p("a.txt"), p("b.log"), p("sub/c.txt")};
  EXPECT_EQ(sorted({"-w", "fox", t.root()}), all);
  EXPECT_EQ(sorted({"-w", "--word-breaks", "spaces", "fox", t.root()}),
            (std::vector<std::string>{p("b.log"), p("sub/c.txt")}));
  EXPECT_EQ(sorted({"-w", "--word-breaks=nonword", "fox", t.root()}), all);
  EXPECT_EQ(RunQelgrep({"-w", "--text", "tea, coffee.", "coffee"}).status, 0);
  EXPECT_EQ(RunQelgrep({"--text", "tea\ncoffee-break", "coff*"}).status, 0);
  EXPECT_EQ(RunQelgrep({"--word-breaks", "spaces", "--text", "tea\ncoffee-break", "coff*"}).status, 1);
  EXPECT_EQ(RunQelgrep({"-w", "--word-breaks", "spaces", "--text", "tea, coffee.", "coffee"}).status, 1);
}

TEST_F(Qelgrep, NamesSizesAndRecursion) {
  EXPECT_EQ(Lines(RunQelgrep({"--files", "-m", "*.txt", t.root()})),
            (std::vector<std::string>{p("a.txt"), p("sub/c.txt")}));
  EXPECT_EQ(Lines(RunQelgrep({"--files", "-m", "*.txt;*.md", "--no-recurse", t.root()})),
            std::vector<std::string>{p("a.txt")});
  // Without -a any entry qualifies, directories included; -a "" leaves them out.
  std::vector<std::string> all = Lines(RunQelgrep({"--files", t.root()}));
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<std::string>{p("a.txt"), p("b.log"), p("big.bin"), p("sub"), p("sub/c.txt"),
                                           p("sub/deep"), p("sub/deep/d.md")}));
  // Mask by mask.
  EXPECT_EQ(Lines(RunQelgrep({"--files", "-a", "", "--no-recurse", "-m", "*.bin;*.txt", t.root()})),
            (std::vector<std::string>{p("big.bin"), p("a.txt")}));
  EXPECT_EQ(Lines(RunQelgrep({"--files", "--min-size", "4K", t.root()})), std::vector<std::string>{p("big.bin")});
  EXPECT_EQ(Lines(RunQelgrep({"--files", "--min-size", "5000", "--max-size", "5000", t.root()})),
            std::vector<std::string>{p("big.bin")});
  EXPECT_EQ(Lines(RunQelgrep({"--files", "-a", "", "--max-size", "20", "-m", "*.txt;*.log", t.root()})),
            (std::vector<std::string>{p("b.log"), p("sub/c.txt")}));
}

TEST_F(Qelgrep, DatesAndAttributes) {
  t.times("a.txt", 981201600, 981201600);  // 2001-02-03, far from any zone's edge
  t.file(".hidden.txt", "x");
  chmod(p("sub/c.txt").c_str(), 0444);
  EXPECT_EQ(Lines(RunQelgrep({"--files", "-m", "*.txt", "--modified-before", "2010-01-01", t.root()})),
            std::vector<std::string>{p("a.txt")});
  EXPECT_EQ(Lines(RunQelgrep({"--files", "-m", "*.txt", "--modified-after", "2010-01-01T00:00:00", t.root()})),
            (std::vector<std::string>{p(".hidden.txt"), p("sub/c.txt")}));
  EXPECT_EQ(Lines(RunQelgrep({"--files", "--accessed-after=2001-02-01", "--accessed-before=2001-02-05", t.root()})),
            std::vector<std::string>{p("a.txt")});
  EXPECT_EQ(Lines(RunQelgrep({"--files", "-a", "r", t.root()})), std::vector<std::string>{p("sub/c.txt")});
  EXPECT_EQ(Lines(RunQelgrep({"--files", "-a", "h", t.root()})), std::vector<std::string>{p(".hidden.txt")});
  EXPECT_EQ(Lines(RunQelgrep({"--files", "-a", "ar", t.root()})), std::vector<std::string>{p("sub/c.txt")});
}

TEST_F(Qelgrep, OutputFormats) {
  const std::string root = t.root() + "/";
  QelgrepResult r = RunQelgrep({"--long", "lazy", t.root()});
  EXPECT_EQ(r.status, 0);
  const std::string date = "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}";
  EXPECT_TRUE(
      std::regex_match(r.out, std::regex("a\\.txt\t" + root + "\t44\t" + date + "\t" + date + "\t" + date + "\ta\n")))
      << r.out;

  r = RunQelgrep({"--json", "lazy", t.root()});
  EXPECT_TRUE(
      std::regex_match(r.out, std::regex("\\{\"directory\":\"" + root +
                                         "\",\"name\":\"a\\.txt\",\"attributes\":\"a\",\"size\":44,"
                                         "\"created\":\"" +
                                         date + "\",\"accessed\":\"" + date + "\",\"modified\":\"" + date + "\"\\}\n")))
      << r.out;
  // Positions count two per character from 2 for the first one; line and
  // byte offset in the file beside them.
  r = RunQelgrep({"--json", "--details", "-m", "*.txt", "fox AND dog", t.root()});
  const std::vector<std::string> lines = Lines(r);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(",\"detail\":[{\"word\":\"FOX\",\"positions\":[{\"position\":34,\"actual\":\"\","
                          "\"line\":1,\"offset\":16}]},"
                          "{\"word\":\"DOG\",\"positions\":[{\"position\":82,\"actual\":\"\",\"line\":2,"
                          "\"offset\":40}]}]}"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find("\"name\":\"c.txt\""), std::string::npos);

  EXPECT_EQ(RunQelgrep({"-0", "fox AND dog", t.root()}).out, p("a.txt") + '\0' + p("sub/c.txt") + '\0');
  r = RunQelgrep({"-c", "fox", t.root()});
  EXPECT_EQ(r.out, "3\n");
  EXPECT_EQ(r.status, 0);
  r = RunQelgrep({"-c", "wolf", t.root()});
  EXPECT_EQ(r.out, "0\n");
  EXPECT_EQ(r.status, 1);
  r = RunQelgrep({"-q", "fox", t.root()});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(RunQelgrep({"-q", "wolf", t.root()}).status, 1);
}

TEST_F(Qelgrep, NamesThatAreNotUtf8) {
  t.file("n\xFF.txt", "fox dog");
  EXPECT_EQ(Lines(RunQelgrep({"-m", "n*", "fox", t.root()})), std::vector<std::string>{p("n\xFF.txt")});
  EXPECT_NE(RunQelgrep({"--json", "-m", "n*", "fox", t.root()}).out.find("\"name\":\"n\\udcff.txt\""),
            std::string::npos);
}

TEST_F(Qelgrep, TheCurrentDirectoryByDefault) {
  QelgrepResult r = RunQelgrep(QelgrepRun{{"-s", "lazy"}, t.root(), {}, {}});
  EXPECT_EQ(r.out, "./a.txt\n");
}

TEST_F(Qelgrep, StartDirectoriesThatCannotBeSearched) {
  QelgrepResult r = RunQelgrep({"lazy", "/nonexistent-qel", t.root()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, p("a.txt") + "\n");  // the others are still searched
  EXPECT_EQ(r.err, "qelgrep: /nonexistent-qel: No such file or directory\n");
  r = RunQelgrep({"lazy", p("a.txt")});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "qelgrep: " + p("a.txt") + ": Not a directory\n");
  r = RunQelgrep({"--no-messages", "lazy", "/nonexistent-qel", t.root()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "");
  // -q has its answer once something is found.
  EXPECT_EQ(RunQelgrep({"-q", "lazy", t.root(), "/nonexistent-qel"}).status, 0);
  // An empty name names no directory.
  r = RunQelgrep({"lazy", ""});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("cannot be searched"), std::string::npos) << r.err;
}

// Start directories reach the system as given: no splitting at ";", no
// trimming, bytes that are not UTF-8 kept. Each name here would have been
// another directory (or none) once joined, split and trimmed.
TEST_F(Qelgrep, StartDirectoriesWithAnyName) {
  for (const std::string name : {"semi;colon", " lead", "trail ", "tab\tand\nline", "caf\xE9", ";", "  "}) {
    SCOPED_TRACE(name);
    t.dir(name);
    t.file(name + "/in.txt", "lazy fox");
    QelgrepResult r = RunQelgrep({"lazy", p(name)});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, p(name) + "/in.txt\n");
    EXPECT_EQ(r.err, "");
    // Relative, as typed, from inside the tree.
    r = RunQelgrep(QelgrepRun{{"--files", "-m", "in.txt", name}, t.root(), {}, {}});
    EXPECT_EQ(r.out, name + "/in.txt\n");
    EXPECT_EQ(r.status, 0);
  }
  // A name that holds ";" and does not exist is reported as typed.
  QelgrepResult r = RunQelgrep({"lazy", p("a;b")});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "qelgrep: " + p("a;b") + ": No such file or directory\n");
}

TEST_F(Qelgrep, ExcludeDirectories) {
  t.dir("sub/skip");
  t.file("sub/skip/e.txt", "fox");
  t.dir("Skip2");
  t.file("Skip2/f.txt", "fox");
  const auto files = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"--files", "-m", "*.txt"});
    args.push_back(t.root());
    std::vector<std::string> out = Lines(RunQelgrep(args));
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(files({"--exclude-dir", "SKIP*"}), (std::vector<std::string>{p("a.txt"), p("sub/c.txt")}));
  // Repeated, and ";"-separated: the values are joined.
  EXPECT_EQ(files({"--exclude-dir", "skip", "--exclude-dir=deep;sub"}),
            (std::vector<std::string>{p("Skip2/f.txt"), p("a.txt")}));
  // A start directory is searched even when its name matches.
  EXPECT_EQ(Lines(RunQelgrep({"--files", "-m", "*.txt", "--exclude-dir", "sub;skip", p("sub")})),
            std::vector<std::string>{p("sub/c.txt")});
}

TEST_F(Qelgrep, FilesThatCannotBeRead) {
  t.fifo("pipe.txt");
  t.link("gone", "dangling.txt");
  QelgrepResult r = RunQelgrep({"-m", "*.txt", "fox", t.root()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Lines(r), (std::vector<std::string>{p("a.txt"), p("sub/c.txt")}));
  std::vector<std::string> messages = SplitRecords(r.err);
  std::sort(messages.begin(), messages.end());
  // The system's reason; a FIFO is refused before it is read (it could block).
  EXPECT_EQ(messages,
            (std::vector<std::string>{"qelgrep: cannot read " + p("dangling.txt") + ": No such file or directory",
                                      "qelgrep: cannot read " + p("pipe.txt") + ": not a regular file"}));
  t.link("loop.txt", "loop.txt");
  EXPECT_EQ(RunQelgrep({"-m", "loop.txt", "fox", t.root()}).err,
            "qelgrep: cannot read " + p("loop.txt") + ": Too many levels of symbolic links\n");
  t.file("closed.txt", "fox", 0);
  chmod(t.root().c_str(), 0755);
  EXPECT_TRUE(AsUnprivilegedUser([&] {
    return RunQelgrep({"-m", "closed.txt", "fox", t.root()}).err ==
           "qelgrep: cannot read " + p("closed.txt") + ": Permission denied\n";
  }));
  r = RunQelgrep({"--no-messages", "-m", "*.txt", "fox", t.root()});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST_F(Qelgrep, ErrorsOfTheCommandLineAndTheExpression) {
  QelgrepResult r = RunQelgrep({"fox AND (", t.root()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("qelgrep: Invalid search expression: ", 0), 0u) << r.err;
  r = RunQelgrep({"--bogus"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "qelgrep: unknown option '--bogus'\nqelgrep: try 'qelgrep --help' for more information\n");
  r = RunQelgrep({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("Usage: qelgrep", 0), 0u);
  r = RunQelgrep({"--version"});
  EXPECT_EQ(r.status, 0);
  // cmake/QelVersion.cmake: a tag or the project's version, then commits past it and the commit.
  EXPECT_TRUE(std::regex_match(r.out, std::regex(R"(qelgrep [0-9]+\.[0-9]+\.[0-9]+(-[0-9]+-g[0-9a-f]+)?(-dirty)?\n)")))
      << r.out;
}

TEST(QelgrepTools, CheckExplainText) {
  QelgrepResult r = RunQelgrep({"--check", "cat AND (dog OR bird)"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Expression syntax is correct!\n");
  r = RunQelgrep({"--check", "cat AND (dog"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("syntax error"), std::string::npos) << r.out;

  struct Case {
    std::vector<std::string> args;
    const char* out;
  } cases[] = {
      {{"--explain", "A AND B"}, "[0,\"A\",0,\"B\",1]\n"},
      {{"--explain", "a + b"}, "[0,\"A\",0,\"B\",1]\n"},  // upper-cased without -s
      {{"-s", "--explain", "a OR \"b c\""}, "[0,\"a\",0,\"b c\",2]\n"},
      {{"--explain", "x NEAR y -z"}, "[0,\"X\",0,\"Y\",3,0,\"Z\",4,1]\n"},
      {{"--explain", ""}, "[]\n"},
  };
  for (const Case& c : cases) {
    r = RunQelgrep(c.args);
    EXPECT_EQ(r.status, 0) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.out, c.out) << ::testing::PrintToString(c.args);
  }
  r = RunQelgrep({"--explain", "a AND"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("qelgrep: Invalid search expression", 0), 0u);

  r = RunQelgrep({"--text", "the cat sat", "cat"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "{\"match\":true,\"detail\":[{\"word\":\"CAT\",\"positions\":[{\"position\":10,\"actual\":\"\"}]}]}\n");
  r = RunQelgrep({"--text", "the cat sat", "-s", "c?t OR Cat"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "{\"match\":true,\"detail\":[{\"word\":\"c?t\",\"positions\":[{\"position\":10,\"actual\":\"cat\"}]},"
            "{\"word\":\"Cat\",\"positions\":[]}]}\n");
  r = RunQelgrep({"--text", "concatenate", "-w", "cat"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "{\"match\":false,\"detail\":[{\"word\":\"CAT\",\"positions\":[]}]}\n");
  EXPECT_EQ(RunQelgrep({"--text", "x", "(("}).status, 2);
}

// A wildcard word matching a very long word: the detail keeps the first
// 4096 characters of it and an ellipsis; the position stays exact.
TEST_F(Qelgrep, DetailsCutLongMatchedWords) {
  const std::string word(1 << 20, 'a');
  t.file("long.txt", "x " + word + " y");
  const std::string cut = std::string(4096, 'a') + "\u2026";  // written as UTF-8
  QelgrepResult r = RunQelgrep({"--json", "--details", "-w", "-m", "long.txt", "a*", t.root()});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\"positions\":[{\"position\":6,\"actual\":\"" + cut + "\",\"line\":1,\"offset\":2}]"),
            std::string::npos)
      << r.out.substr(0, 300);
  EXPECT_LT(r.out.size(), 10000u);
  r = RunQelgrep({"--text", "x " + std::string(5000, 'b') + " y", "-w", "b*"});
  EXPECT_EQ(r.out, "{\"match\":true,\"detail\":[{\"word\":\"B*\",\"positions\":[{\"position\":6,\"actual\":\"" +
                       std::string(4096, 'B') + "\u2026\"}]}]}\n");
}

TEST_F(Qelgrep, StatusLineWhenForced) {
  QelgrepResult r = RunQelgrep({"--progress", "fox", t.root()});
  EXPECT_EQ(Lines(r).size(), 3u);
  EXPECT_NE(r.err.find("Found: "), std::string::npos);
  // Drawn lines are wiped again by the end.
  EXPECT_EQ(r.err.substr(r.err.size() - 4), "\r\x1b[K");
  EXPECT_EQ(RunQelgrep({"fox", t.root()}).err, "");  // standard error is no terminal here
}

// Ctrl-C while the search is blocked writing: the test lets a pipe fill up
// (64 KiB) and then sends SIGINT. Run with and without the worker thread.
class QelgrepInterrupt : public ::testing::TestWithParam<bool> {
 protected:
  std::vector<std::string> Args(std::vector<std::string> args) const {
    if (GetParam()) args.insert(args.begin(), "--sync");
    return args;
  }
  // Sends SIGINT once Fd (0 stdout, 1 stderr) is about full: messages are
  // written whole, so a pipe of 64 KiB stops short of holding 64 KiB.
  static QelgrepRun InterruptWhenFull(std::vector<std::string> args, int which) {
    return QelgrepRun{std::move(args),
                      {},
                      [which](pid_t pid, int out, int err) {
                        const int fd = which == 0 ? out : err;
                        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                        for (int queued = 0; queued < 60000 && std::chrono::steady_clock::now() < until;) {
                          std::this_thread::sleep_for(std::chrono::milliseconds(5));
                          ioctl(fd, FIONREAD, &queued);
                        }
                        kill(pid, SIGINT);
                        // The program stays blocked until the pipe is read:
                        // give its watcher thread time to take the signal, or
                        // a late Ctrl-C would find the search already done.
                        std::this_thread::sleep_for(std::chrono::milliseconds(300));
                      },
                      {}};
  }
  std::string p(const std::string& rel) const { return t.path(rel); }
  FixtureTree t;
};

TEST_P(QelgrepInterrupt, StopsWithWhatWasFoundInOrder) {
  t.dir("many");
  for (int i = 0; i < 3000; ++i) t.file("many/" + std::string(90, 'n') + std::to_string(i), "x");
  const std::vector<std::string> args = Args({"--files", "-m", "n*", t.root()});
  const std::vector<std::string> order = SplitRecords(RunQelgrep(args).out);
  ASSERT_EQ(order.size(), 3000u);

  QelgrepResult r = RunQelgrep(InterruptWhenFull(args, 0));
  EXPECT_EQ(r.status, 130);  // an exit, not a death by the signal
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> lines = SplitRecords(r.out);
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.back(), '\n');  // no cut record
  EXPECT_GT(lines.size(), 500u);
  EXPECT_LT(lines.size(), 3000u);
  EXPECT_TRUE(std::equal(lines.begin(), lines.end(), order.begin()));
}

// The files of the first start directory are still in the program's buffer
// when it blocks on messages about the second one: they must come out on
// Ctrl-C, and so must the count.
TEST_P(QelgrepInterrupt, FlushesTheBufferedOutput) {
  t.dir("found");
  t.dir("fifos");
  for (int i = 0; i < 200; ++i) t.file("found/f" + std::to_string(i), "fox");
  for (int i = 0; i < 2000; ++i) t.fifo("fifos/" + std::string(90, 'p') + std::to_string(i));
  for (bool count : {false, true}) {
    std::vector<std::string> args{"fox", p("found"), p("fifos")};
    if (count) args.insert(args.begin(), "-c");
    QelgrepResult r = RunQelgrep(InterruptWhenFull(Args(args), 1));
    EXPECT_EQ(r.status, 130);
    if (count) {
      EXPECT_EQ(r.out, "200\n");
    } else {
      EXPECT_EQ(SplitRecords(r.out).size(), 200u);
    }
    EXPECT_GT(r.err.size(), 60000u);
    EXPECT_LT(SplitRecords(r.err).size(), 2000u);
  }
}

// Waits (at most 30 s) until process Pid holds Path open.
void WaitUntilOpen(pid_t Pid, const std::string& Path) {
  const std::string dir = "/proc/" + std::to_string(Pid) + "/fd";
  for (int i = 0; i < 3000; ++i) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
      if (std::filesystem::read_symlink(it->path(), ec) == Path) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Ctrl-C while one (sparse) file of 8 GiB is being read ends the program at
// once.
TEST_P(QelgrepInterrupt, InsideALargeFile) {
  t.file("large.dat");
  ASSERT_EQ(truncate(p("large.dat").c_str(), 8LL << 30), 0);
  const int fd = open(p("large.dat").c_str(), O_RDONLY);
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);  // reading it takes seconds
  close(fd);
  std::chrono::steady_clock::time_point sent;
  const QelgrepResult r = RunQelgrep(QelgrepRun{Args({"needle", t.root()}),
                                                {},
                                                [&](pid_t pid, int, int) {
                                                  // A slow start (a sanitizer, a busy machine) must not
                                                  // take the signal before the program handles it: wait
                                                  // until the file is open.
                                                  WaitUntilOpen(pid, p("large.dat"));
                                                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                                  sent = std::chrono::steady_clock::now();
                                                  kill(pid, SIGINT);
                                                },
                                                {}});
  EXPECT_EQ(r.status, 130);
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(1000));
}

INSTANTIATE_TEST_SUITE_P(WorkerAndSync, QelgrepInterrupt, ::testing::Bool());

// Every output that goes to a full device says so and exits 2, not only
// the search's.
TEST_F(Qelgrep, WriteErrorsOfEveryMode) {
  const std::vector<std::vector<std::string>> modes = {
      {"--explain", "a"}, {"--text", "a b", "a"}, {"--check", "a"},      {"--help"},
      {"--version"},      {"fox", t.root()},      {"--files", t.root()}, {"-c", "fox", t.root()}};
  for (const auto& args : modes) {
    QelgrepRun run{args, {}, nullptr, "/dev/full"};
    const QelgrepResult r = RunQelgrep(run);
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
    EXPECT_EQ(r.err, "qelgrep: write error: No space left on device\n") << ::testing::PrintToString(args);
  }
}

// An entry that matches several masks is listed and counted once.
TEST_F(Qelgrep, OverlappingMasksListAFileOnce) {
  t.file("plain.txt", "fox");
  std::vector<std::string> txt = Lines(RunQelgrep({"--files", "--no-recurse", "-m", "*.txt;p*", t.root()}));
  std::sort(txt.begin(), txt.end());
  EXPECT_EQ(txt, (std::vector<std::string>{p("a.txt"), p("plain.txt")}));
  std::vector<std::string> all = Lines(RunQelgrep({"--files", "-m", "*;*.*", t.root()}));
  EXPECT_EQ(all.size(), 8u);
  EXPECT_EQ(RunQelgrep({"--files", "-c", "-m", "*;*.*", t.root()}).out, "8\n");
  EXPECT_EQ(RunQelgrep({"-c", "-m", "*.txt;*.log;*", "fox", t.root()}).out, "4\n");
}

// /proc files report a size of 0 and come a page per read: both the search
// and the details read them whole ("stack" is near the end of smaps).
TEST(QelgrepProc, FilesReadAPageAtATime) {
  QelgrepResult r = RunQelgrep({"--no-recurse", "-m", "smaps", "stack", "/proc/self"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "/proc/self/smaps\n");
  r = RunQelgrep({"--json", "--details", "--no-recurse", "-m", "smaps", "stack", "/proc/self"});
  EXPECT_NE(r.out.find("\"word\":\"STACK\",\"positions\":[{\"position\":"), std::string::npos) << r.out;
  if (access("/proc/kallsyms", R_OK) == 0) {
    // Symbols far beyond the first page (the last one is not at its start).
    r = RunQelgrep({"--no-recurse", "-m", "kallsyms", "-s", " T ", "/proc"});
    EXPECT_EQ(r.out, "/proc/kallsyms\n");
  }
}

// In a directory that can be read but not entered, every format lists the
// same entries, and each entry that could not be examined is reported with
// the reason.
TEST_F(Qelgrep, EntriesThatCannotBeExaminedAreListedByEveryFormat) {
  t.dir("closed/sub");
  t.file("closed/f1", "x");
  t.file("closed/f2", "x");
  t.link("f1", "closed/link");
  chmod(t.root().c_str(), 0755);
  chmod(p("closed").c_str(), 0444);
  const auto check = [&] {
    const std::string dir = p("closed");
    const QelgrepResult count = RunQelgrep({"--files", "-c", dir});
    const QelgrepResult paths = RunQelgrep({"--files", dir});
    const QelgrepResult wide = RunQelgrep({"--files", "--long", dir});
    const QelgrepResult json = RunQelgrep({"--files", "--json", dir});
    const bool same =
        count.out == "4\n" && Lines(paths).size() == 4 && Lines(wide).size() == 4 && Lines(json).size() == 4;
    // --long shows what is known: no size, no dates.
    const bool unknown = wide.out.find(p("closed") + "/\t?\t?\t?\t?\t") != std::string::npos &&
                         json.out.find("\"size\":null,\"created\":null") != std::string::npos;
    // Once per entry (not for "." and "..", not again when the subdirectory
    // cannot be entered).
    const bool reported = wide.err.find("qelgrep: " + p("closed/f1") + ": Permission denied\n") != std::string::npos &&
                          SplitRecords(wide.err).size() == 4 && SplitRecords(count.err).size() == 2 &&
                          count.err.find("qelgrep: " + p("closed/link") + ": Permission denied\n") != std::string::npos;
    if (!(same && unknown && reported))
      std::fprintf(stderr, "count %s%s\nlong %s%s\njson %s\n", count.out.c_str(), count.err.c_str(), wide.out.c_str(),
                   wide.err.c_str(), json.out.c_str());
    return same && unknown && reported;
  };
  EXPECT_TRUE(AsUnprivilegedUser(check));
}

// Names that hold control and format characters reach a terminal escaped,
// and a pipe byte for byte.
TEST_F(Qelgrep, ControlCharactersInNamesOnATerminal) {
  const std::string hostile =
      "x\x1b[2J\xC2\x9B"
      "1m\xE2\x80\xAE"
      "txt.exe\x9B";
  t.file(hostile, "fox");
  QelgrepResult r = RunQelgrep({"--files", "-m", "x*", t.root()});
  EXPECT_EQ(r.out, p(hostile) + "\n");

  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave = ptsname(master);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--files", "-m", "x*", t.root()}, {"--files", "--long", "-m", "x*", t.root()}}) {
    QelgrepRun run{args, {}, nullptr, slave};
    r = RunQelgrep(run);
    std::string shown;
    char buf[4096];
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) {
      shown.append(buf, std::size_t(n));
      if (shown.find('\n') != std::string::npos) break;
    }
    EXPECT_EQ(shown.substr(0, shown.find('\t')).find("\x1b"), std::string::npos);
    EXPECT_NE(shown.find("x?[2J?1m?txt.exe?"), std::string::npos) << shown;
  }
  close(master);
}

}  // namespace
