// TQelQtApplication: Qt's application object for the windows. An exception
// that escapes an event handler (Qt cannot carry one through its event
// loop) goes to the application's exception handler instead, that is the
// component services' HandleException: logged with aoLogException, then
// shown.
#pragma once

#include <QApplication>

namespace qel {

class TQelQtApplication : public QApplication {
 public:
  TQelQtApplication(int& Argc, char** Argv) : QApplication(Argc, Argv) {}
  bool notify(QObject* Receiver, QEvent* Event) override;
};

}  // namespace qel
