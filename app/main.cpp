// Program start: the application object, the main search window and the
// message loop. Closing the last window tells running walks that the
// application is terminating, so a search in progress stops at once.
#include <QApplication>

#include "ui/QelQtHooks.h"
#include "ui/QelSearchFileGrepForm.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("qelsearch"));
  QObject::connect(&app, &QGuiApplication::lastWindowClosed, [] { qel::SetApplicationClosing(true); });
  qel::TfrmTQelFileGrep window;
  window.show();
  return QApplication::exec();
}
