// qelsearch-bench DIR MASKS [EXPRESSION]: one search in the main window as a
// user starts it (the Start button), timed from the click to the end message,
// while a 5 ms timer on the UI thread records the longest gap between its
// ticks (how long the UI could not answer). Prints
// "rows=N seconds=T longest_stall_ms=S". bench/window.sh runs it offscreen.
// QEL_BENCH_CLICK=UpdateIndex clicks "Update index" instead of Start: the
// index update of DIR, timed to its end message, with the same stall clock.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "search/QelSearchFileGrep.h"
#include "ui/QelMessageBox.h"
#include "ui/QelResultModel.h"
#include "ui/QelSearchFileGrepForm.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s DIR MASKS [EXPRESSION]\n", argv[0]);
    return 2;
  }
  qel::TfrmTQelFileGrep window;
  window.findChild<QLineEdit*>(QStringLiteral("EditStartDir"))->setText(QString::fromLocal8Bit(argv[1]));
  window.findChild<QLineEdit*>(QStringLiteral("EditFileMasks"))->setText(QString::fromLocal8Bit(argv[2]));
  window.findChild<QLineEdit*>(QStringLiteral("EditContent"))
      ->setText(argc == 4 ? QString::fromLocal8Bit(argv[3]) : QString());
  // QEL_BENCH_PRIORITY=normal: the walk at normal priority instead of the
  // designed lowest, to tell the scheduler's share from the window's cost.
  if (qgetenv("QEL_BENCH_PRIORITY") == "normal") window.SearchComponent()->SetThreadPriority(qel::tpNormal);
  window.show();

  QElapsedTimer clock, tick;
  qint64 longest = 0;
  double seconds = -1;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { longest = std::max(longest, tick.restart()); });
  qel::SetQelMessageFunction([&](QWidget*, const QString&, qel::TMsgDlgType, unsigned) {
    seconds = double(clock.nsecsElapsed()) / 1e9;
    QTimer::singleShot(0, &app, &QApplication::quit);
    return qel::mrOk;
  });
  QTimer::singleShot(300, &window, [&] {
    tick.start();
    ticker.start(5);
    clock.start();
    const QByteArray button = qgetenv("QEL_BENCH_CLICK");
    window.findChild<QPushButton*>(button.isEmpty() ? QStringLiteral("Button1") : QString::fromLatin1(button))->click();
  });
  QApplication::exec();
  std::printf("rows=%d seconds=%.3f longest_stall_ms=%lld\n", window.Results()->rowCount(), seconds,
              static_cast<long long>(longest));
  return seconds < 0 ? 1 : 0;
}
