// qelsearch-shot DIR OUT.png: opens the main window on the current display,
// runs one search of DIR for C++ sources, answers the end message itself and
// saves what the display shows of the window. tools/screenshot.sh runs it
// under Xvfb for the picture in the documentation.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <cstdio>

#include "ui/QelMessageBox.h"
#include "ui/QelSearchFileGrepForm.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DIR OUT.png\n", argv[0]);
    return 2;
  }
  const QString dir = QString::fromLocal8Bit(argv[1]);
  const QString out = QString::fromLocal8Bit(argv[2]);
  qel::SetQelMessageFunction([](QWidget*, const QString&, qel::TMsgDlgType, unsigned) { return qel::mrOk; });

  qel::TfrmTQelFileGrep window;
  window.resize(900, 560);
  window.findChild<QLineEdit*>(QStringLiteral("EditFileMasks"))->setText(QStringLiteral("*.cpp;*.h"));
  window.findChild<QLineEdit*>(QStringLiteral("EditStartDir"))->setText(dir);
  window.show();

  int status = 1;
  QTimer::singleShot(500, &window, [&] {
    window.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [&, poll] {
      if (window.Searching()) return;
      poll->stop();
      // Give the last rows a moment to paint.
      QTimer::singleShot(300, &window, [&] {
        const QPixmap shot = window.screen()->grabWindow(window.winId());
        status = shot.save(out) ? 0 : 1;
        QApplication::quit();
      });
    });
    poll->start(50);
  });
  QApplication::exec();
  return status;
}
