// Ctrl-C for qelgrep without code in a signal handler: SIGINT is blocked in
// every thread (the mask is inherited by threads created later, the search's
// worker included) and one watcher thread takes it with sigwait, then runs
// the registered action (the runner's Cancel) as ordinary code. A second
// Ctrl-C ends the process at once with status 130, for a search that does
// not come to its next cancel check soon enough.
//
// When SIGINT was ignored on entry (a background job), it stays ignored.
#pragma once

#include <functional>

namespace qel {

class TInterruptWatcher {
 public:
  // Blocks SIGINT and starts the watcher; call before any other thread
  // starts.
  static void Start();
  // The action of the first Ctrl-C; an empty one clears it. The action may
  // run on the watcher thread at any moment until it is cleared, and
  // clearing waits for a running one to end.
  static void SetAction(std::function<void()> Action);
  // Whether Ctrl-C has been pressed.
  static bool Interrupted();
};

}  // namespace qel
