// Path text rules shared by the directory walk and its callers.
#pragma once

#include "platform/QelTypes.h"

namespace qel {

// The directory separator of this platform.
inline constexpr Char PathDelim = u'/';

// s with exactly one separator ("/" here; the name keeps the original
// platform's) added unless it already ends with one; a blank s (empty or
// only spaces) always gets one, so "" becomes "/".
String AddTrailingBackslash(StringView s);

}  // namespace qel
