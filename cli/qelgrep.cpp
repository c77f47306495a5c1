// qelgrep: the command-line front end. Parses the command line, then hands
// over to the search runner or to an expression tool; standard output is one
// buffer flushed at the end.
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/QelCliDocs.h"
#include "cli/QelCliOptions.h"
#include "cli/QelExpressionTools.h"
#include "cli/QelIndexCommands.h"
#include "cli/QelInterruptWatcher.h"
#include "cli/QelOutputBuffer.h"
#include "cli/QelSearchRun.h"
#include "cli/QelStatusLine.h"
#include "platform/QelVersion.h"
#include "services/QelApplication.h"

using namespace qel;

int main(int argc, char** argv) {
  TQelApplication services;
  services.Title = u"qelgrep";
  // A closed output pipe is a failed write the runner notices, not a kill.
  ::signal(SIGPIPE, SIG_IGN);
  const TCliParseResult parsed = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  const TCliOptions& o = parsed.Options;
  TOutputBuffer out(STDOUT_FILENO);
  const bool outIsTerminal = ::isatty(STDOUT_FILENO) == 1;
  out.SetFlushPerRecord(outIsTerminal);
  const bool progress =
      o.Progress == TProgressMode::On || (o.Progress == TProgressMode::Auto && ::isatty(STDERR_FILENO) == 1);
  TStatusLine err(STDERR_FILENO,
                  progress && (o.Mode == TCliMode::Search || o.Mode == TCliMode::Files || o.Mode == TCliMode::Index));

  if (!parsed.Error.empty()) {
    err.Message(parsed.Error);
    err.Message("try 'qelgrep --help' for more information");
    return 2;
  }
  int status = 0;
  switch (o.Mode) {
    case TCliMode::Help: out.Append(UsageText()); break;
    case TCliMode::Version:
      out.Append("qelgrep ");
      out.Append(QelVersion());
      out.Append('\n');
      break;
    case TCliMode::Check: status = RunCheck(o, out); break;
    case TCliMode::Explain: status = RunExplain(o, out, err); break;
    case TCliMode::Text: status = RunText(o, out, err); break;
    case TCliMode::Index:
      TInterruptWatcher::Start();
      status = RunIndex(o, out, err, outIsTerminal);
      break;
    case TCliMode::IndexStatus: status = RunIndexStatus(o, out, err, outIsTerminal); break;
    case TCliMode::Serve: status = RunServe(o, err); break;
    case TCliMode::ServeStop: status = RunServeStop(o, err); break;
    case TCliMode::Search:
    case TCliMode::Files:
      TInterruptWatcher::Start();
      status = RunSearch(o, out, err, outIsTerminal);
      break;
  }
  return FinishOutput(out, err, status);
}
