// qelgrep -n end to end: which hits are marked for each operator, exact
// escape sequences, CRLF and Windows-1252 files, context groups, long lines,
// binary files, counts, --stats, a closed output and the colour rules.
#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <regex>

#include "QelgrepProcess.h"
#include "search/FixtureTree.h"

namespace {

// Three bytes in UTF-8, written on each side where --max-columns cuts a line, so every cut side
// adds them to the expected output.
const std::string kE = "\xE2\x80\xA6";  // the ellipsis of a cut line

// Colour pieces as --color always writes them.
std::string P(const std::string& path) { return "\x1b[35m" + path + "\x1b[0m"; }
// Line numbers are wrapped in green and hits in bold red, each closed by a reset, so an expected
// line reads P(path) + ":" + N(n) + ":" + text, with H() around each marked run.
std::string N(int line) { return "\x1b[32m" + std::to_string(line) + "\x1b[0m"; }
std::string H(const std::string& hit) { return "\x1b[1;31m" + hit + "\x1b[0m"; }

// One run on a one-file tree: content becomes ./a.txt and out must equal standard output byte for
// byte; status stays 0 except where nothing is found.
struct LinesCase {
  const char* what;
  std::string content;  // of ./a.txt
  std::vector<std::string> args;
  std::string out;
  int status = 0;
};

TEST(QelgrepLines, MarksTheHitsThatDecidedTheAnswer) {
  const std::string a = "./a.txt";
  const std::string two = "The quick brown fox\njumps over the lazy dog\n";
  // Each case is run with -n in front of its own arguments, so every listed line carries its
  // number; without --color always the output is a pipe and has no escapes.
  const LinesCase cases[] = {
      {"AND, every part in colour",
       two,
       {"--color", "always", "fox AND dog"},
       P(a) + ":" + N(1) + ":The quick brown " + H("fox") + "\n" + P(a) + ":" + N(2) + ":jumps over the lazy " +
           H("dog") + "\n"},
      {"without colour on a pipe",
       two,
       {"fox AND dog"},
       "./a.txt:1:The quick brown fox\n./a.txt:2:jumps over the lazy dog\n"},
      {"OR: either", two, {"cat OR lazy"}, "./a.txt:2:jumps over the lazy dog\n"},
      {"NOT: the absent word marks nothing",
       "one fox\ntwo\n",
       {"--color", "always", "fox AND NOT zebra"},
       P(a) + ":" + N(1) + ":one " + H("fox") + "\n"},
      {"NEAR: the words of each near pair only",
       "alpha beta\n" + std::string(40, 'x') + "\nalpha\n",
       {"--color", "always", "alpha NEAR beta"},
       P(a) + ":" + N(1) + ":" + H("alpha") + " " + H("beta") + "\n"},
      {"a phrase is marked whole",
       "the lazy dog\nlazy cat dog\n",
       {"--color", "always", "\"lazy dog\""},
       P(a) + ":" + N(1) + ":the " + H("lazy dog") + "\n"},
      {"a wildcard marks what it matched",
       "the quick brown\nquack so quack\n",
       {"--color", "always", "qu*k"},
       P(a) + ":" + N(1) + ":the " + H("quick") + " brown\n" + P(a) + ":" + N(2) + ":" + H("quack") + " so " +
           H("quack") + "\n"},
      {"a trailing * marks the word it found",
       "I like coffee-break\ncoff\n",
       {"--color", "always", "coff*"},
       P(a) + ":" + N(1) + ":I like " + H("coffee") + "-break\n" + P(a) + ":" + N(2) + ":" + H("coff") + "\n"},
      {"spaces: a trailing * marks up to the blank",
       "I like coffee-break a lot\n",
       {"--word-breaks", "spaces", "--color", "always", "coff*"},
       P(a) + ":" + N(1) + ":I like " + H("coffee-break") + " a lot\n"},
      // Under the components' own rule a line feed is no separator: "quack"
      // after one starts no word, and a wildcard runs over it.
      {"spaces: a wildcard marks what it matched",
       "the quick brown\nquack so quack\n",
       {"--word-breaks", "spaces", "--color", "always", "qu*k"},
       P(a) + ":" + N(1) + ":the " + H("quick") + " brown\n" + P(a) + ":" + N(2) + ":quack so " + H("quack") + "\n"},
      {"spaces: a wildcard match over a line feed marks both lines",
       "fo\nox\n",
       {"--word-breaks", "spaces", "--color", "always", "f*x"},
       P(a) + ":" + N(1) + ":" + H("fo") + "\n" + P(a) + ":" + N(2) + ":" + H("ox") + "\n"},
      {"whole words", "foxes fox", {"--color", "always", "-w", "fox"}, P(a) + ":" + N(1) + ":foxes " + H("fox") + "\n"},
      {"overlapping hits mark one run",
       "xaaay\n",
       {"--color", "always", "aa"},
       P(a) + ":" + N(1) + ":x" + H("aaa") + "y\n"},
      {"CRLF: lines without their CR",
       "a fox\r\nb\r\nfox c\r\n",
       {"--color", "always", "fox"},
       P(a) + ":" + N(1) + ":a " + H("fox") + "\n" + P(a) + ":" + N(3) + ":" + H("fox") + " c\n"},
      {"Windows-1252 bytes, written as they are",
       "caf\xE9 fox\n",
       {"--color", "always", "caf\xC3\xA9"},
       P(a) + ":" + N(1) + ":" + H("caf\xE9") + " fox\n"},
      {"after a 4-byte sequence",
       "\xF0\x9F\x98\x80 fox\n",
       {"--color", "always", "f?x"},
       P(a) + ":" + N(1) + ":\xF0\x9F\x98\x80 " + H("fox") + "\n"},
      {"the last line without a newline", "one\nlast fox", {"fox"}, "./a.txt:2:last fox\n"},
      {"context: groups that touch merge, others get --",
       "1\n2\nfox\n4\n5\n6\n7\nfox\n9\nfox\n11\n12\n",
       {"-B2", "fox"},
       "./a.txt-1-1\n./a.txt-2-2\n./a.txt:3:fox\n--\n./a.txt-6-6\n./a.txt-7-7\n./a.txt:8:fox\n./a.txt-9-9\n"
       "./a.txt:10:fox\n"},
      {"context after and before",
       "1\n2\nfox\n4\n5\n6\n7\nfox\n9\nfox\n11\n12\n",
       {"-C", "1", "fox"},
       "./a.txt-2-2\n./a.txt:3:fox\n./a.txt-4-4\n--\n./a.txt-7-7\n./a.txt:8:fox\n./a.txt-9-9\n./a.txt:10:fox\n"
       "./a.txt-11-11\n"},
      {"--max-columns: windows around the hits",
       std::string(20, 'a') + " fox " + std::string(20, 'b') + " fox cccc\n",
       {"--max-columns", "10", "fox"},
       "./a.txt:1:" + kE + "aa fox bbb" + kE + "bb fox ccc" + kE + "\n"},
      {"--max-columns: a short line is whole", "a fox\n", {"--max-columns", "10", "fox"}, "./a.txt:1:a fox\n"},
      {"binary: no lines", std::string("bin\0 fox\n", 9), {"fox"}, "./a.txt: binary file matches\n"},
      {"binary with --text-content",
       std::string("bin\0 fox\n", 9),
       {"--text-content", "fox"},
       std::string("./a.txt:1:bin\0 fox\n", 19)},
      {"--count-matches", "fox fox\nfox\n", {"--count-matches", "--color", "always", "fox"}, P(a) + ":3\n"},
      {"--heading", "fox\n", {"--heading", "fox"}, "./a.txt\n1:fox\n"},
      {"nothing found", "dog\n", {"fox"}, "", 1},
  };
  // A fresh FixtureTree per case, so no earlier case's a.txt is seen.
  for (const LinesCase& c : cases) {
    FixtureTree t;
    t.file("a.txt", c.content);
    std::vector<std::string> args = {"-n"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The working directory is the tree root, which is why paths are printed as ./a.txt; no
    // stdoutPath means standard output is a pipe.
    const QelgrepResult r = RunQelgrep(QelgrepRun{args, t.root(), {}, {}});
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    // Standard error stays empty in every case, the binary ones and the one that finds nothing
    // included.
    EXPECT_EQ(r.err, "") << c.what;
  }
}

// Three files of 12, 6 and 7 bytes: a.txt holds fox twice and dog once, sub/b.txt holds dog, and
// sub/c.txt holds neither.
TEST(QelgrepLines, HeadingsStatsAndOptionErrors) {
  FixtureTree t;
  t.file("a.txt", "fox\nfox dog\n");
  t.dir("sub");
  t.file("sub/b.txt", "a dog\n");
  t.file("sub/c.txt", "nothing");
  // Under --heading the path stands alone above its lines, which lose the path prefix, and a blank
  // line parts one file from the next.
  QelgrepResult r = RunQelgrep(QelgrepRun{{"-n", "--heading", "fox OR dog"}, t.root(), {}, {}});
  EXPECT_EQ(r.out, "./a.txt\n1:fox\n2:fox dog\n\n./sub/b.txt\n1:a dog\n");
  // With -n the matches are counted too: 3 in a.txt plus 1 in sub/b.txt gives 4, in 2 of the 3
  // files, whose 12 + 6 + 7 bytes make 25.
  r = RunQelgrep(QelgrepRun{{"-n", "--stats", "fox OR dog"}, t.root(), {}, {}});
  EXPECT_TRUE(
      std::regex_match(r.err, std::regex("4 matches in 2 files of 3 searched \\(25 bytes\\) in [0-9]+\\.[0-9]{3} s\n")))
      << r.err;
  // Without -n the summary has no match count, and the time is only checked as digits and dots.
  r = RunQelgrep(QelgrepRun{{"--stats", "fox OR dog"}, t.root(), {}, {}});
  EXPECT_TRUE(std::regex_match(r.err, std::regex("2 files of 3 searched \\(25 bytes\\) in [0-9.]+ s\n"))) << r.err;

  // Each of these must fail as a usage error with status 2 and a prefixed message: -A and
  // --max-columns without -n, a count that is not a number, an unknown colour mode, and -n with
  // --files.
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"-A", "2", "fox"},
                                              {"--max-columns", "5", "fox"},
                                              {"-n", "-C", "x", "fox"},
                                              {"-n", "--color", "sometimes", "fox"},
                                              {"--files", "-n"}}) {
    // The plain vector form runs in the test's own directory; no search starts, since the options
    // are refused first.
    r = RunQelgrep(bad);
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(bad);
    EXPECT_NE(r.err.find("qelgrep: "), std::string::npos);
  }
}

