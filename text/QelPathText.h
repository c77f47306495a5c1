// Path text rules shared by the directory walk and its callers.
#pragma once

#include "platform/QelTypes.h"

namespace qel {

// s with exactly one backslash added unless it already ends with one; a
// blank s (empty or only spaces) always gets one, so "" becomes "\".
String AddTrailingBackslash(StringView s);

}  // namespace qel
