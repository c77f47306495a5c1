// How the file-search component reads its ";"-separated settings into the
// lists a walk takes. Parts are trimmed of every character up to the blank
// (code 32 or less) at both ends; empty parts are dropped. A walker takes
// the lists as they are, so a caller with names that hold ";" or blanks
// hands over a list of its own instead.
#pragma once

#include <vector>

#include "platform/QelTypes.h"

namespace qel {

// Name masks: a part equal to an earlier one without regard to case is
// dropped, except the last part, which is taken as it stands.
std::vector<String> SplitMaskText(const String& Text);

// Start directories, in order and not de-duplicated. Text without any ";"
// is one directory, taken untrimmed.
std::vector<String> SplitDirText(const String& Text);

}  // namespace qel
