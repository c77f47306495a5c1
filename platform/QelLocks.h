// Lock objects shared by the file search and its worker: an in-process
// recursive critical section and a mutex that is recursive for its owner,
// released only by its owner, reports a dead owner as "abandoned", and can
// be shared between processes under a name.
//
// POSIX mapping: TQelCriticalSection is a recursive lock; TQelMutex is a
// robust, recursive, error-checking pthread mutex, process-shared in named
// shared memory when it has a name. WaitFor with a time limit is a timed lock
// on the monotonic clock.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/QelObject.h"

namespace qel {

enum TQelWaitStatus { wsAbandoned, wsSignaled, wsTimeout, wsFailed };

class IQelSyncroObject {
 public:
  virtual ~IQelSyncroObject() = default;
  virtual void GraspIt() = 0;
  virtual void ReleaseIt() = 0;
};

class TQelCriticalSection : public TObject, public IQelSyncroObject {
 public:
  QEL_CLASS_NAME(TQelCriticalSection)
  void Enter() { FCriticalSection.lock(); }
  void Leave() { FCriticalSection.unlock(); }
  // Enters only when the lock is free or already held by the caller.
  bool TryEnter() { return FCriticalSection.try_lock(); }
  void GraspIt() override { Enter(); }
  void ReleaseIt() override { Leave(); }
  // For std::lock_guard.
  void lock() { Enter(); }
  void unlock() { Leave(); }

 private:
  std::recursive_mutex FCriticalSection;
};

// Base of the objects that wait on a platform handle.
class TQelHandledObject : public TObject {
 public:
  QEL_CLASS_NAME(TQelHandledObject)
  // AWaitTime in milliseconds; -1 waits without limit.
  virtual TQelWaitStatus WaitFor(std::int32_t AWaitTime) = 0;
  int LastOSError() const { return FLastOSError; }

 protected:
  int FLastOSError = 0;
};

class TQelMutex : public TQelHandledObject, public IQelSyncroObject {
 public:
  QEL_CLASS_NAME(TQelMutex)
  // ASecAttr stands for the platform's security attributes: the access mode
  // of a named mutex's shared memory (0 means owner read/write, 0600).
  TQelMutex(unsigned ASecAttr, const String& AName, bool AInitialOwner);
  TQelMutex(bool AInitialOwner, const String& AName) : TQelMutex(0, AName, AInitialOwner) {}
  explicit TQelMutex(bool AInitialOwner) : TQelMutex(0, String(), AInitialOwner) {}
  ~TQelMutex() override;
  TQelMutex(const TQelMutex&) = delete;
  TQelMutex& operator=(const TQelMutex&) = delete;

  // The mutex with its owner (a system-wide thread id) and the owner's
  // recursion depth; in shared memory for a named mutex.
  struct Core {
    pthread_mutex_t Mutex;
    std::atomic<int> Owner;
    std::uint32_t Depth;
  };

  TQelWaitStatus WaitFor(std::int32_t AWaitTime) override;
  // Raise EOSError with the platform error on failure.
  void GraspIt() override;
  void ReleaseIt() override;

 private:
  struct Shared;
  void OpenNamed(const std::string& name, unsigned mode);
  void CloseNamed();
  bool OwnedByCaller() const;

  Core* FHandle = nullptr;
  Shared* FShared = nullptr;  // named: the mapped block
  std::string FShmName;
  int FShmFd = -1;
  Core FLocal;
};

}  // namespace qel
