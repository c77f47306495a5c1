// The streams inside a found file, for the outputs that show a file's text
// (-n, --count-matches, --json --details): when the file is a container the
// content sources read (-z, --documents), each of its streams is read whole
// into Stream and handed to Each with its name inside the file and its
// places, until Each answers true. A stream's text is held while Each runs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/QelFileLines.h"
#include "source/QelSourceOptions.h"
#include "source/QelSourceStream.h"

namespace qel {

using TInsideEach = std::function<bool(const std::string& Name, const std::vector<TQelSourcePlace>& Places)>;

// False when File (open) is not a container for Sources. Raises EAbort on
// Ctrl-C and EReadError; problems inside leave their streams out.
bool ReadInside(TFileLines& File, const TQelSourceOptions& Sources, TFileLines& Stream, const TInsideEach& Each);

}  // namespace qel
