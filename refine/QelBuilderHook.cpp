#include "refine/QelBuilderHook.h"

#include <mutex>

namespace qel {

namespace {

std::mutex gLock;
TQelBuilderDialog gDialog;

TQelBuilderDialog Registered() {
  std::lock_guard<std::mutex> g(gLock);
  return gDialog;
}

}  // namespace

void RegisterBuilderDialog(TQelBuilderDialog Dialog) {
  std::lock_guard<std::mutex> g(gLock);
  gDialog = std::move(Dialog);
}

bool BuilderDialogRegistered() { return bool(Registered()); }

bool RunBuilderDialog(TQelRefine& Refine, TComponent* Owner, int X, int Y) {
  // Called outside the lock: the dialog is modal and may itself compile.
  const TQelBuilderDialog dialog = Registered();
  return dialog ? dialog(Refine, Owner, X, Y) : false;
}

}  // namespace qel
