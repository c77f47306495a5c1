// qelgrep --index and --index-status: building and updating the index of
// content trigrams (index/), and reporting what it holds; --serve and
// --serve-stop: running the index service and ending it. A search uses the
// index through QelSearchRun; these are the commands that manage it.
#pragma once

#include "cli/QelCliOptions.h"
#include "cli/QelOutputBuffer.h"
#include "cli/QelStatusLine.h"

namespace qel {

// Builds or updates the index of every directory of Options.Dirs. A database
// proven damaged is reported and built anew; one that cannot be used for
// another reason (busy, read-only) is reported and left alone. 0 when all
// were indexed, 2 on an error, 130 when interrupted (what was committed
// stays). Paths on a terminal are shown with control characters escaped.
int RunIndex(const TCliOptions& Options, TOutputBuffer& Out, TStatusLine& Err, bool OutIsTerminal);
// One line for the database, one per indexed tree. 0, or 2 when there is no
// index or it is damaged.
int RunIndexStatus(const TCliOptions& Options, TOutputBuffer& Out, TStatusLine& Err, bool OutIsTerminal);
// --serve: the index service in the foreground, until it is asked to end
// (--serve-stop, SIGTERM, SIGINT). 0 when it ends (or one runs already), 2
// when it cannot run.
int RunServe(const TCliOptions& Options, TStatusLine& Err);
// --serve-stop: 0 when a service was asked to end, 1 when none runs.
int RunServeStop(const TCliOptions& Options, TStatusLine& Err);

}  // namespace qel
