// The streams inside a found file, for what shows a file's text (qelgrep -n,
// --count-matches, --json --details, the window's preview): when the file
// is a container the content sources read, each of its streams is read into
// Stream (at most Limit bytes of it; below 0: all) and handed to Each with
// its name inside the file and its places, until Each answers true. A
// stream's text is held while Each runs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "source/QelSourceOptions.h"
#include "source/QelSourceStream.h"
#include "text/QelFileLines.h"

namespace qel {

using TQelInsideEach = std::function<bool(const std::string& Name, const std::vector<TQelSourcePlace>& Places)>;

// False when File (open) is not a container for Sources. Cancel (may be
// null) is asked between chunks. Raises EAbort and EReadError; a problem
// inside leaves its streams out and is given in Problem.
bool ReadInside(TQelFileLines& File, const TQelSourceOptions& Sources, TQelFileLines& Stream,
                const std::function<bool()>* Cancel, std::int64_t Limit, const TQelInsideEach& Each,
                int* Problem = nullptr);

}  // namespace qel
