// However many hits a file has, qelgrep's memory stays bounded: hits go from
// the search through their placing in lines to the printer a chunk at a
// time, and counting keeps no positions. Each run is a child whose peak
// resident size the kernel reports when it is reaped.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "search/FixtureTree.h"

// The sanitizers' shadow memory and quarantine count in the peak.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QEL_TEST_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QEL_TEST_UNDER_SANITIZER 1
#endif
#endif
#ifndef QEL_TEST_UNDER_SANITIZER
#define QEL_TEST_UNDER_SANITIZER 0
#endif

namespace {

struct ChildRun {
  int status = -1;  // as wait gives it
  long peakKiB = 0;
};

// Forked rather than spawned: a child that shares the test's memory until
// it runs the program would count the test's own peak in its.
ChildRun Qelgrep(std::vector<std::string> Args, const std::string& OutPath) {
  Args.insert(Args.begin(), QELGREP_PATH);
  std::vector<char*> argv;
  for (std::string& a : Args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ChildRun run;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = ::open("/dev/null", O_RDONLY);
    if (out < 0 || in < 0 || ::dup2(out, 1) < 0 || ::dup2(in, 0) < 0) ::_exit(126);
    ::execv(QELGREP_PATH, argv.data());
    ::_exit(127);
  }
  struct rusage usage {};
  if (pid > 0 && ::wait4(pid, &run.status, 0, &usage) == pid) run.peakKiB = usage.ru_maxrss;
  return run;
}

std::string Contents(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(QelgrepMemory, ManyHitsInBoundedMemory) {
  if (QEL_TEST_UNDER_SANITIZER) GTEST_SKIP() << "the peak counts the sanitizer's memory";
  constexpr long kBoundKiB = 64 << 10;
  FixtureTree t;
  // 20 MB of one letter, no line feed: a hit at every byte on one line.
  const std::size_t letters = 20'000'000;
  t.dir("a");
  t.file("a/a.txt", std::string(letters, 'a'));
  // A log with a hit on each of 600,000 short lines.
  t.dir("log");
  {
    std::ofstream log(t.path("log/log.txt"), std::ios::binary);
    for (int i = 0; i < 600'000; ++i) log << "10:00:" << i % 60 << " error " << i << "\n";
  }
  const std::string out = t.path("out");

  ChildRun r = Qelgrep({"-n", "aaa", t.path("a")}, out);
  EXPECT_EQ(r.status, 0);
  EXPECT_LE(r.peakKiB, kBoundKiB) << "-n: KiB at the peak";
  EXPECT_TRUE(Contents(out) == t.path("a/a.txt") + ":1:" + std::string(letters, 'a') + "\n");

  // Overlapping hits count, one per byte but the last two.
  r = Qelgrep({"--count-matches", "aaa", t.path("a")}, out);
  EXPECT_EQ(r.status, 0);
  EXPECT_LE(r.peakKiB, kBoundKiB) << "--count-matches: KiB at the peak";
  EXPECT_EQ(Contents(out), t.path("a/a.txt") + ":" + std::to_string(letters - 2) + "\n");

  r = Qelgrep({"-n", "error", t.path("log")}, out);
  EXPECT_EQ(r.status, 0);
  EXPECT_LE(r.peakKiB, kBoundKiB) << "-n, a hit per line: KiB at the peak";
  const std::string lines = Contents(out);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 600'000);
  EXPECT_EQ(lines.substr(0, lines.find('\n')), t.path("log/log.txt") + ":1:10:00:0 error 0");
}
