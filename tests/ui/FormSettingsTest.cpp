// The windows remember their criteria, options, geometry and column widths
// across runs: each test closes a window and opens a new one on a settings
// component freshly loaded from the same file in a temporary configuration
// directory. Runs on TQelQtApplication, so an exception from an event
// handler reaches the application object's HandleException.
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QAction>
#include <memory>

#include "platform/QelExceptions.h"
#include "search/QelSearchFileGrep.h"
#include "services/QelApplication.h"
#include "services/QelIniCtrl.h"
#include "ui/QelFieldHistory.h"
#include "ui/QelFormSettings.h"
#include "ui/QelMessageBox.h"
#include "ui/QelQtApplication.h"
#include "ui/QelRVEForm.h"
#include "ui/QelSearchFileGrepForm.h"

using namespace qel;

// Each test slot works on one settings file in FDir, a settings component in FIni, at most one
// window in FForm and the message texts in FMessages; init and cleanup run around every slot and
// reset all four.
class FormSettingsTest : public QObject {
  Q_OBJECT

 private:
  // Lives as long as the test object, so the settings file survives every Reload and reopen inside
  // one test; init deletes the file so each test starts from none.
  QTemporaryDir FDir;
  // Installed as the window settings by Reload; replacing it destroys the previous component,
  // which is why Reload clears the global pointer first.
  std::unique_ptr<TQelIniCtrl> FIni;
  std::unique_ptr<TfrmTQelFileGrep> FForm;
  // Texts that would have been shown in message boxes, collected by the function init installs; an
  // empty list proves no box would have appeared.
  QStringList FMessages;

