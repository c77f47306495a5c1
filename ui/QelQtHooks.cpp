/*
 * Fills the platform's application hooks with Qt implementations and registers the Qt timer
 * factory; the atomic closing flag is shared by the setter and the Terminated hook.
 */
#include "ui/QelQtHooks.h"

#include <QApplication>
#include <QThread>
#include <atomic>

#include "platform/QelAppHooks.h"
#include "platform/QelPlatformTimer.h"
#include "ui/QelMessageBox.h"
#include "ui/QelQtText.h"
#include "ui/QelQtTimer.h"

namespace qel {

namespace {

std::atomic<bool> gClosing{false};

bool OnQtMainThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

void RunOnQtMainThread(const std::function<void()>& Call) {
  if (OnQtMainThread()) {
    Call();
    return;
  }
  // From another thread the call is queued to the application object and this thread blocks until
  // it has run, so Call may capture locals by reference.
  QMetaObject::invokeMethod(QCoreApplication::instance(), Call, Qt::BlockingQueuedConnection);
}

}  // namespace

void SetApplicationClosing(bool Closing) { gClosing.store(Closing); }

void InstallQtApplicationHooks() {
  // The static's initializer runs once, even under concurrent first calls, so later calls do
  // nothing.
  static const bool installed = [] {
    TApplicationHooks hooks;
    hooks.ProcessMessages = [] { QCoreApplication::processEvents(); };
    hooks.Terminated = [] { return gClosing.load(std::memory_order_relaxed); };
    hooks.IsMainThread = OnQtMainThread;
    hooks.MessageDlg = [](const String& Text, TMsgDlgType Type, unsigned Buttons) {
      int result = mrNone;
      RunOnQtMainThread([&] { result = QelMessageBox(QApplication::activeWindow(), QStr(Text), Type, Buttons); });
      return result;
    };
    hooks.RunOnMainThread = RunOnQtMainThread;
    InstallApplicationHooks(std::move(hooks));
    InstallPlatformTimerFactory(CreateQtPlatformTimer);
    return true;
  }();
  (void)installed;
}

}  // namespace qel
