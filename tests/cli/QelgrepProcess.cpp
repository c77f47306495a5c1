/*
 * Runs a program as a child and collects what it prints and how it ended. RunProgram sends
 * standard input to /dev/null and standard error to a pipe. Standard output goes to a second pipe
 * or, when stdoutPath is set, to that file. It optionally changes directory and resets signal
 * handling, then calls the whileRunning hook before any output is read. It then drains both pipes
 * with poll until each reports end of file, and only after that reaps the child. SplitRecords cuts
 * the collected text into records.
 */
#include "QelgrepProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

QelgrepResult RunQelgrep(const QelgrepRun& run) { return RunProgram(QELGREP_PATH, run); }

QelgrepResult RunProgram(const std::string& program, const QelgrepRun& run) {
  int outPipe[2], errPipe[2];
  // O_CLOEXEC keeps the pipe ends out of the child's exec; the dup2 file actions give the child
  // fresh copies on 1 and 2 without the flag.
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (run.stdoutPath.empty()) {
    posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
  } else {
    // O_NOCTTY keeps a terminal given here (a pseudo-terminal slave) from becoming the child's
    // controlling terminal.
    posix_spawn_file_actions_addopen(&fa, 1, run.stdoutPath.c_str(), O_WRONLY | O_NOCTTY, 0);
  }
  posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (!run.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, run.cwd.c_str());
  // The child starts with default signal handling and nothing blocked,
  // whatever the test runner does.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> words{program};
  words.insert(words.end(), run.args.begin(), run.args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid;
  const int rc = posix_spawn(&pid, program.c_str(), &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // The parent must drop its write ends, or read would never return 0 and the loop below would
  // wait forever.
  close(outPipe[1]);
  close(errPipe[1]);
  if (rc != 0) throw std::runtime_error("posix_spawn failed");
  if (run.whileRunning) run.whileRunning(pid, outPipe[0], errPipe[0]);

  QelgrepResult r;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int open = 2;
  // With standard output sent to a file only the stderr pipe is drained, so open starts at 1.
  if (!run.stdoutPath.empty()) {
    close(fds[0].fd);
    fds[0].fd = -1;
    open = 1;
  }
  char buf[65536];
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP is taken with POLLIN so a closed pipe gets one more read; that read returns 0 (or
      // fails), and the pipe is closed and counted out.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, std::size_t(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int ws = 0;
  waitpid(pid, &ws, 0);
  // A death by signal is given as its negative, so a child killed by SIGKILL gives -9, never to be
  // confused with an exit status.
  r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -WTERMSIG(ws);
  return r;
}

// An empty text gives no records, and a terminator at the very end adds no empty record: "a\nb\n"
// gives {"a", "b"}, while "a\n\nb" gives {"a", "", "b"}.
std::vector<std::string> SplitRecords(const std::string& text, char sep) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(sep, start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}
