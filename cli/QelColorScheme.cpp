/*
 * Builds the colour sequences for line output, or empty ones when colour is off, and decides
 * whether to colour.
 */
#include "cli/QelColorScheme.h"

namespace qel {

TColorScheme TColorScheme::Make(bool On) {
  if (!On) return {};
  return {"\x1b[35m", "\x1b[32m", "\x1b[1;31m", "\x1b[0m"};
}

bool UseColor(TColorMode Mode, bool Terminal, const char* NoColor) {
  switch (Mode) {
    case TColorMode::Always: return true;
    case TColorMode::Never: return false;
    case TColorMode::Auto: break;
  }
  // Auto colours only on a terminal, and an empty NO_COLOR counts as unset.
  return Terminal && (NoColor == nullptr || *NoColor == '\0');
}

}  // namespace qel
