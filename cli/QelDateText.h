// Dates in qelgrep's --long and --json outputs: the file's local time as
// "YYYY-MM-DDTHH:MM:SS.mmm", without a zone (the walk gives local values).
#pragma once

#include <string>

#include "platform/QelTypes.h"

namespace qel {

void AppendDateTimeText(std::string& Out, TDateTime Value);

}  // namespace qel
