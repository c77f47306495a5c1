// The expression tools of qelgrep (--check, --explain, --text), run on an
// expression component set up from the command line, and the report of an
// expression that does not compile, shared with the search.
#pragma once

#include <cstdint>
#include <string>

#include "cli/QelCliOptions.h"
#include "cli/QelOutputBuffer.h"
#include "cli/QelStatusLine.h"

namespace qel {

class TQelRefine;

// Characters of a wildcard word's match kept per detail position (--details,
// --text): a longer match is cut there and ends with U+2026, so the details
// of a file stay small however long its words.
inline constexpr std::int64_t kDetailWordLimit = 4096;

// Copies the matching options (-s, -w, --word-breaks, --near) and the detail
// bound into Refine.
void ApplyExpressionOptions(TQelRefine& Refine, const TCliOptions& Options);

// "Invalid search expression: " and the compiler's messages of the last
// compile of Refine, one line.
std::string InvalidExpressionText(const TQelRefine& Refine);

// Each answers the exit status.
int RunCheck(const TCliOptions& Options, TOutputBuffer& Out);
int RunExplain(const TCliOptions& Options, TOutputBuffer& Out, TStatusLine& Err);
int RunText(const TCliOptions& Options, TOutputBuffer& Out, TStatusLine& Err);

}  // namespace qel