// A line of 12 MB (read from the file a piece at a time, not whole) cut
// around its hit, and context found past it.
TEST(QelgrepLines, LongLines) {
  FixtureTree t;
  // 6 << 20 is 6,291,456 bytes on each side of " fox ", one line of about 12 MiB before "next".
  const std::size_t half = 6 << 20;
  t.file("big.txt", std::string(half, 'x') + " fox " + std::string(half, 'y') + "\nnext\n");
  QelgrepResult r = RunQelgrep(QelgrepRun{{"-n", "-A1", "--max-columns", "12", "fox"}, t.root(), {}, {}});
  EXPECT_EQ(r.out, "./big.txt:1:" + kE + "xxx fox yyyy" + kE + "\n./big.txt-2-next\n");
  r = RunQelgrep(QelgrepRun{{"-n", "fox"}, t.root(), {}, {}});
  // Without --max-columns the line is printed whole: the prefix, 2 × half letters and 6 more
  // bytes, which are the 5 of " fox " and the newline.
  EXPECT_EQ(r.out.size(), std::string("./big.txt:1:").size() + 2 * half + 6);
}

// "| head -1" closes the pipe early: a quiet end with status 0.
TEST(QelgrepLines, ClosedOutputEndsQuietly) {
  FixtureTree t;
  std::string many;
  // 200,000 lines of 11 bytes, 2.2 MB, far more than a pipe holds, so qelgrep is still writing
  // when head has exited.
  for (int i = 0; i < 200000; ++i) many += "a fox line\n";
  t.file("a.txt", many);
  // pipefail makes $? report a failing qelgrep as well as head, so "0" means qelgrep itself exited
  // 0 and was not ended by SIGPIPE.
  const std::string cmd =
      "set -o pipefail; '" + std::string(QELGREP_PATH) + "' -n fox '" + t.root() + "' | head -1 >/dev/null; echo $?";
  // 2>&1 joins any message from qelgrep to the captured text, so a message on the closed pipe
  // would also fail the exact comparison.
  FILE* p = popen(("bash -c \"" + cmd + "\" 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[256] = {};
  const std::size_t n = fread(buf, 1, sizeof buf - 1, p);
  pclose(p);
  EXPECT_EQ(std::string(buf, n), "0\n");
}

// --color auto: colour on a terminal only, and never when NO_COLOR is set.
TEST(QelgrepLines, ColourOnATerminalUnlessNoColor) {
  FixtureTree t;
  t.file("a.txt", "a fox\n");
  // A pseudo-terminal: its slave becomes qelgrep's standard output through stdoutPath, so --color
  // auto sees a terminal, and what was written is read back from the master.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave = ptsname(master);
  const auto shown = [&](std::vector<std::string> args) {
    // RunQelgrep returns once the child has ended; what it wrote waits on the master side and is
    // read afterwards.
    RunQelgrep(QelgrepRun{std::move(args), t.root(), {}, slave});
    std::string text;
    char buf[4096];
    // Up to the end of the hit line (the terminal turns LF into CR LF).
    while (text.find("fox") == std::string::npos || text.find('\n', text.find("fox")) == std::string::npos) {
      // A read can return a part of the text, so reading goes on until the hit line has ended; an
      // error or end of data stops it.
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, std::size_t(n));
    }
    return text;
  };
  // NO_COLOR is cleared first so that the outer environment does not decide the first two checks;
  // setenv changes the environ the child is spawned with.
  unsetenv("NO_COLOR");
  EXPECT_NE(shown({"-n", "fox"}).find(H("fox")), std::string::npos);
  EXPECT_EQ(shown({"-n", "--color", "never", "fox"}).find("\x1b["), std::string::npos);
  setenv("NO_COLOR", "1", 1);
  EXPECT_EQ(shown({"-n", "fox"}).find("\x1b["), std::string::npos);
  // An explicit --color always wins over NO_COLOR.
  EXPECT_NE(shown({"-n", "--color", "always", "fox"}).find(H("fox")), std::string::npos);
  unsetenv("NO_COLOR");
  close(master);
}

}  // namespace

