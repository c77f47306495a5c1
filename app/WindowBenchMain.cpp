// qelsearch-bench DIR MASKS [EXPRESSION]: one search in the main window as a
// user starts it (the Start button), timed from the click to the end message,
// while a 5 ms timer on the UI thread records the longest gap between its
// ticks (how long the UI could not answer). Prints
// "rows=N seconds=T longest_stall_ms=S". bench/window.sh runs it offscreen.
// QEL_BENCH_CLICK=UpdateIndex clicks "Update index" instead of Start: the
// index update of DIR, timed to its end message, with the same stall clock.
// QEL_BENCH_PREVIEW=N then selects the found rows in turn, one every 50 ms,
// N times, as a user clicking through them, and prints the longest stall
// from the first click to the last row's preview shown:
// "previews=N preview_seconds=T preview_stall_ms=S".
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <cstdio>

#include "search/QelSearchFileGrep.h"
#include "ui/QelMessageBox.h"
#include "ui/QelPreviewPane.h"
#include "ui/QelResultOrder.h"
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
  const int previews = qEnvironmentVariableIntValue("QEL_BENCH_PREVIEW");
  qint64 searchLongest = 0;
  int clicks = 0;
  qint64 previewLongest = 0;
  double previewSeconds = -1;
  QTimer clicker;
  QObject::connect(&clicker, &QTimer::timeout, [&] {
    auto* list = window.findChild<QTableView*>(QStringLiteral("fl"));
    list->setCurrentIndex(window.Shown()->index(clicks % window.Shown()->rowCount(), 0));
    if (++clicks == previews) clicker.stop();
  });
  QObject::connect(window.Preview(), &qel::TQelPreviewPane::Loaded, [&] {
    if (clicks < previews || clicker.isActive() || previewSeconds >= 0) return;
    previewSeconds = double(clock.nsecsElapsed()) / 1e9;
    // The stall clock's next tick counts the time spent showing it.
    QTimer::singleShot(20, &app, [&] {
      previewLongest = longest;
      QApplication::quit();
    });
  });
  qel::SetQelMessageFunction([&](QWidget*, const QString&, qel::TMsgDlgType, unsigned) {
    if (seconds >= 0) return qel::mrOk;
    seconds = double(clock.nsecsElapsed()) / 1e9;
    searchLongest = longest;
    if (previews > 0 && window.Shown()->rowCount() > 0) {
      // The rows' clicks, timed apart from the search.
      QTimer::singleShot(200, &window, [&] {
        window.Preview()->ShowFile(QString(), {});
        longest = 0;
        tick.restart();
        clock.restart();
        clicker.start(50);
      });
    } else {
      QTimer::singleShot(0, &app, &QApplication::quit);
    }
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
              static_cast<long long>(seconds >= 0 ? searchLongest : longest));
  if (previews > 0)
    std::printf("previews=%d preview_seconds=%.3f preview_stall_ms=%lld\n", clicks, previewSeconds,
                static_cast<long long>(previewLongest));
  return seconds < 0 ? 1 : 0;
}
