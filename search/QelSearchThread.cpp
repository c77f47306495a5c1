/*
 * Runs the owner's walk on its own thread and frees itself when it ends.
 */
#include "search/QelSearchThread.h"

#include "search/QelSearchFileGrep.h"

namespace qel {

TQelSSearchThread::TQelSSearchThread(TQelSearchFileGrep* aOwner, bool CreateSuspended) : FOwner(aOwner) {
  SetFreeOnTerminate(true);
  if (!CreateSuspended) Start();
}

void TQelSSearchThread::Execute() { FOwner->RunWorker(); }

void TQelSSearchThread::SyncAddFound(const String& s) {
  // Held in a member so the string outlives the wait for the main thread.
  FToBeAdded = s;
  Synchronize([this] { FOwner->FileNames()->Add(FToBeAdded); });
}

}  // namespace qel
