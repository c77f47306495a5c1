#include "platform/QelAppHooks.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/QelExceptions.h"
#include "platform/QelObject.h"
#include "platform/QelPlatformTimer.h"
#include "platform/QelUnicode.h"

namespace qel {

namespace {

// Read on every walk step, so a lock-free pointer to an immutable set. A
// replaced set is kept alive (a reader may still hold it); hooks are
// installed once per front end, so this is a handful of objects at most,
// held in a list that is never destroyed (a detached worker may still read
// them while the process exits) but stays reachable.
const TApplicationHooks kNoHooks;
std::atomic<const TApplicationHooks*> gHooks{&kNoHooks};
std::mutex gInstalledLock;
auto* const gInstalled = new std::vector<std::unique_ptr<const TApplicationHooks>>;

const TApplicationHooks& Current() { return *gHooks.load(std::memory_order_acquire); }

}  // namespace

void InstallApplicationHooks(TApplicationHooks Hooks) {
  std::lock_guard<std::mutex> lock(gInstalledLock);
  gInstalled->push_back(std::make_unique<const TApplicationHooks>(std::move(Hooks)));
  gHooks.store(gInstalled->back().get(), std::memory_order_release);
}

void ResetApplicationHooks() { gHooks.store(&kNoHooks, std::memory_order_release); }

void ProcessMessages() {
  const auto& h = Current();
  if (h.ProcessMessages) {
    h.ProcessMessages();
  } else if (ActiveDefaultTimers() != 0 && IsMainThread()) {
    // No event loop: the default platform timers are the only messages.
    DispatchDefaultTimers();
  }
}

bool ApplicationTerminated() {
  const auto& h = Current();
  return h.Terminated ? h.Terminated() : false;
}

bool IsMainThread() {
  const auto& h = Current();
  if (h.IsMainThread) return h.IsMainThread();
  return ::syscall(SYS_gettid) == ::getpid();
}

int MessageDlg(const String& Text, TMsgDlgType Type, unsigned Buttons) {
  const auto& h = Current();
  return h.MessageDlg ? h.MessageDlg(Text, Type, Buttons) : mrNone;
}

void RunOnMainThread(const std::function<void()>& Call) {
  const auto& h = Current();
  if (h.RunOnMainThread && !IsMainThread()) {
    h.RunOnMainThread(Call);
  } else {
    Call();
  }
}

namespace {
std::mutex gExceptionHandlerLock;
TExceptionHandler gExceptionHandler;
}  // namespace

void SetApplicationExceptionHandler(TExceptionHandler Handler) {
  std::lock_guard<std::mutex> g(gExceptionHandlerLock);
  gExceptionHandler = std::move(Handler);
}

void HandleApplicationException(TObject* Sender, const std::exception& E) {
  TExceptionHandler handler;
  {
    std::lock_guard<std::mutex> g(gExceptionHandlerLock);
    handler = gExceptionHandler;
  }
  if (handler) {
    handler(Sender, E);
    return;
  }
  const auto* own = dynamic_cast<const Exception*>(&E);
  MessageDlg(own ? own->Message() : FromUtf8(E.what()), mtError, mbOK);
}

namespace {
std::mutex gThreadExceptionLock;  // held during a call
TExceptionHandler gThreadExceptionHandler;
}  // namespace

void SetThreadExceptionHandler(TExceptionHandler Handler) {
  std::lock_guard<std::mutex> g(gThreadExceptionLock);
  gThreadExceptionHandler = std::move(Handler);
}

void HandleThreadException(TObject* Sender, const std::exception& E) {
  std::lock_guard<std::mutex> g(gThreadExceptionLock);
  if (gThreadExceptionHandler) {
    gThreadExceptionHandler(Sender, E);
    return;
  }
  const auto* own = dynamic_cast<const Exception*>(&E);
  const std::string text = (Sender ? ToUtf8(Sender->ClassName()) + ": " : std::string()) +
                           (own ? ToUtf8(own->Message()) : std::string(E.what())) + "\n";
  if (::write(STDERR_FILENO, text.data(), text.size()) < 0) {
    // Nowhere left to report it.
  }
}

std::uint32_t GetTickCount() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::uint32_t(std::uint64_t(ts.tv_sec) * 1000u + std::uint64_t(ts.tv_nsec) / 1000000u);
}

}  // namespace qel
