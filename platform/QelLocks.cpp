#include "platform/QelLocks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/QelExceptions.h"
#include "platform/QelUnicode.h"

namespace qel {

struct TQelMutex::Shared {
  std::uint32_t RefCount;  // guarded by flock on the block's descriptor
  Core Lock;
};

namespace {

// Thread ids are cached per thread; a forked child gets a new id for the
// thread that called fork, so the cache is dropped there.
std::atomic<unsigned> gForkGeneration{0};
void ChildAfterFork() { ++gForkGeneration; }
const int gAtFork = ::pthread_atfork(nullptr, nullptr, &ChildAfterFork);

int CurrentTid() {
  thread_local unsigned generation = ~0u;
  thread_local int tid = 0;
  const unsigned now = gForkGeneration.load(std::memory_order_relaxed);
  if (generation != now) {
    tid = int(::syscall(SYS_gettid));
    generation = now;
  }
  return tid;
}

int InitMutex(TQelMutex::Core* core, bool shared) {
  core->Owner.store(0);
  core->Depth = 0;
  pthread_mutex_t* m = &core->Mutex;
  pthread_mutexattr_t a;
  pthread_mutexattr_init(&a);
  pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
  if (shared) pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
  const int err = pthread_mutex_init(m, &a);
  pthread_mutexattr_destroy(&a);
  return err;
}

// Shared-memory object names hold no "/" after the first character.
std::string ShmName(const String& name) {
  std::string s = "/qel-mutex-" + ToUtf8(name);
  for (std::size_t i = 1; i < s.size(); ++i)
    if (s[i] == '/') s[i] = '_';
  return s;
}

}  // namespace

TQelMutex::TQelMutex(unsigned ASecAttr, const String& AName, bool AInitialOwner) {
  if (AName.empty()) {
    const int err = InitMutex(&FLocal, false);
    if (err) RaiseLastOSError(err);
    FHandle = &FLocal;
  } else {
    OpenNamed(ShmName(AName), ASecAttr ? ASecAttr : 0600);
    FHandle = &FShared->Lock;
  }
  if (AInitialOwner) GraspIt();
}

void TQelMutex::OpenNamed(const std::string& name, unsigned mode) {
  for (;;) {
    const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, mode_t(mode));
    if (fd < 0) RaiseLastOSError(errno);
    if (::flock(fd, LOCK_EX) != 0) {
      const int err = errno;
      ::close(fd);
      RaiseLastOSError(err);
    }
    // The last user may have unlinked the block between our open and lock:
    // then the name is free or names a newer block, and we start over.
    struct stat mine, named;
    if (::fstat(fd, &mine) != 0 || ::stat(("/dev/shm" + name).c_str(), &named) != 0 || mine.st_ino != named.st_ino) {
      ::close(fd);
      continue;
    }
    const bool fresh = mine.st_size == 0;
    int err = fresh && ::ftruncate(fd, sizeof(Shared)) != 0 ? errno : 0;
    void* p = err ? MAP_FAILED : ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (!err && p == MAP_FAILED) err = errno;
    if (!err) {
      FShared = static_cast<Shared*>(p);
      if (fresh) {
        err = InitMutex(&FShared->Lock, true);
        FShared->RefCount = 0;
      }
      if (!err) ++FShared->RefCount;
    }
    if (err) {
      if (FShared) ::munmap(FShared, sizeof(Shared));
      FShared = nullptr;
      if (fresh) ::shm_unlink(name.c_str());
      ::close(fd);
      RaiseLastOSError(err);
    }
    ::flock(fd, LOCK_UN);
    FShmFd = fd;
    FShmName = name;
    return;
  }
}

void TQelMutex::CloseNamed() {
  ::flock(FShmFd, LOCK_EX);
  if (--FShared->RefCount == 0) ::shm_unlink(FShmName.c_str());
  ::flock(FShmFd, LOCK_UN);
  ::munmap(FShared, sizeof(Shared));
  ::close(FShmFd);
  FShared = nullptr;
  FShmFd = -1;
}

bool TQelMutex::OwnedByCaller() const { return FHandle->Owner.load() == CurrentTid(); }

TQelMutex::~TQelMutex() {
  // Give up any ownership the destroying thread still holds.
  try {
    while (OwnedByCaller()) ReleaseIt();
  } catch (const EOSError&) {}
  if (FShared) {
    CloseNamed();
  } else if (FHandle->Owner.load() == 0) {
    pthread_mutex_destroy(&FLocal.Mutex);
  }
  // A local mutex still owned by another thread is left undestroyed: tearing
  // it down under its owner would be undefined.
}

TQelWaitStatus TQelMutex::WaitFor(std::int32_t AWaitTime) {
  pthread_mutex_t* m = &FHandle->Mutex;
  int err;
  if (AWaitTime < 0) {
    err = pthread_mutex_lock(m);
  } else if (AWaitTime == 0) {
    err = pthread_mutex_trylock(m);
  } else {
    struct timespec until;
    ::clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += AWaitTime / 1000;
    until.tv_nsec += long(AWaitTime % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
      until.tv_sec += 1;
      until.tv_nsec -= 1000000000L;
    }
    err = pthread_mutex_clocklock(m, CLOCK_MONOTONIC, &until);
  }
  switch (err) {
    case 0:
      FHandle->Owner.store(CurrentTid());
      ++FHandle->Depth;
      return wsSignaled;
    case EOWNERDEAD:
      pthread_mutex_consistent(m);
      FHandle->Owner.store(CurrentTid());
      FHandle->Depth = 1;
      return wsAbandoned;
    case EBUSY:
    case ETIMEDOUT: return wsTimeout;
    default: FLastOSError = err; return wsFailed;
  }
}

void TQelMutex::GraspIt() {
  if (WaitFor(-1) == wsFailed) RaiseLastOSError(FLastOSError);
}

void TQelMutex::ReleaseIt() {
  // Checked here rather than left to the unlock, so that a release by a
  // thread that does not own the mutex never touches it.
  if (!OwnedByCaller()) {
    FLastOSError = EPERM;
    RaiseLastOSError(EPERM);
  }
  const int owner = FHandle->Owner.load();
  if (--FHandle->Depth == 0) FHandle->Owner.store(0);
  const int err = pthread_mutex_unlock(&FHandle->Mutex);
  if (err) {
    ++FHandle->Depth;
    FHandle->Owner.store(owner);
    FLastOSError = err;
    RaiseLastOSError(err);
  }
}

}  // namespace qel
