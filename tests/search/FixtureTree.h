// A temporary directory tree for walk tests: files with chosen sizes, modes
// and times, hidden names, links, FIFOs. Removed (recursively) at the end.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/QelTypes.h"
#include "platform/QelUnicode.h"

class FixtureTree {
 public:
  // Base: where the tree is made (a memory file system makes very deep trees
  // cheap to remove).
  explicit FixtureTree(const std::string& base = "/tmp") {
    std::string tmpl = base + "/qelwalkXXXXXX";
    root_ = mkdtemp(tmpl.data());
  }
  ~FixtureTree() {
    // rm works relative to open directories, so trees deeper than PATH_MAX go too.
    const std::string cmd = "chmod -R u+rwx '" + root_ + "' 2>/dev/null; rm -rf '" + root_ + "'";
    if (std::system(cmd.c_str()) != 0) {}
  }

  const std::string& root() const { return root_; }
  qel::String rootText() const { return qel::FileNameToString(root_); }
  std::string path(const std::string& rel) const { return root_ + "/" + rel; }

  void dir(const std::string& rel) const { std::filesystem::create_directories(path(rel)); }
  void file(const std::string& rel, const std::string& content = "", mode_t mode = 0644) const {
    std::ofstream(path(rel), std::ios::binary) << content;
    chmod(path(rel).c_str(), mode);
  }
  void sized(const std::string& rel, std::size_t size) const { file(rel, std::string(size, 'x')); }
  void link(const std::string& target, const std::string& rel) const { symlink(target.c_str(), path(rel).c_str()); }
  void fifo(const std::string& rel) const { mkfifo(path(rel).c_str(), 0644); }
  // Sets access and modification times (seconds since 1970, UTC).
  void times(const std::string& rel, long atime, long mtime) const {
    struct timespec ts[2] = {{atime, 0}, {mtime, 0}};
    utimensat(AT_FDCWD, path(rel).c_str(), ts, AT_SYMLINK_NOFOLLOW);
  }

 private:
  std::string root_;
};

// Runs Check as an unprivileged user, in a child process when the tests run
// as root (permissions do not bind root), and answers what it answered.
inline bool AsUnprivilegedUser(const std::function<bool()>& Check) {
  if (geteuid() != 0) return Check();
  const pid_t child = fork();
  if (child == 0) _exit(setgid(65534) == 0 && setuid(65534) == 0 && Check() ? 0 : 1);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
