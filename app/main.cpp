// Program start: the component services' application object (instance
// detection, log, exception handling, settings), then Qt's application
// object, the main search window and the message loop. The windows keep
// their settings in an in-memory INI image in the configuration directory
// (~/.config/qel/qelsearch.INI), read here and written when they close.
// Closing the last window tells running walks that the application is
// terminating, so a search in progress stops at once.
#include "services/QelApplication.h"
#include "services/QelIniCtrl.h"
#include "ui/QelFormSettings.h"
#include "ui/QelQtApplication.h"
#include "ui/QelQtHooks.h"
#include "ui/QelSearchFileGrepForm.h"

int main(int argc, char** argv) {
  qel::TQelApplication services;
  services.Title = u"qelsearch";
  services.Options.Include(qel::aoLogException);
  qel::TQelQtApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("qelsearch"));
  QObject::connect(&app, &QGuiApplication::lastWindowClosed, [] { qel::SetApplicationClosing(true); });

  qel::TQelIniCtrl* settings = services.IniCtrl();
  settings->SetTarget(qel::itMemIniFile);
  if (!settings->MemIniLoadError().empty())
    qel::ReportSettingsProblem(
        settings->MemIniLoadError() +
        u" (the defaults are used; the file is kept as a backup beside it before settings are saved)");
  qel::SetWindowSettings(settings);

  int status;
  {
    qel::TfrmTQelFileGrep window;
    window.show();
    services.SetAppWindow(std::uint32_t(window.winId()));
    status = QApplication::exec();
  }
  qel::SetWindowSettings(nullptr);
  return status;
}
