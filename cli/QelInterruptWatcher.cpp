#include "cli/QelInterruptWatcher.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace qel {

namespace {

// Never destroyed: the watcher may still wake while the process exits.
struct TState {
  std::mutex Lock;  // guards Action and its runs
  std::function<void()> Action;
  std::atomic<int> Interrupts{0};
};
TState& S = *new TState;

void Watch(sigset_t set) {
  for (;;) {
    int sig = 0;
    if (::sigwait(&set, &sig) != 0) continue;
    if (S.Interrupts.fetch_add(1) > 0) ::_exit(130);
    std::lock_guard<std::mutex> g(S.Lock);
    if (S.Action) S.Action();
  }
}

}  // namespace

void TInterruptWatcher::Start() {
  struct sigaction old {};
  if (::sigaction(SIGINT, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread(Watch, set).detach();
}

void TInterruptWatcher::SetAction(std::function<void()> Action) {
  std::lock_guard<std::mutex> g(S.Lock);
  S.Action = std::move(Action);
  // A Ctrl-C that came before there was anything to cancel still counts.
  if (S.Action && S.Interrupts.load() > 0) S.Action();
}

bool TInterruptWatcher::Interrupted() { return S.Interrupts.load() > 0; }

}  // namespace qel
