// The index service: one process per user that owns the index, watches
// every indexed tree (TQelTreeMirror) and serves searches of them without
// a walk. One thread answers requests and applies events; the files whose
// content changed are read and indexed on every core with one writer
// (TQelIndexPipeline), in the background.
//
// Before it answers a search it reads every event queued and settles the
// directories they touched, so a change made before the search started is
// in its answer. A search it cannot vouch for (a tree it does not watch or
// has stopped vouching for: lost events until the rescan ends, the watch
// limit, a file system or a link it cannot follow) is refused with the
// reason, and the front end walks.
//
// Requests are read with a time bound and parsed with bounds
// (QelServiceProtocol.h); a malformed one gets an error, and only this
// user's processes are answered (SO_PEERCRED).
#pragma once

#include <functional>
#include <string>

namespace qel {

struct TQelServiceSettings {
  std::string DbPath;      // the index
  std::string SocketPath;  // where to listen
  // Reader threads for indexing (0: one per processor).
  unsigned Readers = 0;
  // Watches the service takes at most (0: as the system allows).
  std::size_t MaxWatches = 0;
  // Messages for the log (standard error under systemd); null: none.
  std::function<void(const std::string&)> Log;
};

// Runs the service until it is asked to stop (a Stop request, SIGTERM,
// SIGINT, SIGHUP). 0 then; 1 when it cannot start (Error says why), 3 when
// a service of this user runs already.
int RunIndexService(const TQelServiceSettings& Settings, std::string& Error);

}  // namespace qel
