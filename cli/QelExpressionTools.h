// The expression tools of qelgrep (--check, --explain, --text), run on the
// expression compiled once from the command line (TQelQuery), and the
// report of an expression that does not compile, shared with the search.
#pragma once

#include <cstdint>
#include <string>

#include "cli/QelCliOptions.h"
#include "cli/QelOutputBuffer.h"
#include "cli/QelStatusLine.h"

namespace qel {

class TQelQuery;
struct TQelContentOptions;

// Characters of a wildcard word's match kept per detail position (--details,
// --text): a longer match is cut there and ends with U+2026, so the details
// of a file stay small however long its words.
inline constexpr std::int64_t kDetailWordLimit = 4096;

// The matching options (-s, -w, --word-breaks, --near) and the detail
// bound: what the command line's expression is compiled and searched under.
TQelContentOptions QueryOptions(const TCliOptions& Options);

// "Invalid search expression: " and the compiler's messages, one line.
std::string InvalidExpressionText(const TQelQuery& Query);

// Each answers the exit status.
int RunCheck(const TCliOptions& Options, TOutputBuffer& Out);
int RunExplain(const TCliOptions& Options, TOutputBuffer& Out, TStatusLine& Err);
int RunText(const TCliOptions& Options, TOutputBuffer& Out, TStatusLine& Err);

}  // namespace qel
