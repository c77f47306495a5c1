// How the owner of a walk steers it: pause, cancel, and giving the processor
// or the message loop its turn. TQelWalker asks before every entry and at
// every directory; the content test asks between the chunks of a file, on
// the walking thread or on a content thread. The defaults never pause and
// never cancel.
#pragma once

namespace qel {

class TQelWalkControl {
 public:
  virtual ~TQelWalkControl() = default;

  // Asked before every entry, after a directory's files and between start
  // directories; true ends the walk at that point.
  virtual bool Cancelled() { return false; }
  // Returns once the walk may go on.
  virtual void WaitWhilePaused() {}
  // Before each directory's DirectoryEntered: yield the processor, or
  // process the window's pending messages.
  virtual void EnteringDirectory() {}
  // Between the chunks of one file: may wait while paused; true stops the
  // reading.
  virtual bool StopInFile() {
    WaitWhilePaused();
    return Cancelled();
  }
  // True while the walk is paused. Asked, with Cancelled, by content
  // threads between chunks and before each file (they wait by asking
  // again, never by blocking on the walking thread's means), so both must
  // be safe to call from any thread.
  virtual bool PausedNow() { return false; }
};

}  // namespace qel
