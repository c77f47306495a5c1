// A file search from the command line: the options are copied into a
// TQelSearchFileGrep, its events go to the printer and the status line, and
// the answer is the exit status. Events arrive on the worker thread (or on
// the caller's with --sync); they alone print, so output needs no lock. The
// calling thread waits for OnEnd; Ctrl-C reaches the search through Cancel.
#pragma once

#include "cli/QelCliOptions.h"
#include "cli/QelOutputBuffer.h"
#include "cli/QelStatusLine.h"

namespace qel {

// Exit status: 0 something found, 1 nothing, 2 an error (invalid
// expression, a start directory that cannot be searched, a failed write),
// 130 interrupted.
int RunSearch(const TCliOptions& Options, TOutputBuffer& Out, TStatusLine& Err, bool OutIsTerminal);

}  // namespace qel
