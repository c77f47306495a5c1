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
#include <QTimeEdit>
#include <QTimer>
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
#include "ui/QelResultModel.h"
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

  // Both size texts go through the integer conversion before the search
  // starts; a bad one leaves the window idle, its list untouched, with the
  // conversion message and no end message.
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
    QTest::newRow("exponent") << "1e3"
                              << "0"
                              << "'1e3' is not a valid integer value" << qint64(0) << qint64(0);
    QTest::newRow("beyond 32 bits") << "0"
                                    << "2147483648"
                                    << "'2147483648' is not a valid integer value" << qint64(0) << qint64(0);
    QTest::newRow("empty") << ""
                           << "0"
                           << "'' is not a valid integer value" << qint64(0) << qint64(0);
    QTest::newRow("trailing blank") << "0"
                                    << "7 "
                                    << "'7 ' is not a valid integer value" << qint64(0) << qint64(0);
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
    QCOMPARE(FMessages, QStringList{"Invalid search expression"});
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

  // A start directory that cannot be searched is counted and listed.
  void missingStartDirReported_data() {
    QTest::addColumn<bool>("threaded");
    QTest::newRow("threaded") << true;
    QTest::newRow("without thread") << false;
  }
  void missingStartDirReported() {
    QFETCH(bool, threaded);
    const QString missing = FTree.filePath(QStringLiteral("no-such-dir"));
    Search(FTree.path() + QLatin1Char(';') + missing, QStringLiteral("*.txt"), threaded);
    QCOMPARE(FMessages, QStringList{"Finished!"});
    QCOMPARE(FForm->Results()->rowCount(), 3);
    QCOMPARE(FForm->Problems().size(), 1);
    QVERIFY2(FForm->Problems()[0].startsWith(missing) && FForm->Problems()[0].contains(QStringLiteral("No such file")),
             qPrintable(FForm->Problems()[0]));
    auto* label = Child<QLabel>("ProblemsLabel");
    QVERIFY(label->isVisibleTo(FForm.get()));
    QVERIFY2(label->text().contains(QStringLiteral("1 folder could not be read")), qPrintable(label->text()));
    QMetaObject::invokeMethod(label, "linkActivated", Q_ARG(QString, QStringLiteral("problems")));
    auto* list = FForm->findChild<QDialog*>(QStringLiteral("ProblemsDialog"));
    QVERIFY(list);
    QCOMPARE(list->findChild<QPlainTextEdit*>()->toPlainText(), FForm->Problems()[0]);
    // The next search starts with a clean slate.
    Search(FTree.path(), QStringLiteral("*.txt"), threaded);
    QVERIFY(FForm->Problems().isEmpty());
    QVERIFY(!label->isVisibleTo(FForm.get()));
  }

  // Folders to leave out are not entered; punctuation ends a whole word
  // only with the check box.
  void excludeDirsAndWordBreaks() {
    Edit("EditExcludeDirs")->setText(QStringLiteral("s?b"));
    Search(FTree.path(), QStringLiteral("*"), true);
    QCOMPARE(Names(), (QStringList{"a.txt", "b.txt", "sub"}));  // listed, not entered
    QVERIFY(FForm->SearchComponent()->ExcludeDirMasks() == u"s?b");

    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("cup.txt")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("a cup of coffee,\nplease\n");
    f.close();
    Edit("EditExcludeDirs")->clear();
    Edit("EditContent")->setText(QStringLiteral("coffee"));
    Check("ww")->setChecked(true);
    Search(dir.path(), QStringLiteral("*"), true);
    QCOMPARE(FForm->Results()->rowCount(), 0);
    Check("wb")->setChecked(true);
    Search(dir.path(), QStringLiteral("*"), true);
    QCOMPARE(Names(), QStringList{"cup.txt"});
    QCOMPARE(FForm->SearchComponent()->SearchOptions()->WordBreaks(), wbNonWordChars);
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
    list->selectionModel()->select(FForm->Results()->index(c, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    list->selectionModel()->select(FForm->Results()->index(a, 0),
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

    std::unique_ptr<QMimeData> drag(FForm->Results()->mimeData(list->selectionModel()->selectedIndexes()));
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
    list->selectionModel()->select(FForm->Results()->index(c, 0),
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

  // Destroying the window while a threaded search runs cancels the search;
  // the worker's last events wait for nothing and are dropped with the window.
  // "Update index" indexes the start directories; a search with "Use the
  // index when there is one" puts the index in front of the content test,
  // and finds what it finds without it.
  void indexOption() {
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
    QVERIFY(Check("UseIndex")->isChecked());
    Edit("EditStartDir")->setText(FTree.path());
    Edit("EditFileMasks")->setText(QStringLiteral("*.*"));
    Button("UpdateIndex")->click();
    QCOMPARE(FMessages, QStringList());
    QVERIFY(QFile::exists(cache.filePath(QStringLiteral("qel/index.sqlite"))));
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
