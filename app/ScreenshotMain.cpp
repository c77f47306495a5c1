// qelsearch-shot DIR OUT.png: opens the main window on the current display,
// runs one search of DIR for C++ sources that hold a sample expression,
// answers the end message itself, waits for the hit counts, selects the
// first row, waits for its preview and saves what the display shows of the
// window.
// qelsearch-shot --builder simple|extended OUT.png: the builder window in
// that interface with a sample expression, its tree built.
// tools/screenshot.sh runs it under Xvfb for the pictures in the
// documentation.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTableView>
#include <QTimer>
#include <cstdio>

#include "refine/QelRefineUnit.h"
#include "ui/QelBuilderDialog.h"
#include "ui/QelMessageBox.h"
#include "ui/QelPreviewPane.h"
#include "ui/QelRVEForm.h"
#include "ui/QelRVETree.h"
#include "ui/QelResultModel.h"
#include "ui/QelSearchFileGrepForm.h"

namespace {

int SaveWindow(QWidget& Window, const QString& Out) {
  const QPixmap shot = Window.screen()->grabWindow(Window.winId());
  return shot.save(Out) ? 0 : 1;
}

// The builder with a sample expression; in the extended interface a word is
// added and grouped with the root, the two staying selected.
int BuilderShot(bool Simple, const QString& Out) {
  qel::TQelRefine refine;
  qel::TQelFsDialogOptions options = qel::kDefaultDialogOptions;
  if (!Simple) options = options - qel::TQelFsDialogOptions::FromBits(1u << qel::vboSimpleInterface);
  refine.SetDlgBuilderOptions(options);
  refine.SetTemplate(u"(invoice OR receipt) AND NOT draft*");
  qel::TQelRVEForm form;
  qel::FillBuilderFromComponent(&form, &refine);
  form.show();
  int status = 1;
  QTimer::singleShot(400, &form, [&] {
    if (!Simple) {
      qel::TQelVETree* tree = form.Tree();
      tree->clearSelection();
      tree->setCurrentItem(nullptr);
      form.findChild<QLineEdit*>(QStringLiteral("WordEdit"))->setText(QStringLiteral("2023"));
      form.AddButtonClick();
      tree->setCurrentItem(tree->Root(0), 0, QItemSelectionModel::Select);
      tree->setCurrentItem(tree->Root(1), 0, QItemSelectionModel::Select);
      form.GroupBtnClick();
      tree->expandAll();
      form.findChild<QRadioButton*>(QStringLiteral("ORRadio"))->setChecked(true);
      form.findChild<QLineEdit*>(QStringLiteral("WordEdit"))->setText(QStringLiteral("tax"));
    }
    QTimer::singleShot(300, &form, [&] {
      status = SaveWindow(form, Out);
      QApplication::quit();
    });
  });
  QApplication::exec();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc == 4 && QByteArray(argv[1]) == "--builder") {
    const QByteArray kind(argv[2]);
    if (kind == "simple" || kind == "extended") return BuilderShot(kind == "simple", QString::fromLocal8Bit(argv[3]));
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DIR OUT.png | --builder simple|extended OUT.png\n", argv[0]);
    return 2;
  }
  const QString dir = QString::fromLocal8Bit(argv[1]);
  const QString out = QString::fromLocal8Bit(argv[2]);
  qel::SetQelMessageFunction([](QWidget*, const QString&, qel::TMsgDlgType, unsigned) { return qel::mrOk; });

  qel::TfrmTQelFileGrep window;
  window.resize(1000, 720);
  window.findChild<QLineEdit*>(QStringLiteral("EditFileMasks"))->setText(QStringLiteral("*.cpp;*.h"));
  window.findChild<QLineEdit*>(QStringLiteral("EditContent"))->setText(QStringLiteral("Cancel* AND Paused"));
  window.findChild<QLineEdit*>(QStringLiteral("EditStartDir"))->setText(dir);
  window.show();

  int status = 1;
  QTimer::singleShot(500, &window, [&] {
    window.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [&, poll] {
      const QString totals = window.findChild<QLabel*>(QStringLiteral("StatusText"))->text();
      if (window.Searching() || totals.isEmpty() || totals.contains(QStringLiteral("counting"))) return;
      poll->stop();
      if (window.Results()->rowCount() == 0) {
        std::fprintf(stderr, "nothing found to preview\n");
        QApplication::quit();
        return;
      }
      QObject::connect(window.Preview(), &qel::TQelPreviewPane::Loaded, &window, [&] {
        // Give the preview a moment to paint.
        QTimer::singleShot(300, &window, [&] {
          status = SaveWindow(window, out);
          QApplication::quit();
        });
      });
      auto* list = window.findChild<QTableView*>(QStringLiteral("fl"));
      list->setFocus();
      list->selectRow(0);
    });
    poll->start(50);
  });
  QApplication::exec();
  return status;
}
