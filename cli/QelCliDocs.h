// The texts made from qelgrep's option table (cli/QelCliOptionTable.h):
// --help, the man page, the bash, zsh and fish completions and the option
// list of docs/cli.md. Each is a pure function of the table, so the build
// writes the files a package installs, and a test holds docs/cli.md to the
// table.
#pragma once

#include <string>
#include <string_view>

namespace qel {

std::string UsageText();
std::string ManPage(std::string_view Version);
std::string BashCompletion();
std::string ZshCompletion();
std::string FishCompletion();
std::string OptionListMarkdown();

// docs/cli.md holds the option list between these two lines.
inline constexpr std::string_view kOptionListBegin = "<!-- options: made from cli/QelCliOptionTable.cpp -->";
inline constexpr std::string_view kOptionListEnd = "<!-- end of options -->";

// Text with the part between the two marker lines replaced by the list;
// empty when a marker is missing.
std::string WithOptionList(std::string_view Text);

}  // namespace qel
