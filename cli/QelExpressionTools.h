// The expression tools of qelgrep (--check, --explain, --text), run on an
// expression component set up from the command line, and the report of an
// expression that does not compile, shared with the search.
#pragma once

#include <string>

#include "cli/QelCliOptions.h"
#include "cli/QelOutputBuffer.h"
#include "cli/QelStatusLine.h"

namespace qel {

class TQelRefine;

// Copies the matching options (-s, -w, --near) into Refine.
void ApplyExpressionOptions(TQelRefine& Refine, const TCliOptions& Options);

// "Invalid search expression: " and the compiler's messages of the last
// compile of Refine, one line.
std::string InvalidExpressionText(const TQelRefine& Refine);

// Each answers the exit status.
int RunCheck(const TCliOptions& Options, TOutputBuffer& Out);
int RunExplain(const TCliOptions& Options, TOutputBuffer& Out, TStatusLine& Err);
int RunText(const TCliOptions& Options, TOutputBuffer& Out, TStatusLine& Err);

}  // namespace qel
