// qelgrep-docs: writes the texts made from qelgrep's option table, for the
// build (man page, completions) and for regenerate-tables (docs/cli.md).
//
//   qelgrep-docs man VERSION OUT | bash OUT | zsh OUT | fish OUT | cli-md FILE
//
// A file is written only when its text changes, so a build that changed
// nothing in the table touches nothing that depends on it.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "cli/QelCliDocs.h"

namespace {

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WriteIfChanged(const char* path, const std::string& text) {
  if (ReadFile(path) == text) return true;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) std::cerr << "qelgrep-docs: cannot write " << path << "\n";
  return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "man" && argc == 4) return WriteIfChanged(argv[3], qel::ManPage(argv[2])) ? 0 : 1;
  if (argc == 3) {
    if (what == "bash") return WriteIfChanged(argv[2], qel::BashCompletion()) ? 0 : 1;
    if (what == "zsh") return WriteIfChanged(argv[2], qel::ZshCompletion()) ? 0 : 1;
    if (what == "fish") return WriteIfChanged(argv[2], qel::FishCompletion()) ? 0 : 1;
    if (what == "cli-md") {
      const std::string text = qel::WithOptionList(ReadFile(argv[2]));
      if (text.empty()) {
        std::cerr << "qelgrep-docs: " << argv[2] << " lacks the option list's marker lines\n";
        return 1;
      }
      return WriteIfChanged(argv[2], text) ? 0 : 1;
    }
  }
  std::cerr << "usage: qelgrep-docs man VERSION OUT | bash OUT | zsh OUT | fish OUT | cli-md FILE\n";
  return 2;
}
