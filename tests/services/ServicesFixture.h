// A temporary home for the component services: the configuration, state
// and runtime directories point into a fresh tree for each test, so
// settings, registry, logs and instance locks of one test never meet
// another's (the tests of one binary run as separate processes in
// parallel).
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/QelUnicode.h"
#include "search/FixtureTree.h"

class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.dir("config");
    tree_.dir("state");
    tree_.dir("run");
    setenv("XDG_CONFIG_HOME", tree_.path("config").c_str(), 1);
    setenv("XDG_STATE_HOME", tree_.path("state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", tree_.path("run").c_str(), 1);
  }

  std::string path(const std::string& rel) const { return tree_.path(rel); }
  qel::String text(const std::string& rel) const { return qel::FileNameToString(tree_.path(rel)); }
  std::string configDir() const { return tree_.path("config/qel"); }

  static std::string slurp(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void spit(const std::string& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
  }

  FixtureTree tree_;
};

// Runs Body in a forked child and answers its exit status (-signal when
// killed). Body's answer is the exit status.
inline int InChild(const std::function<int()>& Body) {
  const pid_t child = fork();
  if (child == 0) {
    int rc = 99;
    try {
      rc = Body();
    } catch (...) {
      rc = 98;
    }
    _exit(rc);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}
