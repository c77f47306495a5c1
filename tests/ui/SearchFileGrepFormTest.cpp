// The main search window, driven through its controls on a small fixture
// tree, with the message function replaced so every end message is counted
// and answered at once.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QTableView>
#include <QCheckBox>
#include <QDateEdit>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QHeaderView>
#include <QTextBrowser>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QFileDialog>
#include <sys/stat.h>
#include <algorithm>
#include <memory>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/QelDateUtils.h"
#include "platform/QelExceptions.h"
#include "platform/QelVersion.h"
#include "search/QelSearchFileGrep.h"
#include "ui/QelDesktopOpen.h"
#include "ui/QelMessageBox.h"
#include "ui/QelResultExport.h"
#include "ui/QelQtDateTime.h"
#include "ui/QelIndexUpdate.h"
#include "ui/QelResultModel.h"
#include "ui/QelResultOrder.h"
#include "ui/QelSearchFileGrepForm.h"

using namespace qel;

class SearchFileGrepFormTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir FTree;   // a.txt, b.txt, sub/c.txt, sub/d.log
  QTemporaryDir FEmpty;  // nothing: searches here end at once
  QStringList FMessages;
  std::unique_ptr<TfrmTQelFileGrep> FForm;

  template <class T>
  T* Child(const char* Name) {
    T* c = FForm->findChild<T*>(QString::fromLatin1(Name));
    if (!c) qFatal("no control %s", Name);
    return c;
  }
  QLineEdit* Edit(const char* Name) { return Child<QLineEdit>(Name); }
  QCheckBox* Check(const char* Name) { return Child<QCheckBox>(Name); }
  QPushButton* Button(const char* Name) { return Child<QPushButton>(Name); }
  QString Text(const char* Name) { return Child<QLabel>(Name)->text(); }

  static void WriteFile(const QString& Path, int Size) {
    QFile f(Path);
    if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(Path));
    f.write(QByteArray(Size, 'x'));
  }

  // Starts with the current controls and waits for the end of the search.
  void StartAndWait() {
    Button("Button1")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!FForm->Searching(), 20000);
  }

  void Search(const QString& Dir, const QString& Masks, bool Threaded) {
    Edit("EditStartDir")->setText(Dir);
    Edit("EditFileMasks")->setText(Masks);
    Check("Threaded")->setChecked(Threaded);
    StartAndWait();
  }

  QStringList Names() {
    QStringList names;
    for (int i = 0; i < FForm->Results()->rowCount(); ++i) names << FForm->Results()->Row(i).Name;
    names.sort();
    return names;
  }

  void VerifyIdle() {
    QVERIFY(!FForm->Searching());
    QVERIFY(Button("Button1")->isEnabled());
    QVERIFY(!Button("Button2")->isEnabled());
    QVERIFY(Button("BuildButton")->isEnabled());
    QCOMPARE(Text("dirlabel"), QString());
  }

 private slots:
  void initTestCase() {
    QVERIFY(FTree.isValid() && FEmpty.isValid());
    QVERIFY(QDir(FTree.path()).mkdir(QStringLiteral("sub")));
    WriteFile(FTree.filePath(QStringLiteral("a.txt")), 10);
    WriteFile(FTree.filePath(QStringLiteral("b.txt")), 20);
    WriteFile(FTree.filePath(QStringLiteral("sub/c.txt")), 30);
    WriteFile(FTree.filePath(QStringLiteral("sub/d.log")), 5);
  }

  void init() {
    FMessages.clear();
    SetQelMessageFunction([this](QWidget*, const QString& Text, TMsgDlgType, unsigned) {
      FMessages << Text;
      return mrOk;
    });
    FForm = std::make_unique<TfrmTQelFileGrep>();
  }

  void cleanup() {
    FForm.reset();
    SetQelMessageFunction(nullptr);
  }

  void initialState() {
    QCOMPARE(FForm->objectName(), QStringLiteral("frmTQelFileGrep"));
    QCOMPARE(FForm->windowTitle(), QStringLiteral("TQelSearchFileGrep Demo"));
    QCOMPARE(Child<QTabWidget>("PageControl1")->currentIndex(), 0);
    QCOMPARE(Text("QelSimpleLabel1"), QStringLiteral("Found: 0"));
    QCOMPARE(Edit("EditFileMasks")->text(), QStringLiteral("*.pas"));
    QCOMPARE(Edit("EditStartDir")->text(), QDir::toNativeSeparators(QDir::homePath()));
    QCOMPARE(Edit("MinSize")->text(), QStringLiteral("0"));
    QCOMPARE(Edit("MaxSize")->text(), QStringLiteral("0"));
    QCOMPARE(Edit("EditContent")->text(), QString());
    for (const char* on : {"RecurseSubDirs", "Threaded", "LimitAttr"}) QVERIFY2(Check(on)->isChecked(), on);
    for (const char* off : {"cbCreated", "cbAccessed", "cbModified", "ww", "cs"})
      QVERIFY2(!Check(off)->isChecked(), off);
    auto* attrs = Child<QListWidget>("AttrBox");
    QCOMPARE(attrs->count(), 4);
    const char* items[] = {"ReadOnly", "Hidden", "System", "Archive"};
    for (int i = 0; i < 4; ++i) {
      QCOMPARE(attrs->item(i)->text(), QString::fromLatin1(items[i]));
      QCOMPARE(attrs->item(i)->checkState(), Qt::Unchecked);
    }
    VerifyIdle();

    const QStringList headers = {"Name", "Directory", "Size", "Created", "Last Accessed", "Last Modified", "Hits"};
    for (int c = 0; c < headers.size(); ++c)
      QCOMPARE(FForm->Results()->headerData(c, Qt::Horizontal).toString(), headers[c]);

    TQelSearchFileGrep* lf = FForm->SearchComponent();
    QVERIFY(lf->ResultValues() == (TQelFsResults{srsDir, srsFilename, srsAttr, srsSize, srsCreateDate,
                                                 srsLastAccessDate, srsLastModifiedDate}));
    QVERIFY(!lf->InternalFoundList());
    QCOMPARE(lf->ThreadPriority(), tpLowest);
    QVERIFY(lf->FileMasks() == u"*.*");
  }

  // Every date label and picker starts disabled; a group's check box enables
  // exactly its own group's controls, and never the frame or the check box.
  void dateGroups_data() {
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("letter");
    QTest::newRow("created") << "cbCreated"
                             << "gbCreated"
                             << "C";
    QTest::newRow("accessed") << "cbAccessed"
                              << "gbAccessed"
                              << "A";
    QTest::newRow("modified") << "cbModified"
                              << "gbModified"
                              << "M";
  }
  void dateGroups() {
    QFETCH(QString, check);
    QFETCH(QString, box);
    QFETCH(QString, letter);
    auto* cb = FForm->findChild<QCheckBox*>(check);
    auto* gb = FForm->findChild<QGroupBox*>(box);
    QVERIFY(cb && gb);
    QVERIFY(cb->parent() != gb);
    const auto groupWidgets = [&](QGroupBox* g) {
      QList<QWidget*> ws;
      for (QObject* o : g->children())
        if (auto* w = qobject_cast<QWidget*>(o)) ws << w;
      return ws;
    };
    const QList<QWidget*> own = groupWidgets(gb);
    QCOMPARE(own.size(), 6);  // two labels, two date and two time pickers
    for (const QString& picker : {"Min" + letter, "Min" + letter + "T", "Max" + letter, "Max" + letter + "T"})
      QVERIFY2(own.contains(FForm->findChild<QWidget*>(picker)), qPrintable(picker));
    for (QWidget* w : own) QVERIFY(!w->isEnabled());

    cb->setChecked(true);
    for (QWidget* w : own) QVERIFY(w->isEnabled());
    QVERIFY(gb->isEnabled() && cb->isEnabled());
    for (QGroupBox* other : FForm->findChildren<QGroupBox*>(QRegularExpression("^gb")))
      if (other != gb)
        for (QWidget* w : groupWidgets(other)) QVERIFY(!w->isEnabled());

    cb->setChecked(false);
    for (QWidget* w : own) QVERIFY(!w->isEnabled());
    QVERIFY(gb->isEnabled() && cb->isEnabled());
  }

  // Start fills the list, the count follows, and the search ends with
  // exactly one "Finished!"; with the window's {fmAnyfile} a directory whose
  // name matches a mask is a row too.
  void search_data() {
    QTest::addColumn<bool>("threaded");
    QTest::addColumn<QString>("masks");
    QTest::addColumn<QStringList>("names");
    const QStringList txt = {"a.txt", "b.txt", "c.txt"};
    QTest::newRow("threaded") << true << "*.txt" << txt;
    QTest::newRow("without thread") << false << "*.txt" << txt;
    QTest::newRow("directory matches, threaded") << true << "sub*;*.log" << QStringList{"d.log", "sub"};
    QTest::newRow("directory matches, without thread") << false << "sub*;*.log" << QStringList{"d.log", "sub"};
  }
  void search() {
    QFETCH(bool, threaded);
    QFETCH(QString, masks);
    QFETCH(QStringList, names);
    Search(FTree.path(), masks, threaded);
    QCOMPARE(FMessages, QStringList{"Finished!"});
    QCOMPARE(Names(), names);
    QCOMPARE(Text("QelSimpleLabel1"), QStringLiteral("Found: %1").arg(names.size()));
    VerifyIdle();

    // Each row shows the record's fields; the dates as local date and time.
    const TQelResultModel* m = FForm->Results();
    const QString format = ShortDateFormat() + u' ' + LongTimeFormat();
    for (int i = 0; i < m->rowCount(); ++i) {
      const QString dir = m->data(m->index(i, TQelResultModel::colDirectory)).toString();
      const QString name = m->data(m->index(i, TQelResultModel::colName)).toString();
      QVERIFY2(dir == FTree.path() + "/" || dir == FTree.path() + "/sub/", qPrintable(dir));
      const QFileInfo info(dir + name);
      QVERIFY2(info.exists(), qPrintable(dir + name));
      QCOMPARE(m->data(m->index(i, TQelResultModel::colSize)).toString(),
               QString::number(info.isDir() ? 0 : info.size()));
      QCOMPARE(m->data(m->index(i, TQelResultModel::colLastModified)).toString(),
               QLocale::system().toString(info.lastModified(), format));
    }

    // A second Start clears what the first one found.
    Search(FEmpty.path(), masks, threaded);
    QCOMPARE(FMessages, (QStringList{"Finished!", "Finished!"}));
    QCOMPARE(FForm->Results()->rowCount(), 0);
    QCOMPARE(Text("QelSimpleLabel1"), QStringLiteral("Found: 0"));
  }

  // Stop during a search ends it with exactly one "Cancelled". The walk is
  // held at its first pause check so that Stop surely comes first.
  void stop_data() {
    QTest::addColumn<bool>("threaded");
    QTest::newRow("threaded") << true;
    QTest::newRow("without thread") << false;
  }
  void stop() {
    QFETCH(bool, threaded);
    TQelSearchFileGrep* lf = FForm->SearchComponent();
    Edit("EditStartDir")->setText(FTree.path());
    Edit("EditFileMasks")->setText(QStringLiteral("*"));
    Check("Threaded")->setChecked(threaded);
    lf->SetPaused(true);
    bool searchingSeen = false;
    QTimer::singleShot(0, this, [&] {
      // Inside Execute for a search without a thread.
      searchingSeen =
          !Button("Button1")->isEnabled() && Button("Button2")->isEnabled() && !Button("BuildButton")->isEnabled();
      Button("Button2")->click();
      lf->SetPaused(false);
    });
    Button("Button1")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!FForm->Searching(), 20000);
    QVERIFY(searchingSeen);
    QCOMPARE(FMessages, QStringList{"Cancelled"});
    QCOMPARE(FForm->Results()->rowCount(), 0);
    VerifyIdle();

    // The cancel request does not outlive its search.
    Search(FTree.path(), QStringLiteral("*.txt"), threaded);
    QCOMPARE(FMessages, (QStringList{"Cancelled", "Finished!"}));
    QCOMPARE(FForm->Results()->rowCount(), 3);
  }

  void attributeSet_data() {
    QTest::addColumn<bool>("limit");
    QTest::addColumn<QList<int>>("items");
    QTest::addColumn<uint>("expected");
    QTest::newRow("limit ignores the list") << true << QList<int>{0, 1, 2, 3} << TQelFsFileAttributes{fmAnyfile}.Bits();
    QTest::newRow("nothing checked") << false << QList<int>{} << TQelFsFileAttributes{}.Bits();
    QTest::newRow("read-only and archive")
        << false << QList<int>{0, 3} << TQelFsFileAttributes{fmReadOnly, fmArchive}.Bits();
    QTest::newRow("hidden and system") << false << QList<int>{1, 2} << TQelFsFileAttributes{fmHidden, fmSystem}.Bits();
    QTest::newRow("all four") << false << QList<int>{0, 1, 2, 3}
                              << TQelFsFileAttributes{fmReadOnly, fmHidden, fmSystem, fmArchive}.Bits();
  }
  void attributeSet() {
    QFETCH(bool, limit);
    QFETCH(QList<int>, items);
    QFETCH(uint, expected);
    Check("LimitAttr")->setChecked(limit);
    for (int i : items) Child<QListWidget>("AttrBox")->item(i)->setCheckState(Qt::Checked);
    Search(FEmpty.path(), QStringLiteral("*"), false);
    QCOMPARE(FForm->SearchComponent()->Attributes().Bits(), expected);
  }

  void checkDateSet_data() {
    QTest::addColumn<bool>("created");
    QTest::addColumn<bool>("accessed");
    QTest::addColumn<bool>("modified");
    QTest::addColumn<uint>("expected");
    QTest::newRow("none") << false << false << false << TQelFsCheckDates{}.Bits();
    QTest::newRow("created") << true << false << false << TQelFsCheckDates{scdCreateAfter, scdCreateBefore}.Bits();
    QTest::newRow("accessed") << false << true << false << TQelFsCheckDates{scdAccessedAfter, scdAccessedBefore}.Bits();
    QTest::newRow("modified") << false << false << true << TQelFsCheckDates{scdModifiedAfter, scdModifiedBefore}.Bits();
    QTest::newRow("created and modified")
        << true << false << true
        << TQelFsCheckDates{scdCreateAfter, scdCreateBefore, scdModifiedAfter, scdModifiedBefore}.Bits();
  }
  void checkDateSet() {
    QFETCH(bool, created);
    QFETCH(bool, accessed);
    QFETCH(bool, modified);
    QFETCH(uint, expected);
    // All three on first, so that unchecking is seen to remove flags.
    for (const char* cb : {"cbCreated", "cbAccessed", "cbModified"}) Check(cb)->setChecked(true);
    Search(FEmpty.path(), QStringLiteral("*"), false);
    Check("cbCreated")->setChecked(created);
    Check("cbAccessed")->setChecked(accessed);
    Check("cbModified")->setChecked(modified);
    Search(FEmpty.path(), QStringLiteral("*"), false);
    QCOMPARE(FForm->SearchComponent()->CheckDates().Bits(), expected);
  }

  // Each bound is its date picker's day plus its time picker's time of day,
  // written whether or not its group is checked.
  void dateBounds() {
    TQelSearchFileGrep* lf = FForm->SearchComponent();
    Search(FEmpty.path(), QStringLiteral("*"), false);
    const TDateTime stored = ComposeDateTime(EncodeDate(1998, 9, 11), EncodeTime(10, 21, 3, 0));
    for (int i = 0; i < 6; ++i) QCOMPARE(lf->DateBound(i)->DateTimeValue(), stored);

    const struct {
      const char* date;
      const char* time;
      QDate d;
      QTime t;
      TQelFsCheckDate bound;
    } pickers[] = {
        {"MinC", "MinCT", {2001, 2, 3}, {4, 5, 6}, scdCreateAfter},
        {"MaxC", "MaxCT", {2002, 3, 4}, {5, 6, 7}, scdCreateBefore},
        {"MinA", "MinAT", {2003, 4, 5}, {6, 7, 8}, scdAccessedAfter},
        {"MaxA", "MaxAT", {2004, 5, 6}, {7, 8, 9}, scdAccessedBefore},
        {"MinM", "MinMT", {2005, 6, 7}, {23, 59, 59}, scdModifiedAfter},
        // Before the epoch the time of day still counts forward from midnight.
        {"MaxM", "MaxMT", {1899, 12, 29}, {6, 0, 0}, scdModifiedBefore},
    };
    for (const auto& p : pickers) {
      Child<QDateEdit>(p.date)->setDate(p.d);
      Child<QTimeEdit>(p.time)->setTime(p.t);
    }
    Search(FEmpty.path(), QStringLiteral("*"), false);
    for (const auto& p : pickers) {
      const TDateTime expected = ComposeDateTime(EncodeDate(p.d.year(), p.d.month(), p.d.day()),
                                                 EncodeTime(p.t.hour(), p.t.minute(), p.t.second(), 0));
      QCOMPARE(lf->DateBound(p.bound)->DateTimeValue(), expected);
    }
    QCOMPARE(lf->DateBound(scdModifiedBefore)->DateTimeValue(), -1.25);
  }

  // Both size texts are converted before the search starts: 64-bit
  // integers as the platform writes them, or sizes with K, M or G as
  // qelgrep takes them; a bad one leaves the window idle, its list
  // untouched, with a message naming it and no end message.
  void sizeText_data() {
    QTest::addColumn<QString>("minText");
    QTest::addColumn<QString>("maxText");
    QTest::addColumn<QString>("error");
    QTest::addColumn<qint64>("minSize");
    QTest::addColumn<qint64>("maxSize");
    QTest::newRow("negative") << "-5"
                              << "0"
                              << "" << qint64(-5) << qint64(0);
    QTest::newRow("leading blank, 32-bit top") << " 12"
                                               << "2147483647"
                                               << "" << qint64(12) << qint64(2147483647);
    QTest::newRow("32-bit bottom, hexadecimal") << "-2147483648"
                                                << "$10"
                                                << "" << qint64(-2147483648LL) << qint64(16);
    QTest::newRow("beyond 32 bits") << "3000000000"
                                    << "9223372036854775807"
                                    << "" << qint64(3000000000LL) << qint64(9223372036854775807LL);
    QTest::newRow("units") << "10K"
                           << "2g"
                           << "" << qint64(10240) << qint64(2LL << 30);
    QTest::newRow("megabytes, 64-bit bottom") << "-9223372036854775808"
                                              << "3M"
                                              << "" << qint64(INT64_MIN) << qint64(3 << 20);
    const QString bad =
        QStringLiteral("' is not a valid size: give a number of bytes, or one with K, M or G (powers of 1024)");
    QTest::newRow("exponent") << "1e3"
                              << "0"
                              << "'1e3" + bad << qint64(0) << qint64(0);
    QTest::newRow("beyond 64 bits") << "0"
                                    << "9223372036854775808"
                                    << "'9223372036854775808" + bad << qint64(0) << qint64(0);
    QTest::newRow("unit beyond 63 bits") << "0"
                                         << "9007199254740992K"
                                         << "'9007199254740992K" + bad << qint64(0) << qint64(0);
    QTest::newRow("two units") << "10KB"
                               << "0"
                               << "'10KB" + bad << qint64(0) << qint64(0);
    QTest::newRow("empty") << ""
                           << "0"
                           << "'" + bad << qint64(0) << qint64(0);
    QTest::newRow("trailing blank") << "0"
                                    << "7 "
                                    << "'7 " + bad << qint64(0) << qint64(0);
  }
  void sizeText() {
    QFETCH(QString, minText);
    QFETCH(QString, maxText);
    QFETCH(QString, error);
    QFETCH(qint64, minSize);
    QFETCH(qint64, maxSize);
    Search(FTree.path(), QStringLiteral("*.txt"), false);
    QCOMPARE(FForm->Results()->rowCount(), 3);
    FMessages.clear();

    Edit("MinSize")->setText(minText);
    Edit("MaxSize")->setText(maxText);
    if (!error.isEmpty()) {
      Edit("EditStartDir")->setText(FEmpty.path());
      Button("Button1")->click();
      QCOMPARE(FMessages, QStringList{error});
      QCOMPARE(FForm->Results()->rowCount(), 3);
      QCOMPARE(Text("QelSimpleLabel1"), QStringLiteral("Found: 3"));
      VerifyIdle();
      return;
    }
    Search(FEmpty.path(), QStringLiteral("*"), false);
    QCOMPARE(FMessages, QStringList{"Finished!"});
    QCOMPARE(FForm->SearchComponent()->MinSize(), minSize);
    QCOMPARE(FForm->SearchComponent()->MaxSize(), maxSize);
  }

  // The rest of what Start copies: texts as typed, the check boxes.
  void startCopiesControls() {
    Edit("EditContent")->setText(QString());
    Check("RecurseSubDirs")->setChecked(false);
    Check("cs")->setChecked(true);
    Check("ww")->setChecked(true);
    const QString dirs = FEmpty.path() + QStringLiteral(" ;") + FEmpty.path();
    Edit("EditStartDir")->setText(dirs);
    Search(dirs, QStringLiteral(" *.a ;*.b"), false);
    TQelSearchFileGrep* lf = FForm->SearchComponent();
    QVERIFY(lf->FileMasks() == u" *.a ;*.b");
    QCOMPARE(QString::fromStdU16String(lf->Dirs()), dirs);
    QVERIFY(!lf->RecurseSubDirs());
    QVERIFY(!lf->ThreadedSearch());
    QVERIFY(lf->SearchOptions()->MatchCase());
    QVERIFY(lf->SearchOptions()->WholeWordsOnly());
    QVERIFY(lf->GetSearchString().empty());
  }

  // "Build..." hands the content controls to the component; a cancelled
  // builder leaves the window's controls as they were.
  void buildCancelled() {
    Check("cs")->setChecked(true);
    Edit("EditContent")->setText(QStringLiteral("alpha"));
    QTimer closer;
    connect(&closer, &QTimer::timeout, this, [] {
      if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->reject();
    });
    closer.start(20);
    Button("BuildButton")->click();
    TQelSearchFileGrep* lf = FForm->SearchComponent();
    QVERIFY(lf->SearchOptions()->MatchCase());
    QVERIFY(!lf->SearchOptions()->WholeWordsOnly());
    QVERIFY(lf->GetSearchString() == u"alpha");
    QVERIFY(Check("cs")->isChecked());
    QVERIFY(!Check("ww")->isChecked());
    QCOMPARE(Edit("EditContent")->text(), QStringLiteral("alpha"));
  }

  // An expression that does not compile never starts a search: the box,
  // the window idle with the previous rows, the compiler's message in the
  // status area, the cursor in the field. The field is marked as it is typed.
  void invalidExpressionStaysIdle() {
    Search(FTree.path(), QStringLiteral("*.txt"), true);
    QCOMPARE(FForm->Results()->rowCount(), 3);
    FMessages.clear();
    QLineEdit* content = Edit("EditContent");
    content->setText(QStringLiteral("alpha and ("));
    QVERIFY(content->property("invalid").toBool());
    QVERIFY(!content->toolTip().isEmpty());
    Button("Button1")->click();
    QCOMPARE(FMessages, QStringList{"Invalid search expression\n\n" + content->toolTip()});
    QCOMPARE(content->cursorPosition(), content->text().size());  // where something is missing
    VerifyIdle();
    QVERIFY(!FForm->SearchComponent()->Running());
    QCOMPARE(FForm->Results()->rowCount(), 3);
    QCOMPARE(Text("StatusText"), content->toolTip());
    QCOMPARE(Child<QTabWidget>("PageControl1")->currentWidget(), content->parentWidget());
    content->setText(QStringLiteral("alpha and beta"));
    QVERIFY(!content->property("invalid").toBool());
    QCOMPARE(content->toolTip(), QString());
    QCOMPARE(Text("StatusText"), QStringLiteral("3 files in %1 s").arg(Text("StatusText").section(' ', 3, 3)));
  }

  // "Build..." opens on the field's text even when it does not compile, and
  // OK hands back whatever the builder holds (the field then marked).
  void buildOpensOnFieldText() {
    Edit("EditContent")->setText(QStringLiteral("alpha and ("));
    QString shown;
    QTimer closer;
    connect(&closer, &QTimer::timeout, this, [&] {
      auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!d) return;
      auto* memo = d->findChild<QPlainTextEdit*>(QStringLiteral("SearchMemo"));
      shown = memo->toPlainText();
      memo->setPlainText(QStringLiteral("gamma or ("));
      d->accept();
    });
    closer.start(20);
    Button("BuildButton")->click();
    QCOMPARE(shown, QStringLiteral("alpha and ("));
    QCOMPARE(Edit("EditContent")->text(), QStringLiteral("gamma or ("));
    QVERIFY(Edit("EditContent")->property("invalid").toBool());
    QVERIFY(FMessages.isEmpty());
  }

  // A start folder that is not there, or none at all, is refused like an
  // expression that does not compile: a message naming it, the window idle
  // with its list, the cursor in the field.
  void startFolderRefused_data() {
    QTest::addColumn<QString>("dirs");
    QTest::addColumn<QString>("message");
    const QString missing = QStringLiteral("%1/no-such-dir").arg(FTree.path());
    QTest::newRow("missing") << missing << QStringLiteral("The folder \"%1\" does not exist.").arg(missing);
    QTest::newRow("one of two missing") << FTree.path() + ";" + missing
                                        << QStringLiteral("The folder \"%1\" does not exist.").arg(missing);
    QTest::newRow("a file") << FTree.filePath("a.txt")
                            << QStringLiteral("\"%1\" is not a folder.").arg(FTree.filePath("a.txt"));
    QTest::newRow("empty") << "" << QStringLiteral("Give a folder to search in: StartDirectory is empty.");
    QTest::newRow("separators only") << ";;" << QStringLiteral("Give a folder to search in: StartDirectory is empty.");
  }
  void startFolderRefused() {
    QFETCH(QString, dirs);
    QFETCH(QString, message);
    Search(FTree.path(), QStringLiteral("*.txt"), true);
    FMessages.clear();
    Edit("EditStartDir")->setText(dirs);
    Child<QTabWidget>("PageControl1")->setCurrentIndex(2);
    Button("Button1")->click();
    QCOMPARE(FMessages, QStringList{message});
    VerifyIdle();
    QVERIFY(!FForm->SearchComponent()->Running());
    QCOMPARE(FForm->Results()->rowCount(), 3);
    QCOMPARE(Text("StatusText"), message);
    QCOMPARE(Child<QTabWidget>("PageControl1")->currentIndex(), 0);
  }

  // What the walk could not read is counted and listed: here a FIFO, which
  // a content search never opens as a file.
  void unreadableFilesReported() {
    QTemporaryDir dir;
    QVERIFY(mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe"))).constData(), 0600) == 0);
    Edit("EditContent")->setText(QStringLiteral("x"));
    Search(dir.path(), QStringLiteral("*"), true);
    QCOMPARE(FMessages, QStringList{"Finished!"});
    QCOMPARE(FForm->Problems().size(), 1);
    QVERIFY2(FForm->Problems()[0].endsWith(QStringLiteral("pipe: not a regular file")),
             qPrintable(FForm->Problems()[0]));
    auto* label = Child<QLabel>("ProblemsLabel");
    QVERIFY(label->isVisibleTo(FForm.get()));
    QVERIFY2(label->text().contains(QStringLiteral("1 file could not be read")), qPrintable(label->text()));
    QMetaObject::invokeMethod(label, "linkActivated", Q_ARG(QString, QStringLiteral("problems")));
    auto* list = FForm->findChild<QDialog*>(QStringLiteral("ProblemsDialog"));
    QVERIFY(list);
    QCOMPARE(list->findChild<QPlainTextEdit*>()->toPlainText(), FForm->Problems()[0]);
    // The next search starts with a clean slate.
    Search(FTree.path(), QStringLiteral("*.txt"), true);
    QVERIFY(FForm->Problems().isEmpty());
    QVERIFY(!label->isVisibleTo(FForm.get()));
  }

  // Folders to leave out are not entered. Punctuation and line breaks end
  // words with the check box, which is ticked for people (the component's
  // own default stays blanks only); "coff*" then finds "coffee-break" at
  // the start of a line, and whole-word "coffee" finds "coffee,".
  void excludeDirsAndWordBreaks() {
    QVERIFY(Check("wb")->isChecked());
    QCOMPARE(TQelSearchFileGrep().SearchOptions()->WordBreaks(), wbSpaces);
    Edit("EditExcludeDirs")->setText(QStringLiteral("s?b"));
    Search(FTree.path(), QStringLiteral("*"), true);
    QCOMPARE(Names(), (QStringList{"a.txt", "b.txt", "sub"}));  // listed, not entered
    QVERIFY(FForm->SearchComponent()->ExcludeDirMasks() == u"s?b");

    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("cup.txt")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("a cup of coffee,\nplease\n");
    f.close();
    QFile g(dir.filePath(QStringLiteral("break.txt")));
    QVERIFY(g.open(QIODevice::WriteOnly));
    g.write("tea\ncoffee-break\n");
    g.close();
    Edit("EditExcludeDirs")->clear();
    const struct {
      const char* expression;
      bool wholeWords;
      QStringList withoutBreaks;
    } cases[] = {{"coffee", true, {}}, {"coff*", false, {"cup.txt"}}};
    for (const auto& c : cases) {
      Edit("EditContent")->setText(QString::fromLatin1(c.expression));
      Check("ww")->setChecked(c.wholeWords);
      Check("wb")->setChecked(true);
      Search(dir.path(), QStringLiteral("*"), true);
      QCOMPARE(Names(), (QStringList{"break.txt", "cup.txt"}));
      QCOMPARE(FForm->SearchComponent()->SearchOptions()->WordBreaks(), wbNonWordChars);
      Check("wb")->setChecked(false);
      Search(dir.path(), QStringLiteral("*"), true);
      QCOMPARE(Names(), c.withoutBreaks);
    }
  }

  // Enter in a criteria field starts, Escape stops, Ctrl+Return starts
  // from another page.
  void keyboard() {
    FForm->show();
    FForm->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FForm.get()));
    Edit("EditStartDir")->setText(FTree.path());
    Edit("EditFileMasks")->setText(QStringLiteral("*.txt"));
    QTest::keyClick(Edit("EditFileMasks"), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(FMessages, QStringList{"Finished!"}, 20000);
    QCOMPARE(FForm->Results()->rowCount(), 3);

    FMessages.clear();
    Child<QTabWidget>("PageControl1")->setCurrentIndex(1);
    QTest::keyClick(FForm.get(), Qt::Key_Return, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(FMessages, QStringList{"Finished!"}, 20000);

    // Paused, so the search is surely running when Escape comes.
    FMessages.clear();
    FForm->SearchComponent()->SetPaused(true);
    QTest::keyClick(Edit("MinSize"), Qt::Key_Return);
    QVERIFY(FForm->Searching());
    QTest::keyClick(FForm.get(), Qt::Key_Escape);
    FForm->SearchComponent()->SetPaused(false);
    QTRY_COMPARE_WITH_TIMEOUT(FMessages, QStringList{"Cancelled"}, 20000);
    VerifyIdle();
  }

  // Open, Open containing folder, the copies, drag data and Enter act on
  // the selected rows with their full paths.
  void aboutShowsTheVersion() {
    Child<QAction>("AboutAction")->trigger();
    auto* box = Child<QMessageBox>("AboutBox");
    QVERIFY(box->isVisible());
    QCOMPARE(box->text(), QStringLiteral("qelsearch ") + QString::fromUtf8(QelVersion()));
    QVERIFY(!QString::fromUtf8(QelVersion()).isEmpty());
  }

  void actOnResults() {
    Search(FTree.path(), QStringLiteral("*.txt"), true);
    auto* list = Child<QTableView>("fl");
    const QString root = QDir(FTree.path()).absolutePath();
    int c = -1;
    for (int i = 0; i < FForm->Results()->rowCount(); ++i)
      if (FForm->Results()->Row(i).Name == QStringLiteral("c.txt")) c = i;
    QVERIFY(c >= 0);
    const int a = c == 0 ? 1 : 0;
    list->selectionModel()->clearSelection();  // the first row, chosen at the end of the search
    list->selectionModel()->select(FForm->Shown()->index(c, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    list->selectionModel()->select(FForm->Shown()->index(a, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const QString pathA = ResultPath(FForm->Results()->Row(a));
    const QString pathC = root + QStringLiteral("/sub/c.txt");
    const QString first = a < c ? pathA : pathC, second = a < c ? pathC : pathA;
    QCOMPARE(QFileInfo(pathA).absolutePath(), root);

    Child<QAction>("CopyPathAction")->trigger();
    QCOMPARE(QApplication::clipboard()->text(), first + QLatin1Char('\n') + second);
    Child<QAction>("CopyNameAction")->trigger();
    QCOMPARE(QApplication::clipboard()->text(),
             QFileInfo(first).fileName() + QLatin1Char('\n') + QFileInfo(second).fileName());
    Child<QAction>("CopyAllAction")->trigger();
    QCOMPARE(QApplication::clipboard()->text().split(QLatin1Char('\n')).size(), 3);

    std::unique_ptr<QMimeData> drag(FForm->Shown()->mimeData(list->selectionModel()->selectedIndexes()));
    QCOMPARE(drag->urls(), (QList<QUrl>{QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)}));

    QList<QUrl> opened;
    SetQelOpenUrlFunction([&](const QUrl& u) {
      opened << u;
      return true;
    });
    Child<QAction>("OpenFolderAction")->trigger();
    Child<QAction>("OpenAction")->trigger();
    FForm->show();
    FForm->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FForm.get()));
    list->setFocus();
    list->selectionModel()->clearSelection();
    list->selectionModel()->select(FForm->Shown()->index(c, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::keyClick(list, Qt::Key_Return);
    SetQelOpenUrlFunction(nullptr);
    QCOMPARE(opened.size(), 5);
    QCOMPARE(QSet<QString>({opened[0].toLocalFile(), opened[1].toLocalFile()}),
             QSet<QString>({root + QLatin1Char('/'), root + QStringLiteral("/sub/")}));
    QCOMPARE(opened[2].toLocalFile(), first);
    QCOMPARE(opened[3].toLocalFile(), second);
    QCOMPARE(opened[4].toLocalFile(), pathC);
    QVERIFY(FMessages.isEmpty() || FMessages == QStringList{"Finished!"});
  }

  // Export writes CSV (quoted where a field needs it) or one path a line.
  void exportResults() {
    QTemporaryDir dir;
    const QString odd = QStringLiteral("we\"ird, name.txt");
    WriteFile(dir.filePath(odd), 7);
    WriteFile(dir.filePath(QStringLiteral("plain.txt")), 3);
    Search(dir.path(), QStringLiteral("*"), false);
    const QString root = QDir(dir.path()).absolutePath();
    const QString csvPath = FTree.filePath(QStringLiteral("out.csv"));
    QVERIFY(FForm->ExportResultsTo(csvPath, TQelExportFormat::Csv));
    QFile csv(csvPath);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(csv.readAll()).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 4);  // header, two rows, the empty rest
    QCOMPARE(lines[0], QStringLiteral("Name,Directory,Size,Created,Last Accessed,Last Modified,Hits"));
    const QString oddLine = lines[1].startsWith(QLatin1Char('"')) ? lines[1] : lines[2];
    QVERIFY2(oddLine.startsWith(QStringLiteral("\"we\"\"ird, name.txt\",") + root + QStringLiteral("/,7,")),
             qPrintable(oddLine));
    QVERIFY2(
        QRegularExpression(QStringLiteral(",\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d,$")).match(oddLine).hasMatch(),
        qPrintable(oddLine));
    QCOMPARE(lines[3], QString());
    csv.close();
    QFile::remove(csvPath);

    const QString listPath = FTree.filePath(QStringLiteral("out.txt"));
    QVERIFY(FForm->ExportResultsTo(listPath, TQelExportFormat::Paths));
    QFile paths(listPath);
    QVERIFY(paths.open(QIODevice::ReadOnly));
    QStringList got = QString::fromUtf8(paths.readAll()).split(QLatin1Char('\n'));
    QCOMPARE(got.takeLast(), QString());
    got.sort();
    QCOMPARE(got, (QStringList{root + QStringLiteral("/plain.txt"), root + QLatin1Char('/') + odd}));
    paths.close();
    QFile::remove(listPath);

    FMessages.clear();
    QVERIFY(!FForm->ExportResultsTo(FTree.filePath(QStringLiteral("no-dir/out.csv")), TQelExportFormat::Csv));
    QCOMPARE(FMessages.size(), 1);
  }

  // The Size cell keeps its digits; its tooltip reads as a person would.
  void sizeTooltip() {
    TQelResultModel model;
    model.Append({QStringLiteral("n"), QStringLiteral("/d/"), 1572864, 0, 0, 0});
    model.Flush();
    const QModelIndex size = model.index(0, TQelResultModel::colSize);
    QCOMPARE(model.data(size).toString(), QStringLiteral("1572864"));
    QVERIFY2(model.data(size, Qt::ToolTipRole).toString().startsWith(QStringLiteral("1.5 MiB")),
             qPrintable(model.data(size, Qt::ToolTipRole).toString()));
    QCOMPARE(model.data(model.index(0, TQelResultModel::colHits)).toString(), QString());
    model.SetHits(0, 12);
    QCOMPARE(model.data(model.index(0, TQelResultModel::colHits)).toString(), QStringLiteral("12"));
  }

  // Events raised on another thread reach the window in the order raised,
  // without the raising thread ever waiting for the window; rows are
  // inserted in batches and are all in before the end message shows.
  void eventsFromWorker() {
    TQelSearchFileGrep* lf = FForm->SearchComponent();
    constexpr int kRows = 20000;
    QSignalSpy inserts(FForm->Results(), &QAbstractItemModel::rowsInserted);
    int rowsAtMessage = -1;
    SetQelMessageFunction([&](QWidget*, const QString& Text, TMsgDlgType, unsigned) {
      FMessages << Text;
      rowsAtMessage = FForm->Results()->rowCount();
      return mrOk;
    });
    std::thread worker([&] {
      TQelFsFileRecord r;
      Raise(lf->OnDirChange, lf, String(u"/some/dir/"));
      for (int i = 0; i < kRows; ++i) {
        r.Clear();
        r.FileName = QString::number(i).toStdU16String();
        r.FileSize = i;
        Raise(lf->OnFound, lf, &r);
      }
      Raise(lf->OnFinished, lf);
      Raise(lf->OnEnd, lf);
    });
    worker.join();  // would never return if the worker waited for this thread
    QTRY_COMPARE_WITH_TIMEOUT(FMessages, QStringList{"Finished!"}, 20000);
    QCOMPARE(rowsAtMessage, kRows);
    QCOMPARE(FForm->Results()->rowCount(), kRows);
    for (int i = 0; i < kRows; ++i) {
      QCOMPARE(FForm->Results()->Row(i).Name, QString::number(i));
      QCOMPARE(FForm->Results()->Row(i).Size, qint64(i));
    }
    QCOMPARE(Text("QelSimpleLabel1"), QStringLiteral("Found: %1").arg(kRows));
    QCOMPARE(Text("dirlabel"), QString());  // the end empties it
    QVERIFY2(inserts.size() <= 20, qPrintable(QString::number(inserts.size())));
    QTest::qWait(50);
    QCOMPARE(FMessages, QStringList{"Finished!"});
  }

  // Rows and the directory label are taken by timers while the walk goes
  // on: the label settles on the latest directory, each row keeps its own
  // directory although rows of one directory share its text, and once the
  // search is over no late label update brings a directory back.
  void directoryLabelAndRowsWhileWalking() {
    TQelSearchFileGrep* lf = FForm->SearchComponent();
    constexpr int kDirs = 300;
    std::atomic<bool> finish{false};
    std::thread worker([&] {
      TQelFsFileRecord r;
      for (int d = 0; d < kDirs; ++d) {
        const String dir = u"/walk/" + QString::number(d).toStdU16String() + u"/";
        Raise(lf->OnDirChange, lf, dir);
        for (int i = 0; i < 3; ++i) {
          r.Clear();
          r.Directory = dir;
          r.FileName = QString::number(i).toStdU16String();
          Raise(lf->OnFound, lf, &r);
        }
      }
      while (!finish) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // Its label update is still waiting when the search ends.
      Raise(lf->OnDirChange, lf, String(u"/walk/last/"));
      Raise(lf->OnFinished, lf);
      Raise(lf->OnEnd, lf);
    });
    QTRY_COMPARE_WITH_TIMEOUT(Text("dirlabel"), QStringLiteral("/walk/%1/").arg(kDirs - 1), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(FForm->Results()->rowCount(), 3 * kDirs, 20000);
    QVERIFY(FMessages.isEmpty());
    for (int row = 0; row < 3 * kDirs; ++row)
      QCOMPARE(FForm->Results()->Row(row).Directory, QStringLiteral("/walk/%1/").arg(row / 3));
    finish = true;
    worker.join();
    QTRY_COMPARE_WITH_TIMEOUT(FMessages, QStringList{"Finished!"}, 20000);
    QCOMPARE(Text("dirlabel"), QString());
    QTest::qWait(250);
    QCOMPARE(Text("dirlabel"), QString());
  }

  // A walk ended by an exception raises no end event: the window still
  // returns to idle (a search without a thread shows the reason).
  void walkEndedByException_data() {
    QTest::addColumn<bool>("threaded");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("threaded") << true << QStringList{};
    QTest::newRow("without thread") << false << QStringList{"no way in"};
  }
  void walkEndedByException() {
    QFETCH(bool, threaded);
    QFETCH(QStringList, messages);
    FForm->SearchComponent()->OnDirChange = [](TObject*, const String&) { throw Exception(u"no way in"); };
    Search(FTree.path(), QStringLiteral("*.txt"), threaded);
    QCOMPARE(FMessages, messages);
    VerifyIdle();
  }

  // "Update index" indexes the start directories on a thread of its own:
  // the click returns at once, the button waits, a Cancel shows, and one
  // message says what was done. A search with "Use the index when there is
  // one" puts the index in front of the content test, and finds what it
  // finds without it.
  void indexOption() {
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
    QVERIFY(Check("UseIndex")->isChecked());
    Edit("EditStartDir")->setText(FTree.path());
    Edit("EditFileMasks")->setText(QStringLiteral("*.*"));
    Button("UpdateIndex")->click();
    QVERIFY(FForm->IndexUpdate()->Running());
    QVERIFY(!Button("UpdateIndex")->isEnabled());
    QVERIFY(Child<QToolButton>("CancelIndex")->isVisibleTo(FForm.get()));
    QTRY_VERIFY_WITH_TIMEOUT(!FForm->IndexUpdate()->Running(), 20000);
    QCOMPARE(FMessages.size(), 1);
    QVERIFY2(FMessages[0].startsWith(QStringLiteral("Index updated: 4 files read, 0 removed in ")),
             qPrintable(FMessages[0]));
    QVERIFY(Button("UpdateIndex")->isEnabled());
    QVERIFY(!Child<QToolButton>("CancelIndex")->isVisibleTo(FForm.get()));
    QVERIFY(QFile::exists(cache.filePath(QStringLiteral("qel/index.sqlite"))));
    FMessages.clear();
    Edit("EditContent")->setText(QStringLiteral("xxxxxxxxxxxxxxx"));
    StartAndWait();
    QVERIFY(FForm->SearchComponent()->ContentFilter() != nullptr);
    QCOMPARE(Names(), (QStringList{"b.txt", "c.txt"}));
    Check("UseIndex")->setChecked(false);
    StartAndWait();
    QVERIFY(FForm->SearchComponent()->ContentFilter() == nullptr);
    QCOMPARE(Names(), (QStringList{"b.txt", "c.txt"}));
    qunsetenv("XDG_CACHE_HOME");
  }

  // Cancel stops the index update at its next file; the window stays
  // responsive meanwhile (the UI thread never waits for it), reports the
  // progress in the status area, and closing the window ends the update.
  void indexUpdateCancelled() {
    QTemporaryDir cache, tree;
    qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
    for (int d = 0; d < 20; ++d) {
      QVERIFY(QDir(tree.path()).mkdir(QString::number(d)));
      for (int i = 0; i < 100; ++i) WriteFile(tree.filePath(QStringLiteral("%1/f%2.txt").arg(d).arg(i)), 3000 + i);
    }
    Edit("EditStartDir")->setText(tree.path());
    Button("UpdateIndex")->click();
    QVERIFY(FForm->IndexUpdate()->Running());
    Child<QToolButton>("CancelIndex")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!FForm->IndexUpdate()->Running(), 20000);
    QCOMPARE(FMessages.size(), 1);
    QVERIFY2(FMessages[0].startsWith(QStringLiteral("Index update cancelled after ")), qPrintable(FMessages[0]));
    QVERIFY(FMessages[0].endsWith(QStringLiteral("what was indexed is kept.")));

    FMessages.clear();
    QSignalSpy progress(FForm->IndexUpdate(), &TQelIndexUpdate::Progress);
    Button("UpdateIndex")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!FForm->IndexUpdate()->Running(), 60000);
    QVERIFY(!progress.isEmpty());
    QVERIFY2(FMessages.value(0).startsWith(QStringLiteral("Index updated: ")), qPrintable(FMessages.value(0)));
    QCOMPARE(Text("StatusText"), FMessages.value(0));

    Button("UpdateIndex")->click();
    FForm->close();
    FForm.reset();  // cancels and waits
    QCOMPARE(FMessages.size(), 1);
    qunsetenv("XDG_CACHE_HOME");
  }

  // Start, Stop and Pause are on a toolbar outside the pages, with keys that
  // work from every page: F5 starts, Ctrl+P holds and lets go, Escape stops
  // (a held search too), and the status says the list is partial.
  void toolbarPauseAndStop() {
    FForm->show();
    FForm->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FForm.get()));
    auto* start = Child<QAction>("StartAction");
    auto* stop = Child<QAction>("StopAction");
    auto* pause = Child<QAction>("PauseAction");
    QVERIFY(start->isEnabled() && !stop->isEnabled() && !pause->isEnabled());
    for (int page = 0; page < 3; ++page) {
      Child<QTabWidget>("PageControl1")->setCurrentIndex(page);
      QVERIFY(Child<QWidget>("SearchToolBar")->isVisible());
    }
    Edit("EditStartDir")->setText(FTree.path());
    Edit("EditFileMasks")->setText(QStringLiteral("*.txt"));
    Check("Threaded")->setChecked(true);
    QTest::keyClick(Edit("MinSize"), Qt::Key_F5);
    QTRY_COMPARE_WITH_TIMEOUT(FMessages, QStringList{"Finished!"}, 20000);
    QCOMPARE(FForm->Results()->rowCount(), 3);

    // Held from the start (the window's pause is the component's, and the
    // window shows it), so the search surely runs when the keys come:
    // Ctrl+P lets it go on, holds it again, and lets it go on to its end.
    FMessages.clear();
    TQelSearchFileGrep* lf = FForm->SearchComponent();
    lf->SetPaused(true);
    QTest::keyClick(FForm.get(), Qt::Key_F5);
    QVERIFY(FForm->Searching());
    QVERIFY(stop->isEnabled() && pause->isEnabled() && !start->isEnabled());
    QVERIFY(pause->isChecked());
    QTest::keyClick(Edit("EditContent"), Qt::Key_P, Qt::ControlModifier);
    QVERIFY(!lf->Paused());
    QCOMPARE(pause->text(), QStringLiteral("&Pause"));
    QTest::keyClick(Edit("EditContent"), Qt::Key_P, Qt::ControlModifier);
    QVERIFY(lf->Paused());
    QVERIFY(pause->isChecked());
    QCOMPARE(pause->text(), QStringLiteral("&Resume"));
    QVERIFY(Text("StatusText").startsWith(QStringLiteral("Paused")));
    QTest::keyClick(Edit("EditContent"), Qt::Key_P, Qt::ControlModifier);
    QVERIFY(!lf->Paused());
    QTRY_COMPARE_WITH_TIMEOUT(FMessages, QStringList{"Finished!"}, 20000);
    QCOMPARE(FForm->Results()->rowCount(), 3);

    // Escape stops a held search.
    FMessages.clear();
    lf->SetPaused(true);
    QTest::keyClick(FForm.get(), Qt::Key_F5);
    QVERIFY(FForm->Searching());
    QTest::keyClick(FForm.get(), Qt::Key_Escape);
    QTRY_COMPARE_WITH_TIMEOUT(FMessages, QStringList{"Cancelled"}, 20000);
    VerifyIdle();
    QVERIFY(!lf->Paused());
    QVERIFY(!pause->isChecked() && !pause->isEnabled());
    QCOMPARE(pause->text(), QStringLiteral("&Pause"));
    QVERIFY2(Text("StatusText").startsWith(QStringLiteral("Stopped, the list is partial: ")),
             qPrintable(Text("StatusText")));
    Search(FTree.path(), QStringLiteral("*.txt"), true);
    QVERIFY(!Text("StatusText").startsWith(QStringLiteral("Stopped")));
  }

  // Criteria on another page show on its tab and, after a search, in the
  // status, so a short list is explained.
  void filtersShownOnTabsAndInTheStatus() {
    auto* pages = Child<QTabWidget>("PageControl1");
    QCOMPARE(pages->tabText(1), QStringLiteral("Date && Time"));
    QCOMPARE(pages->tabText(2), QStringLiteral("Content && Size"));
    Check("cbModified")->setChecked(true);
    Check("LimitAttr")->setChecked(false);
    Edit("MaxSize")->setText(QStringLiteral("1K"));
    QCOMPARE(pages->tabText(1), QStringLiteral("Date && Time \u2022"));
    QCOMPARE(pages->tabToolTip(1), QStringLiteral("Narrows the search: modified date"));
    QCOMPARE(pages->tabText(2), QStringLiteral("Content && Size \u2022"));
    QCOMPARE(pages->tabToolTip(2), QStringLiteral("Narrows the search: size, attributes"));
    Search(FTree.path(), QStringLiteral("*.txt"), true);
    QCOMPARE(FForm->Results()->rowCount(), 0);
    QVERIFY2(Text("StatusText").endsWith(QStringLiteral("; limited by modified date, size, attributes")),
             qPrintable(Text("StatusText")));
    Check("cbModified")->setChecked(false);
    QCOMPARE(pages->tabText(1), QStringLiteral("Date && Time"));
  }

  // The compiler's complaint names the place in the user's terms, and the
  // syntax help is one key (F1) or one click away.
  void syntaxErrorPlaceAndHelp() {
    const struct {
      const char* text;
      const char* problem;
    } cases[] = {
        {"coffee AND (", "Syntax error at the end of the expression"},
        {"coffee \"machine", "Syntax error at column 8: \"\"\" cannot stand there"},
        {"a b", "Syntax error at column 3: \"b\" cannot stand there"},
        {"tea OR , milk", "Syntax error at column 8: \",\" cannot stand there"},
    };
    for (const auto& c : cases) {
      Edit("EditContent")->setText(QString::fromUtf8(c.text));
      QVERIFY2(FForm->ExpressionProblem().startsWith(QString::fromUtf8(c.problem)),
               qPrintable(FForm->ExpressionProblem()));
      QCOMPARE(Edit("EditContent")->toolTip(), FForm->ExpressionProblem());
    }
    FForm->show();
    FForm->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FForm.get()));
    QTest::keyClick(Edit("EditContent"), Qt::Key_F1);
    auto* help = FForm->findChild<QDialog*>(QStringLiteral("ExpressionHelp"));
    QVERIFY(help && help->isVisible());
    const QString text = help->findChild<QTextBrowser*>()->toPlainText();
    for (const char* topic : {"AND", "OR", "NOT", "NEAR", "phrase", "wildcards"})
      QVERIFY2(text.contains(QString::fromLatin1(topic)), topic);
    help->close();
    QTRY_VERIFY(!FForm->findChild<QDialog*>(QStringLiteral("ExpressionHelp")));
    Child<QToolButton>("SyntaxHelpButton")->click();
    QVERIFY(FForm->findChild<QDialog*>(QStringLiteral("ExpressionHelp")));
  }

  // The list sorts by any column from the View menu and the list's menu,
  // stays sorted as rows arrive in batches, and narrows to a filter text;
  // Copy all and Export take what is shown, in the order shown.
  void sortAndFilter() {
    TQelSearchFileGrep* lf = FForm->SearchComponent();
    QSignalSpy inserts(FForm->Results(), &QAbstractItemModel::rowsInserted);
    Child<QAction>("SortBy2")->trigger();  // Size
    Child<QAction>("SortDescending")->trigger();
    QCOMPARE(FForm->Shown()->SortColumn(), int(TQelResultModel::colSize));
    QCOMPARE(FForm->Shown()->SortOrder(), Qt::DescendingOrder);
    QVERIFY(Child<QTableView>("fl")->horizontalHeader()->isSortIndicatorShown());
    constexpr int kRows = 5000;
    std::atomic<bool> taken{false};
    std::thread worker([&] {
      TQelFsFileRecord r;
      for (int i = 0; i < kRows; ++i) {
        r.Clear();
        r.Directory = i % 10 ? u"/data/" : u"/data/sub/";
        r.FileName = QString::number(i).toStdU16String();
        r.FileSize = (i * 7919) % kRows;  // every size once, out of order
        Raise(lf->OnFound, lf, &r);
        // Half way, wait until the window has shown some rows.
        while (i == kRows / 2 && !taken) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      Raise(lf->OnFinished, lf);
      Raise(lf->OnEnd, lf);
    });
    QTRY_VERIFY_WITH_TIMEOUT(FForm->Shown()->rowCount() > 0, 20000);
    QVERIFY(FForm->Shown()->rowCount() <= kRows / 2 + 1);
    taken = true;
    QTRY_COMPARE_WITH_TIMEOUT(FMessages, QStringList{"Finished!"}, 20000);
    worker.join();
    QVERIFY(inserts.size() > 1);  // it came in batches
    const auto shownSizes = [&] {
      QList<qint64> sizes;
      for (const int r : FForm->ShownRows()) sizes << FForm->Results()->Row(r).Size;
      return sizes;
    };
    QList<qint64> sizes = shownSizes();
    QCOMPARE(sizes.size(), kRows);
    QCOMPARE(sizes.first(), qint64(kRows - 1));
    QVERIFY(std::is_sorted(sizes.rbegin(), sizes.rend()));

    // The list's menu offers the same order; the filter narrows by folder.
    Child<QAction>("SortBy0")->trigger();  // Name, still descending
    QCOMPARE(FForm->Results()->Row(FForm->ShownRows().first()).Name, QStringLiteral("999"));
    Child<QLineEdit>("ResultFilter")->setText(QStringLiteral("SUB"));
    QTRY_COMPARE(FForm->Shown()->rowCount(), kRows / 10);
    QCOMPARE(Text("QelSimpleLabel1"), QStringLiteral("Found: %1 (%2 shown)").arg(kRows).arg(kRows / 10));
    Child<QLineEdit>("ResultFilter")->setText(QStringLiteral("/data/sub/4990"));
    QTRY_COMPARE(FForm->Shown()->rowCount(), 0);  // the name and folder are matched apart
    Child<QLineEdit>("ResultFilter")->setText(QStringLiteral("499"));
    QTRY_COMPARE(FForm->Shown()->rowCount(), 15);  // 499, 1499, 2499, 3499, 4499, 4990...4999
    Child<QAction>("SortBy2")->trigger();
    Child<QAction>("SortDescending")->trigger();  // Size, ascending
    QStringList expected;
    for (const int r : FForm->ShownRows()) expected << "/data/" + QString(r % 10 ? "" : "sub/") + QString::number(r);
    QList<int> bySize = FForm->ShownRows();
    QVERIFY(std::is_sorted(bySize.begin(), bySize.end(), [&](int A, int B) {
      return FForm->Results()->Row(A).Size < FForm->Results()->Row(B).Size;
    }));
    Child<QAction>("CopyAllAction")->trigger();
    QCOMPARE(QApplication::clipboard()->text(), expected.join(QLatin1Char('\n')));
    const QString listPath = FTree.filePath(QStringLiteral("shown.txt"));
    QVERIFY(FForm->ExportResultsTo(listPath, TQelExportFormat::Paths));
    QFile out(listPath);
    QVERIFY(out.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(out.readAll()), expected.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    out.close();
    QFile::remove(listPath);
    Child<QAction>("SortByFound")->trigger();
    const QList<int> found = FForm->ShownRows();
    QVERIFY(std::is_sorted(found.begin(), found.end()));
    QVERIFY(!Child<QTableView>("fl")->horizontalHeader()->isSortIndicatorShown());
  }

  // Keys: Ctrl+E exports from a field that would take it for itself; F6
  // goes to the list, whose first row the search chose; every label leads
  // to its field and every field has a name for screen readers.
  void keysAndAccessibility() {
    FForm->show();
    FForm->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FForm.get()));
    Search(FTree.path(), QStringLiteral("*.txt"), true);
    auto* list = Child<QTableView>("fl");
    QCOMPARE(list->currentIndex().row(), 0);
    QCOMPARE(FForm->SelectedRows().size(), 1);
    Edit("EditContent")->setFocus();
    QTest::keyClick(Edit("EditContent"), Qt::Key_F6);
    QVERIFY(list->hasFocus());

    QSignalSpy exported(Child<QAction>("ExportAction"), &QAction::triggered);
    QTimer closer;
    connect(&closer, &QTimer::timeout, this, [] {
      if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->reject();
    });
    closer.start(20);
    Child<QTabWidget>("PageControl1")->setCurrentIndex(2);
    Edit("EditContent")->setFocus();
    QTest::keyClick(Edit("EditContent"), Qt::Key_E, Qt::ControlModifier);
    QCOMPARE(exported.size(), 1);

    for (const char* area : {"PageControl1", "SearchToolBar"})
      for (QLabel* label : Child<QWidget>(area)->findChildren<QLabel*>())
        QVERIFY2(label->buddy(), qPrintable(label->text()));
    for (QWidget* field : FForm->findChildren<QWidget*>()) {
      const bool isField = qobject_cast<QLineEdit*>(field) || qobject_cast<QAbstractSpinBox*>(field) ||
                           qobject_cast<QListWidget*>(field) || qobject_cast<QTableView*>(field);
      if (!isField || qobject_cast<QAbstractSpinBox*>(field->parentWidget())) continue;
      QVERIFY2(!field->accessibleName().isEmpty(), qPrintable(field->objectName()));
    }
    QCOMPARE(Edit("EditFileMasks")->accessibleName(), QStringLiteral("FileMasks"));
    QCOMPARE(Child<QDateEdit>("MinM")->accessibleName(), QStringLiteral("Modified after, date"));
  }

  // Enter on more than ten selected rows asks first; No opens nothing.
  void openingManyAsksFirst() {
    QTemporaryDir dir;
    for (int i = 0; i < 12; ++i) WriteFile(dir.filePath(QStringLiteral("f%1").arg(i)), 1);
    Search(dir.path(), QStringLiteral("*"), true);
    QList<QUrl> opened;
    SetQelOpenUrlFunction([&](const QUrl& u) {
      opened << u;
      return true;
    });
    int answer = mrNo;
    SetQelMessageFunction([&](QWidget*, const QString& Text, TMsgDlgType, unsigned) {
      FMessages << Text;
      return answer;
    });
    Child<QTableView>("fl")->selectAll();
    FMessages.clear();
    Child<QAction>("OpenAction")->trigger();
    QCOMPARE(FMessages, QStringList{"Open 12 files?"});
    QVERIFY(opened.isEmpty());
    answer = mrYes;
    Child<QAction>("OpenAction")->trigger();
    QCOMPARE(opened.size(), 12);
    SetQelOpenUrlFunction(nullptr);
  }

  // Export adds the chosen type's extension to a name typed without one.
  void exportAddsTheExtension() {
    Search(FTree.path(), QStringLiteral("*.txt"), true);
    QTemporaryDir dir;
    for (const char* type : {"csv", "txt"}) {
      QTimer::singleShot(50, this, [&] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!d) qFatal("no export dialog");
        const QString filter = d->nameFilters().value(QString::fromLatin1(type) == QStringLiteral("csv") ? 0 : 1);
        d->selectNameFilter(filter);
        emit d->filterSelected(filter);
        // As a person types it: a name without an extension.
        d->setDirectory(dir.path());
        d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("results"));
        static_cast<QDialog*>(d)->accept();
      });
      Child<QAction>("ExportAction")->trigger();
      QVERIFY2(QFile::exists(dir.filePath(QStringLiteral("results.") + QString::fromLatin1(type))), type);
    }
    QFile csv(dir.filePath(QStringLiteral("results.csv")));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QVERIFY(csv.readAll().startsWith("Name,Directory,"));
  }

  // Sizes, hits and dates are never cut at the window's first size; after
  // a search the columns fit their contents and the last one stretches.
  void columnsFitTheirContents() {
    FForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
    auto* list = Child<QTableView>("fl");
    const QFontMetrics m = list->fontMetrics();
    const QString date = DateTimeText(QtToDateTime({2000, 12, 28}, {20, 58, 58}));
    QVERIFY(list->columnWidth(TQelResultModel::colSize) > m.horizontalAdvance(QStringLiteral("3000000000")));
    QVERIFY(list->columnWidth(TQelResultModel::colHits) > m.horizontalAdvance(QStringLiteral("Hits")));
    for (int c : {TQelResultModel::colCreated, TQelResultModel::colLastAccess, TQelResultModel::colLastModified})
      QVERIFY2(list->columnWidth(c) > m.horizontalAdvance(date), qPrintable(QString::number(c)));
    QVERIFY(list->horizontalHeader()->stretchLastSection());

    QTemporaryDir dir;
    const QString name = QString(24, QLatin1Char('n')) + QStringLiteral(".txt");
    const QString longName = QString(200, QLatin1Char('l'));
    WriteFile(dir.filePath(name), 5);
    WriteFile(dir.filePath(longName), 5);
    Edit("EditContent")->clear();
    Search(dir.path(), name, true);
    QVERIFY(list->columnWidth(TQelResultModel::colName) > m.horizontalAdvance(name));
    // A very long name takes a share of the list, not all of it.
    Search(dir.path(), QStringLiteral("*"), true);
    const int share = qMax(200, list->viewport()->width() * 2 / 5);
    QCOMPARE(list->columnWidth(TQelResultModel::colName), share);
  }

  void destroyWhileSearching() {
    TQelSearchFileGrep* lf = FForm->SearchComponent();
    Edit("EditStartDir")->setText(FTree.path());
    lf->SetPaused(true);
    Button("Button1")->click();
    QVERIFY(lf->Running());
    FForm.reset();
    QVERIFY(FMessages.isEmpty());
  }
};

QTEST_MAIN(SearchFileGrepFormTest)
#include "SearchFileGrepFormTest.moc"
