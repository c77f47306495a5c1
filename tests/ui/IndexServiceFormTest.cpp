// The window with the index service: a names-only search runs as the masks
// are typed (no Start, no message at its end) when the start folder lies in
// a tree the service watches, and the status says the service served it;
// without the service nothing runs until Start.
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <thread>

#include "index/QelIndexBuilder.h"
#include "index/QelIndexClient.h"
#include "index/QelIndexNarrowing.h"
#include "index/QelServiceSocket.h"
#include "ui/QelMessageBox.h"
#include "ui/QelResultModel.h"
#include "ui/QelSearchFileGrepForm.h"

using namespace qel;

// XDG_RUNTIME_DIR and XDG_CACHE_HOME point at temporary folders for the whole run, and FTree is
// the tree that gets indexed and watched.
class IndexServiceFormTest : public QObject {
  Q_OBJECT

  QTemporaryDir FTree, FRuntime, FCache;
  QStringList FMessages;

  // Every test file gets the same content; qFatal ends the run if one cannot be written.
  static void Write(const QString& Path) {
    QFile f(Path);
    if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(Path));
    f.write("quixotic");
  }
  // Sorted, because the order in which result rows arrive is not fixed.
  QStringList Names(TfrmTQelFileGrep& Form) {
    QStringList names;
    for (int i = 0; i < Form.Results()->rowCount(); ++i) names << Form.Results()->Row(i).Name;
    names.sort();
    return names;
  }

 private slots:
  void initTestCase() {
    qputenv("XDG_RUNTIME_DIR", FRuntime.path().toLocal8Bit());
    qputenv("XDG_CACHE_HOME", FCache.path().toLocal8Bit());
    QVERIFY(QDir(FTree.path()).mkdir(QStringLiteral("sub")));
    // Two .c files, one at the top and one in sub, so *.c must match across the tree; *.h matches
    // only sub/d.h.
    for (const char* name : {"a.txt", "b.c", "sub/c.c", "sub/d.h"}) Write(FTree.filePath(QString::fromLatin1(name)));
    SetQelMessageFunction([this](QWidget*, const QString& Text, TMsgDlgType, unsigned) {
      FMessages << Text;
      return mrOk;
    });
  }

  // Stops the service namesAsYouType started; a stop error is ignored.
  void cleanupTestCase() {
    std::string error;
    QelServiceStop(QelServiceSocketPath(), error);
    SetQelMessageFunction(nullptr);
    qunsetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_CACHE_HOME");
  }

  void namesAsYouType() {
    TfrmTQelFileGrep form;
    form.findChild<QLineEdit*>(QStringLiteral("EditStartDir"))->setText(FTree.path());
    form.findChild<QLineEdit*>(QStringLiteral("EditContent"))->clear();
    auto* masks = form.findChild<QLineEdit*>(QStringLiteral("EditFileMasks"));
    masks->clear();
    // No service yet: typing starts nothing.
    QTest::keyClicks(masks, QStringLiteral("*.c"));
    // Waits long enough for a search to have begun, then checks that none did.
    QTest::qWait(200);
    QCOMPARE(form.Results()->rowCount(), 0);

    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // The same resolved path is given to the index builder and to the watch request.
    const std::string root = RealPath(FTree.path().toStdString());
    {
      // The database goes out of scope before the service is started.
      TQelIndexDb db(TQelIndexDb::DefaultPath(), true);
      QVERIFY(TQelIndexBuilder(db).Update(root));
    }
    std::string error;
    QVERIFY2(QelStartService(QELGREP_PATH, QelServiceSocketPath(), error), error.c_str());
    QVERIFY2(QelServiceWatch(QelServiceSocketPath(), {root}, error), error.c_str());

    masks->clear();
    QTest::keyClicks(masks, QStringLiteral("*.c"));
    // Names only, so b.c and sub/c.c both match and show by their names alone.
    QTRY_COMPARE_WITH_TIMEOUT(Names(form), (QStringList{"b.c", "c.c"}), 5000);
    QTRY_VERIFY(!form.Searching());
    QVERIFY2(form.StatusTotals().contains(QStringLiteral("served by the index service")),
             qPrintable(form.StatusTotals()));
    // Backspace turns *.c into *., then h makes *.h, which must start a new search by itself.
    QTest::keyClick(masks, Qt::Key_Backspace);
    QTest::keyClicks(masks, QStringLiteral("h"));
    QTRY_COMPARE_WITH_TIMEOUT(Names(form), (QStringList{"d.h"}), 5000);
    QTRY_VERIFY(!form.Searching());
    // As-you-type searches end without a message, unlike a search started with Start.
    QCOMPARE(FMessages, QStringList());
  }
};

QTEST_MAIN(IndexServiceFormTest)
#include "IndexServiceFormTest.moc"
