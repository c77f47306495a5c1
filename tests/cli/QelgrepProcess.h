// Runs the built qelgrep (its path comes from the build, QELGREP_PATH) as a
// child process and collects its exit status and both outputs.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct QelgrepResult {
  int status = -1;  // the exit status, or minus the signal that killed it
  std::string out;
  std::string err;
};

struct QelgrepRun {
  std::vector<std::string> args;
  std::string cwd;  // empty: the test's own
  // Called with the child's pid and its stdout and stderr descriptors before
  // anything is read from them; may wait on the pipes and signal the child.
  std::function<void(pid_t, int, int)> whileRunning;
  // When set, standard output is this file (a terminal, /dev/full) instead
  // of a pipe, and out stays empty.
  std::string stdoutPath;
};

QelgrepResult RunQelgrep(const QelgrepRun& run);
// The same with another copy of the program.
QelgrepResult RunProgram(const std::string& program, const QelgrepRun& run);
inline QelgrepResult RunQelgrep(std::vector<std::string> args) {
  return RunQelgrep(QelgrepRun{std::move(args), {}, {}, {}});
}

// Lines of a text (the last one without its terminator), split at Sep.
std::vector<std::string> SplitRecords(const std::string& text, char sep = '\n');