  QString SettingsFile() const { return FDir.filePath(QStringLiteral("qelsearch.INI")); }
  // A missing or unreadable file gives an empty array, so checks with contains() fail instead of
  // aborting.
  QByteArray FileBytes() const {
    QFile f(SettingsFile());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  // A settings component loaded from the file now, as at program start.
  void Reload() {
    // Cleared before make_unique replaces FIni, because the assignment destroys the old component
    // while the global pointer would still name it.
    SetWindowSettings(nullptr);
    FIni = std::make_unique<TQelIniCtrl>();
    FIni->SetIniPrefix(ppFixed);
    FIni->SetIniFile(SettingsFile().toStdU16String());
    // With the in-memory target the component works on an image of the file taken now, so a new
    // window sees what the last close wrote only after another Reload.
    FIni->SetTarget(itMemIniFile);
    SetWindowSettings(FIni.get());
  }
  // Open after Reload, so the new window reads the freshly loaded settings.
  void Open() {
    FForm = std::make_unique<TfrmTQelFileGrep>();
    FForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
    QTest::qWait(50);  // the queued first-show snapshot
  }
  void CloseForm() {
    // Closed before it is destroyed: the tests read the settings file right after this and expect
    // the window's state to be written by then.
    FForm->close();
    FForm.reset();
  }
  template <class T>
  T* Child(const char* Name) {
    // Looks controls up by object name; qFatal aborts the whole run, so a misspelt name cannot
    // pass silently as a null pointer.
    T* c = FForm->findChild<T*>(QString::fromLatin1(Name));
    if (!c) qFatal("no control %s", Name);
    return c;
  }

 private slots:
  void init() {
    QVERIFY(FDir.isValid());
    QFile::remove(SettingsFile());
    FMessages.clear();
    // Answers every message with mrOk at once, so a message box never blocks a test and its text
    // is kept for checking.
    SetQelMessageFunction([this](QWidget*, const QString& Text, TMsgDlgType, unsigned) {
      FMessages << Text;
      return mrOk;
    });
    Reload();
  }
  // The window goes first, while its settings component still exists; the global pointer is
  // cleared before FIni is destroyed.
  void cleanup() {
    FForm.reset();
    SetWindowSettings(nullptr);
    FIni.reset();
    SetQelMessageFunction(nullptr);
  }

  void mainWindowReopensAsItWasClosed() {
    Open();
    Child<QLineEdit>("EditFileMasks")->setText(QStringLiteral("*.txt;*.md"));
    Child<QLineEdit>("EditStartDir")->setText(FDir.path() + QStringLiteral("/tree \u00e9"));
    Child<QCheckBox>("RecurseSubDirs")->setChecked(false);
    Child<QCheckBox>("Threaded")->setChecked(false);
    Child<QCheckBox>("cbModified")->setChecked(true);
    // A leap day, so the date must come back exactly, not rolled over to March.
    Child<QDateEdit>("MinM")->setDate(QDate(2024, 2, 29));
    Child<QTimeEdit>("MaxMT")->setTime(QTime(23, 59, 58));
    Child<QLineEdit>("MinSize")->setText(QStringLiteral("10"));
    // Hexadecimal on purpose: after reopening, the field shows 32, the decimal value of 0x20.
    Child<QLineEdit>("MaxSize")->setText(QStringLiteral("0x20"));
    Child<QLineEdit>("EditContent")->setText(QStringLiteral("alpha AND \"beta gamma\""));
    Child<QCheckBox>("cs")->setChecked(true);
    Child<QCheckBox>("LimitAttr")->setChecked(false);
    Child<QListWidget>("AttrBox")->item(1)->setCheckState(Qt::Checked);  // Hidden
    Child<QTableView>("fl")->horizontalHeader()->resizeSection(1, 333);
    FForm->setGeometry(40, 50, 900, 640);
    // Read back after setGeometry, so the reopen check compares with the rect the window actually
    // got rather than the one requested.
    const QRect geometry = FForm->geometry();
    CloseForm();

    QVERIFY(FileBytes().contains("[frmTQelFileGrep.lf]\n"));
    QVERIFY(FileBytes().contains("FileMasks=*.txt;*.md\n"));
    Reload();
    Open();
    QCOMPARE(Child<QLineEdit>("EditFileMasks")->text(), QStringLiteral("*.txt;*.md"));
    QCOMPARE(Child<QLineEdit>("EditStartDir")->text(), FDir.path() + QStringLiteral("/tree \u00e9"));
    QVERIFY(!Child<QCheckBox>("RecurseSubDirs")->isChecked());
    QVERIFY(!Child<QCheckBox>("Threaded")->isChecked());
    QVERIFY(Child<QCheckBox>("cbModified")->isChecked());
    QVERIFY(!Child<QCheckBox>("cbCreated")->isChecked());
    // The date field is enabled after reopening because the restored cbModified box is ticked
    // again.
    QVERIFY(Child<QDateEdit>("MinM")->isEnabled());
    QCOMPARE(Child<QDateEdit>("MinM")->date(), QDate(2024, 2, 29));
    QCOMPARE(Child<QTimeEdit>("MaxMT")->time(), QTime(23, 59, 58));
    QCOMPARE(Child<QLineEdit>("MinSize")->text(), QStringLiteral("10"));
    QCOMPARE(Child<QLineEdit>("MaxSize")->text(), QStringLiteral("32"));
    QCOMPARE(Child<QLineEdit>("EditContent")->text(), QStringLiteral("alpha AND \"beta gamma\""));
    QVERIFY(Child<QCheckBox>("cs")->isChecked());
    QVERIFY(!Child<QCheckBox>("ww")->isChecked());
    QVERIFY(!Child<QCheckBox>("LimitAttr")->isChecked());
    QCOMPARE(Child<QListWidget>("AttrBox")->item(1)->checkState(), Qt::Checked);
    QCOMPARE(Child<QListWidget>("AttrBox")->item(0)->checkState(), Qt::Unchecked);
    QCOMPARE(Child<QTableView>("fl")->horizontalHeader()->sectionSize(1), 333);
    QCOMPARE(FForm->geometry(), geometry);

    // Back to the designed values: the stored ones go with them.
    Child<QCheckBox>("cs")->setChecked(false);
    // With cs unticked and MinSize at 0 both are back at their designed values, and the close then
    // drops their keys from the file instead of storing them.
    Child<QLineEdit>("MinSize")->setText(QStringLiteral("0"));
    CloseForm();
    QVERIFY(!FileBytes().contains("MatchCase="));
    QVERIFY(!FileBytes().contains("MinSize="));
    QVERIFY(FMessages.isEmpty());
  }

  // The drop-down histories keep the last 16 texts each, newest first,
  // and come back with the folders to leave out and the word-break option.
  void historiesSurviveReopen() {
    Open();
    // An empty start folder with Threaded off makes each of the searches below finish quickly with
    // nothing found.
    QTemporaryDir empty;
    Child<QLineEdit>("EditStartDir")->setText(empty.path());
    Child<QCheckBox>("Threaded")->setChecked(false);
    Child<QLineEdit>("EditExcludeDirs")->setText(QStringLiteral(".git;node_modules"));
    Child<QCheckBox>("wb")->setChecked(true);
    // Eighteen searches, two more than a history keeps; the masks differ every time while the
    // start folder never changes and the expression alternates between two texts.
    for (int i = 0; i < 18; ++i) {
      Child<QLineEdit>("EditFileMasks")->setText(QStringLiteral("*.m%1").arg(i));
      Child<QLineEdit>("EditContent")->setText(i % 2 ? QStringLiteral("odd AND \"x & y\"") : QStringLiteral("even"));
      Child<QPushButton>("Button1")->click();
      // Waits for each search to end before the next click, so every search adds its own entries
      // to the histories.
      QTRY_VERIFY(!FForm->Searching());
    }
    QCOMPARE(FMessages, QStringList(18, QStringLiteral("Finished!")));
    FMessages.clear();
    auto* splitter = Child<QSplitter>("ResultSplitter");
    splitter->setSizes({150, 90});
    const QList<int> sizes = splitter->sizes();
    CloseForm();

    Reload();
    Open();
    // The masks *.m0 to *.m17 went in oldest first; kept newest first and cut to kMaxEntries, the
    // list runs from *.m17 down to *.m2, and *.m0 and *.m1 are gone.
    const QStringList masks = FForm->History(0)->Entries();
    QCOMPARE(masks.size(), TQelFieldHistory::kMaxEntries);
    QCOMPARE(masks.first(), QStringLiteral("*.m17"));
    QCOMPARE(masks.last(), QStringLiteral("*.m2"));
    // The same folder on all eighteen searches gives a single entry, so a repeated text is not
    // stored twice.
    QCOMPARE(FForm->History(1)->Entries(), QStringList{empty.path()});
    // The last search (i = 17, odd) used the quoted expression, so it comes first and "even"
    // second.
    QCOMPARE(FForm->History(2)->Entries(), (QStringList{"odd AND \"x & y\"", "even"}));
    QVERIFY(FForm->History(0)->DropDown()->isVisible());
    QCOMPARE(Child<QLineEdit>("EditExcludeDirs")->text(), QStringLiteral(".git;node_modules"));
    QVERIFY(Child<QCheckBox>("wb")->isChecked());
    // Compared with the sizes read back after setSizes, not with the requested 150 and 90.
    QCOMPARE(Child<QSplitter>("ResultSplitter")->sizes(), sizes);
    QVERIFY(FMessages.isEmpty());
  }

  // As the program keeps them: the application object's settings in the
  // user's configuration directory ($XDG_CONFIG_HOME/qel).
  void historiesInTheConfigurationDirectory() {
    QTemporaryDir config;
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    // Cleared so that only each session's own component serves the window.
    SetWindowSettings(nullptr);
    QStringList before;
    // One program run: a new application object and its settings component, a window whose
    // expression history is recorded in before as it opens, and one search when Expression is not
    // empty.
    const auto session = [&](const QString& Expression) {
      TQelApplication services;
      TQelIniCtrl* ini = services.IniCtrl();
      ini->SetTarget(itMemIniFile);
      SetWindowSettings(ini);
      FForm = std::make_unique<TfrmTQelFileGrep>();
      FForm->show();
      QTest::qWait(50);
      before = FForm->History(2)->Entries();
      if (!Expression.isEmpty()) {
        Child<QLineEdit>("EditStartDir")->setText(FDir.path());
        Child<QCheckBox>("Threaded")->setChecked(false);
        Child<QLineEdit>("EditContent")->setText(Expression);
        Child<QPushButton>("Button1")->click();
        QTRY_VERIFY(!FForm->Searching());
      }
      CloseForm();
      // Cleared before services goes out of scope at the end of the lambda, so no window settings
      // pointer outlives its component.
      SetWindowSettings(nullptr);
    };
    session(QStringLiteral("first"));
    session(QStringLiteral("second"));
    // This third run only reads: before then holds the history the first two runs left, newest
    // first.
    session(QString());
    // The variable is restored before the checks, because a failing QCOMPARE returns at once and
    // would leave it pointing at the temporary directory.
    if (saved.isNull())
      qunsetenv("XDG_CONFIG_HOME");
    else
      qputenv("XDG_CONFIG_HOME", saved);
    QCOMPARE(before, (QStringList{"second", "first"}));
    QVERIFY(!QDir(config.filePath(QStringLiteral("qel"))).entryList({QStringLiteral("*.INI")}).isEmpty());
  }

  // The first close writes the file; a second open and close with nothing changed must leave both
  // its bytes and its modification time alone.
  void closingUnchangedWritesNothingNew() {
    Open();
    CloseForm();
    const QByteArray first = FileBytes();
    QVERIFY(!first.isEmpty());
    const QDateTime written = QFileInfo(SettingsFile()).lastModified();
    // The pause gives a rewrite the chance to show a later modification time.
    QTest::qWait(20);
    Reload();
    Open();
    CloseForm();
    QCOMPARE(FileBytes(), first);
    QCOMPARE(QFileInfo(SettingsFile()).lastModified(), written);
  }

  void unreadableSettingsKeepDefaultsAndTheFile() {
    // The explicit size keeps the embedded NUL bytes and what follows them, which a plain C-string
    // conversion would stop at.
    const QByteArray garbage("[frmTQelFileGrep.lf]\nFileMasks=*.c\n\0\0\0 binary", 45);
    QFile f(SettingsFile());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(garbage);
    f.close();
    Reload();
    // The load error is recorded on the component and read here, with no exception thrown.
    QVERIFY(!FIni->MemIniLoadError().empty());
    Open();
    // The window shows its designed masks, not the *.c the file contains, so nothing from the
    // unreadable file is used.
    QCOMPARE(Child<QLineEdit>("EditFileMasks")->text(), QStringLiteral("*.pas"));  // the designed value
    CloseForm();
    QCOMPARE(FileBytes(), garbage);  // nothing changed: not overwritten
    Reload();
    Open();
    Child<QLineEdit>("EditFileMasks")->setText(QStringLiteral("*.h"));
    CloseForm();
    QVERIFY(FileBytes().contains("FileMasks=*.h\n"));
    // The unreadable file is kept beside the new one.
    QFile backup(SettingsFile() + QStringLiteral(".bak"));
    QVERIFY(backup.open(QIODevice::ReadOnly));
    QCOMPARE(backup.readAll(), garbage);
    // Removed because FDir outlives this test and init deletes only the settings file itself.
    QFile::remove(backup.fileName());
  }

  // The word-break box is ticked unless a stored choice says otherwise
  // (the component's default differs, so the window keeps the choice
  // itself); "Use the index" is remembered too.
  void wordBreaksAndIndexChoiceRemembered() {
    Open();
    QVERIFY(Child<QCheckBox>("wb")->isChecked());
    QVERIFY(Child<QCheckBox>("UseIndex")->isChecked());
    Child<QCheckBox>("wb")->setChecked(false);
    Child<QCheckBox>("UseIndex")->setChecked(false);
    CloseForm();
    Reload();
    Open();
    QVERIFY(!Child<QCheckBox>("wb")->isChecked());
    QVERIFY(!Child<QCheckBox>("UseIndex")->isChecked());
    // An unticked box gives the search component space-only word breaks.
    QCOMPARE(FForm->SearchComponent()->SearchOptions()->WordBreaks(), wbSpaces);
    CloseForm();
    // Settings written before the window kept the choice: ticked.
    QFile f(SettingsFile());
    QVERIFY(f.open(QIODevice::WriteOnly));
    // A file with the window's section but no stored word-break choice: the box must open ticked.
    f.write("[frmTQelFileGrep.lf]\nFileMasks=*.c\n");
    f.close();
    Reload();
    Open();
    QCOMPARE(Child<QLineEdit>("EditFileMasks")->text(), QStringLiteral("*.c"));
    QVERIFY(Child<QCheckBox>("wb")->isChecked());
  }

  // Two windows open at once, each with its own image of the file (two
  // programs): closing one after the other keeps both windows' changes.
  void twoWindowsKeepEachOthersSettings() {
    Open();
    // Both components below are loaded from this same file, so each starts with identical images.
    CloseForm();  // a file both start from
    TQelIniCtrl second;
    second.SetIniPrefix(ppFixed);
    second.SetIniFile(SettingsFile().toStdU16String());
    second.SetTarget(itMemIniFile);
    Reload();
    Open();
    // Switched after the first window is open, so only the window created next works with second.
    SetWindowSettings(&second);
    auto other = std::make_unique<TfrmTQelFileGrep>();
    other->show();
    QVERIFY(QTest::qWaitForWindowExposed(other.get()));
    QTest::qWait(50);
    Child<QLineEdit>("EditFileMasks")->setText(QStringLiteral("*.first"));
    other->findChild<QLineEdit*>(QStringLiteral("EditContent"))->setText(QStringLiteral("second"));
    other->findChild<QCheckBox*>(QStringLiteral("cs"))->setChecked(true);
    // The first window writes *.first, then the second writes from its older image; all three
    // values reopening below show the second write kept the first one's change.
    CloseForm();
    other->close();
    other.reset();
    Reload();
    Open();
    QCOMPARE(Child<QLineEdit>("EditFileMasks")->text(), QStringLiteral("*.first"));
    QCOMPARE(Child<QLineEdit>("EditContent")->text(), QStringLiteral("second"));
    QVERIFY(Child<QCheckBox>("cs")->isChecked());
  }

  void builderRemembersPlaceAndPage() {
    Open();
    // Without centring the remembered place is where the builder opens.
    TQelSearchFileGrep* lf = FForm->SearchComponent();
    // Without centring the builder opens at its remembered place, which the second half checks.
    lf->SetDlgBuilderOptions(lf->DlgBuilderOptions() - TQelFsDialogOptions{vboCenterDialog});
    Child<QLineEdit>("EditContent")->setText(QStringLiteral("one"));
    QPoint place;
    int page = -1;
    QString memo;
    auto drive = [&](bool Change) {
      // A timer because clicking BuildButton opens the builder modally and blocks; the callback
      // runs inside the builder's own event loop, reads its place, page and memo, changes them
      // when Change is set and closes it with OK.
      QTimer::singleShot(100, [&, Change] {
        auto* form = qobject_cast<TQelRVEForm*>(QApplication::activeModalWidget());
        if (!form) qFatal("no builder");
        place = form->pos();
        page = form->CurrentPage();
        memo = form->findChild<QPlainTextEdit*>(QStringLiteral("SearchMemo"))->toPlainText();
        if (Change) {
          form->move(123, 145);
          form->SetCurrentPage(1);
          form->findChild<QPlainTextEdit*>(QStringLiteral("SearchMemo"))->setPlainText(QStringLiteral("one OR two"));
        }
        form->findChild<QPushButton*>(QStringLiteral("OKButton"))->click();
      });
    };
    drive(true);
    Child<QPushButton>("BuildButton")->click();
    QCOMPARE(place, QPoint(466, 330));  // the designed place, the first time
    QCOMPARE(page, 0);
    // OK copies the builder's text back into the expression field.
    QCOMPARE(Child<QLineEdit>("EditContent")->text(), QStringLiteral("one OR two"));
    CloseForm();

    Reload();
    Open();
    drive(false);
    Child<QPushButton>("BuildButton")->click();
    // After Reload and reopening, the builder opens at the place, on the page and with the text
    // the first session left.
    QCOMPARE(place, QPoint(123, 145));
    QCOMPARE(page, 1);
    QCOMPARE(memo, QStringLiteral("one OR two"));
  }

  void exceptionsFromEventHandlersAreLoggedAndShown() {
    TQelApplication services;
    services.SetLogPrefix(ppFixed);
    services.SetLogName(FDir.filePath(QStringLiteral("app.log")).toStdU16String());
    services.Options.Include(aoLogException);
    Open();  // installs the Qt hooks: the message goes to the message function
    // Thrown from a timer callback, that is from inside the event loop, so only the application's
    // handler can catch it; it must both show the text and log it.
    QTimer::singleShot(0, [] { throw EConvertError(u"handler failed"); });
    QTRY_COMPARE(FMessages, QStringList{QStringLiteral("handler failed")});
    QFile log(FDir.filePath(QStringLiteral("app.log")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    // The logged line carries the exception's message.
    QVERIFY(log.readAll().contains("00001: handler failed, Address: "));
  }
};

int main(int argc, char** argv) {
  // The application class, not the QTEST_MAIN macro, so exceptions from event handlers reach its
  // handler.
  TQelQtApplication app(argc, argv);
  FormSettingsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "FormSettingsTest.moc"
