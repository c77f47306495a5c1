// Character services: the word-separator test that defines word boundaries
// and the upper-casing behind case-insensitive matching. Both are constant-
// time table reads; they run once per character of every searched text.
#pragma once

#include "platform/QelTypes.h"

namespace qel {

// True for the code units of general category Zs or Mc.
bool IsWordSeparator(Char c);
// The upper-case form used for comparisons without regard to case.
Char UpperChar(Char c);
// UpperChar of every code unit; the length never changes.
String UpperText(StringView s);

}  // namespace qel
