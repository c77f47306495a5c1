// What a front end shows of a long line: windows around its hits, so every
// hit of a 100 MB line can be seen without the line being held or shown.
// qelgrep's --max-columns and the window's preview cut lines this way.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "text/QelFileLines.h"
#include "text/QelHitLines.h"

namespace qel {

// Byte offsets in the file, [first, second).
using TQelByteSpan = std::pair<std::int64_t, std::int64_t>;

// The first byte of the UTF-8 character that holds Offset (not before
// Floor); a stray continuation byte stands for itself after three.
std::int64_t CharStart(TQelFileLines& File, std::int64_t Offset, std::int64_t Floor);

// The hit pieces of Line as runs in line order: overlapping hits ("aa" in
// "aaa", a word inside a phrase) make one run.
void HitRuns(const TQelShownLine& Line, std::vector<TQelByteSpan>& Runs);

// The parts of the line [Start, End) to show, in order. A line of at most
// Limit bytes is shown whole. A longer one shows Width bytes around each run,
// the run in the middle (a run longer than Width shows its start); windows
// that meet are joined while the joined window stays within MaxJoined bytes,
// the next one then starts where it ends. A longer line without runs shows
// its first Limit bytes. Every cut falls on the start of a character, so a window never
// shows part of one. A gap before, between or after the windows is a cut
// the front end marks.
void LineWindows(TQelFileLines& File, std::int64_t Start, std::int64_t End, const std::vector<TQelByteSpan>& Runs,
                 std::int64_t Limit, std::int64_t Width, std::vector<TQelByteSpan>& Windows,
                 std::int64_t MaxJoined = INT64_MAX);

}  // namespace qel
