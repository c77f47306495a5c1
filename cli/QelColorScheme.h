// The colours of qelgrep's line output: paths, line numbers and hits each in
// their own, as SGR escape sequences (magenta, green, bold red, the usual
// choice of line-printing tools), or no sequences at all. Colour is on with
// --color always, off with never; auto turns it on only when standard
// output is a terminal and NO_COLOR is not set (to anything non-empty).
#pragma once

#include <string_view>

#include "cli/QelCliOptions.h"

namespace qel {

struct TColorScheme {
  std::string_view Path, LineNumber, Hit, Reset;  // all empty when colour is off

  static TColorScheme Make(bool On);
  bool On() const { return !Reset.empty(); }
};

// NoColor: the value of NO_COLOR, nullptr when it is not set.
bool UseColor(TColorMode Mode, bool Terminal, const char* NoColor);

}  // namespace qel
