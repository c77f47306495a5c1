// The worker of a threaded search: runs one walk of its component and
// releases itself at the end. The component records it before it starts and
// clears the record under its lock at the end of the walk.
#pragma once

#include "platform/QelThread.h"
#include "platform/QelTypes.h"

namespace qel {

class TQelSearchFileGrep;

class TQelSSearchThread : public TThread {
 public:
  QEL_CLASS_NAME(TQelSSearchThread)
  TQelSSearchThread(TQelSearchFileGrep* aOwner, bool CreateSuspended);
  ~TQelSSearchThread() override { FOwner = nullptr; }

  // Adds s to the owner's FileNames on the main thread, waiting for it.
  void SyncAddFound(const String& s);

 protected:
  void Execute() override;

 private:
  TQelSearchFileGrep* FOwner;
  String FToBeAdded;
};

}  // namespace qel