namespace {

// A chain of directories whose path is longer than PATH_MAX, made relative
// to open descriptors; the file at its bottom holds Content.
std::string DeepFile(const FixtureTree& t, const std::string& Content) {
  // Each level adds 200 + 1 bytes, so 30 levels give 6030 bytes, and with "deep.txt" a relative
  // path of 6038 bytes.
  const std::string name(200, 'd');
  int fd = open(t.root().c_str(), O_RDONLY | O_DIRECTORY);
  std::string rel;
  for (int i = 0; i < 30; ++i) {  // 30 × 201 bytes
    // Each directory is made and opened relative to the descriptor of its parent, because one path
    // naming it whole would be too long for the system calls.
    EXPECT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
    const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    // The parent's descriptor is closed at each step, so only one directory is held open at a
    // time.
    close(fd);
    fd = next;
    rel += name + "/";
  }
  const int f = openat(fd, "deep.txt", O_CREAT | O_WRONLY, 0644);
  EXPECT_EQ(write(f, Content.data(), Content.size()), ssize_t(Content.size()));
  close(f);
  close(fd);
  return rel + "deep.txt";
}

}  // namespace

// A file found by an expression of only NOT has no hit to show: it is
// listed as -l lists it (a count of 0), and nothing says it changed.
TEST(QelgrepLines, AMatchWithoutHits) {
  // a.txt holds "zebra" and b.txt does not, so "NOT zebra" finds only b.txt and no word in it is a
  // hit.
  FixtureTree t;
  t.file("a.txt", "apple\nzebra\n");
  t.file("b.txt", "apple\ncherry\n");
  // The answer must not change with one content thread or two.
  for (const char* threads : {"1", "2"}) {
    QelgrepResult r = RunQelgrep(QelgrepRun{{"--threads", threads, "-n", "NOT zebra"}, t.root(), {}, {}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "./b.txt\n");
    EXPECT_EQ(r.err, "");
    r = RunQelgrep(QelgrepRun{{"--threads", threads, "--count-matches", "NOT zebra"}, t.root(), {}, {}});
    // A file found without hits is counted with 0.
    EXPECT_EQ(r.out, "./b.txt:0\n");
    EXPECT_EQ(r.err, "");
    // With a hit beside it the hit is shown.
    r = RunQelgrep(QelgrepRun{{"--threads", threads, "-n", "cherry OR NOT zebra"}, t.root(), {}, {}});
    EXPECT_EQ(r.out, "./b.txt:2:cherry\n");
    EXPECT_EQ(r.err, "");
  }
}

// A path longer than PATH_MAX: the lines and the details are read through
// the directory the walk holds open, as the search read the file.
TEST(QelgrepLines, PathsLongerThanPathMax) {
  FixtureTree t;
  const std::string rel = DeepFile(t, "one\ntwo fox\n");
  ASSERT_GT(rel.size(), std::size_t(PATH_MAX));
  // A literal word and a wildcard word, so both ways of matching read the deep file through the
  // held directory.
  for (const char* expr : {"fox", "f?x"}) {
    SCOPED_TRACE(expr);
    QelgrepResult r = RunQelgrep(QelgrepRun{{"-n", expr}, t.root(), {}, {}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "./" + rel + ":2:two fox\n");
    EXPECT_EQ(r.err, "");
    r = RunQelgrep(QelgrepRun{{"--count-matches", expr}, t.root(), {}, {}});
    EXPECT_EQ(r.out, "./" + rel + ":1\n");
    r = RunQelgrep(QelgrepRun{{"--json", "--details", expr}, t.root(), {}, {}});
    EXPECT_EQ(r.status, 0);
    // Only the first 300 bytes are shown on failure, since the path alone is over 6000 bytes.
    EXPECT_NE(r.out.find("\"line\":2"), std::string::npos) << r.out.substr(0, 300);
    EXPECT_EQ(r.err, "");
  }
}
