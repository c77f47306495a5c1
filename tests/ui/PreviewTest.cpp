// The preview of a found file: which lines it shows and where the hits are
// marked, for each kind of expression and for the encodings the search
// reads; its bounds on a huge file; and the window around it (selection,
// F3, the Hits column and the totals).
#include <ctime>
#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "ui/QelMessageBox.h"
#include "ui/QelPreviewPane.h"
#include "ui/QelPreviewSearch.h"
#include "ui/QelResultModel.h"
#include "ui/QelResultOrder.h"
#include "ui/QelSearchFileGrepForm.h"

using namespace qel;

namespace {

// The preview as one text: "N:text" per line, hits in brackets, lines joined by "|".
QString Render(const TQelPreview& P) {
  QStringList lines;
  for (const TQelPreviewLine& l : P.Lines) {
    QString text = l.Text;
    for (qsizetype i = l.Marks.size(); i-- > 0;) {
      text.insert(l.Marks[i].Start + l.Marks[i].Length, QLatin1Char(']'));
      text.insert(l.Marks[i].Start, QLatin1Char('['));
    }
    lines << QStringLiteral("%1:%2").arg(l.Number).arg(text);
  }
  return lines.join(QLatin1Char('|'));
}

long PeakKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

class PreviewTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir FDir;

  QString Write(const QString& Name, const QByteArray& Bytes) {
    const QString path = FDir.filePath(Name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
    f.write(Bytes);
    return path;
  }

 private slots:
  void lines_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expression");
    // 0 any text, 1 whole words, 2 also ended by punctuation, 3 any text ended by punctuation
    QTest::addColumn<int>("words");
    QTest::addColumn<QString>("shown");
    const QByteArray text = "intro\nthe alpha word\nf3\nf4\nf5\nf6\nsay beta gamma, alpha\nend\n";
    QTest::newRow("AND, context around each hit line")
        << text << "alpha AND \"beta gamma\"" << 0
        << "1:intro|2:the [alpha] word|3:f3|4:f4|5:f5|6:f6|7:say [beta gamma], [alpha]|8:end";
    QTest::newRow("NOT marks only what is there")
        << text << "gamma AND NOT zeta" << 0 << "5:f5|6:f6|7:say beta [gamma], alpha|8:end";
    QTest::newRow("NEAR") << QByteArray("x\ny\nz\nw\none two three four\n") << "one NEAR four" << 0
                          << "3:z|4:w|5:[one] two three [four]";
    QTest::newRow("phrase") << text << "\"beta gamma\"" << 0 << "5:f5|6:f6|7:say [beta gamma], alpha|8:end";
    QTest::newRow("wildcard") << QByteArray("gamut\nx gamma ray\n") << "gam?a" << 0 << "1:gamut|2:x [gamma] ray";
    QTest::newRow("CRLF") << QByteArray("one\r\ntwo alpha\r\nthree\r\n") << "alpha" << 0
                          << "1:one|2:two [alpha]|3:three";
    QTest::newRow("Windows-1252 bytes") << QByteArray("caf\xe9 au lait\nno\n") << "caf\u00e9" << 0
                                        << QString::fromUtf8("1:[caf\u00e9] au lait|2:no");
    QTest::newRow("UTF-8 before the hit") << QByteArray("na\xc3\xafve \xf0\x9f\x98\x80 alpha\n") << "alpha" << 0
                                          << QString::fromUtf8("1:na\u00efve \U0001F600 [alpha]");
    QTest::newRow("whole words") << QByteArray("alphabet alpha beta\n") << "alpha" << 1 << "1:alphabet [alpha] beta";
    QTest::newRow("punctuation ends words")
        << QByteArray("a cup of coffee,\nplease coffee\n") << "coffee" << 2 << "1:a cup of [coffee],|2:please [coffee]";
    QTest::newRow("no expression: the first lines") << QByteArray("a\r\nb\n\nc") << "" << 0 << "1:a|2:b|3:|4:c";
    QTest::newRow("only NOT: the first lines")
        << text << "NOT zeta" << 0 << "1:intro|2:the alpha word|3:f3|4:f4|5:f5|6:f6|7:say beta gamma, alpha|8:end";
    // A trailing "*" matches as little as it can; the word it found is marked.
    QTest::newRow("trailing * marks the word") << QByteArray("I like coffee a lot\nthe coffee-break\n") << "coff*" << 0
                                               << "1:I like [coffee] a lot|2:the [coffee-break]";
    QTest::newRow("trailing *, punctuation ends words")
        << QByteArray("the coffee-break\ncoff\n") << "coff*" << 3 << "1:the [coffee]-break|2:[coff]";
    QTest::newRow("* inside a word") << QByteArray("coffee\n") << "c*f" << 0 << "1:[cof]fee";
  }
  void lines() {
    QFETCH(QByteArray, content);
    QFETCH(QString, expression);
    QFETCH(int, words);
    QFETCH(QString, shown);
    TQelPreviewQuery q;
    q.Expression = expression;
    q.Options.WholeWordsOnly = words == 1 || words == 2;
    q.Options.WordBreaks = words >= 2 ? wbNonWordChars : wbSpaces;
    const QString path = Write(QStringLiteral("f.txt"), content);
    const TQelPreview p = TQelPreviewSearch::Load(path, q);
    QVERIFY2(p.Error.isEmpty(), qPrintable(p.Error));
    QVERIFY(!p.Binary && !p.ReadCut && !p.HitsCut);
    QCOMPARE(Render(p), shown);
    QCOMPARE(p.FirstLines, p.Hits == 0);
    qsizetype marks = 0;
    for (const auto& l : p.Lines) marks += l.Marks.size();
    QCOMPARE(p.Hits, qint64(marks));
    if (!expression.isEmpty()) QCOMPARE(TQelPreviewSearch::CountFileHits(path, q), qint64(marks));
  }

  void binaryAndUnreadable() {
    TQelPreviewQuery q;
    q.Expression = QStringLiteral("alpha");
    const TQelPreview bin = TQelPreviewSearch::Load(Write(QStringLiteral("b.bin"), QByteArray("alpha\0beta", 10)), q);
    QVERIFY(bin.Binary);
    QVERIFY(bin.Lines.isEmpty());
    const TQelPreview gone = TQelPreviewSearch::Load(FDir.filePath(QStringLiteral("missing")), q);
    QVERIFY(gone.Error.contains(QStringLiteral("No such file")));
    QCOMPARE(TQelPreviewSearch::CountFileHits(FDir.filePath(QStringLiteral("missing")), q), qint64(-1));
    const TQelPreview dir = TQelPreviewSearch::Load(FDir.path(), q);
    QCOMPARE(dir.Error, QStringLiteral("not a regular file"));
  }

  // A line longer than kLongLine bytes shows a window around each hit, every
  // hit marked and reachable, a cut mark wherever bytes are left out; cuts
  // never split a character. A long line without hits shows its start.
  void longLines() {
    const QByteArray e = "\xc3\xa9";  // two bytes, one character
    QByteArray line;
    for (int i = 0; i < 1500; ++i) line += e;
    line += " alpha ";
    for (int i = 0; i < 1500; ++i) line += e;
    line += " alpha ";
    for (int i = 0; i < 1500; ++i) line += e;
    const QString path = Write(QStringLiteral("long.txt"), "short\n" + line + "\n" + line + "\n");
    TQelPreviewQuery q;
    q.Expression = QStringLiteral("alpha");
    const TQelPreview p = TQelPreviewSearch::Load(path, q);
    QCOMPARE(p.Hits, qint64(4));
    QCOMPARE(p.Lines.size(), 3);
    for (int n = 1; n <= 2; ++n) {
      const TQelPreviewLine& l = p.Lines[n];
      QCOMPARE(l.Marks.size(), 2);
      for (const TQelPreviewMark& m : l.Marks) QCOMPARE(l.Text.mid(m.Start, m.Length), QStringLiteral("alpha"));
      // Cut before, between and after the two windows.
      QCOMPARE(l.Cuts.size(), 3);
      for (const int c : l.Cuts) QCOMPARE(l.Text[c], QChar(0x2026));
      QVERIFY(l.Text.size() <= 2 * TQelPreviewSearch::kWindow + 3);
      QString rest = l.Text;
      rest.remove(QStringLiteral("alpha")).remove(QChar(0x2026)).remove(QChar(0xe9)).remove(QLatin1Char(' '));
      QCOMPARE(rest, QString());
    }
    // In the pane: F3 reaches the hits past the first window.
    TQelPreviewPane pane;
    QSignalSpy loaded(&pane, &TQelPreviewPane::Loaded);
    pane.ShowFile(path, q);
    QVERIFY(loaded.wait(5000));
    QCOMPARE(pane.Caption(), QStringLiteral("long.txt \u2014 hit 1 of 4, 4 hits"));
    for (int i = 0; i < 3; ++i) pane.NextHit();
    // Each window on a row of its own: line 3's second window is block 4.
    const QTextCursor c = pane.TextView()->textCursor();
    QCOMPARE(c.block().text().mid(c.positionInBlock(), 5), QStringLiteral("alpha"));
    QCOMPARE(c.block().blockNumber(), 4);
    QVERIFY(c.block().text().startsWith(QStringLiteral("        \u2026")));

    // Hits so dense that their windows meet: rows stay short, every hit marked.
    QByteArray dense;
    for (int i = 0; i < 2000; ++i) dense += QByteArray(54, 'z') + " alpha";
    const TQelPreview d = TQelPreviewSearch::Load(Write(QStringLiteral("dense.txt"), dense), q);
    QVERIFY(d.HitsCut);
    QCOMPARE(d.Lines.size(), 1);
    const TQelPreviewLine& one = d.Lines[0];
    QCOMPARE(one.Marks.size(), TQelPreviewSearch::kMaxHits);
    for (const TQelPreviewMark& m : one.Marks) QCOMPARE(one.Text.mid(m.Start, m.Length), QStringLiteral("alpha"));
    QVERIFY(one.Rows.size() > 10);
    int row = 0;
    for (const int r : one.Rows) {
      QVERIFY2(r - row <= TQelPreviewSearch::kLongLine + 1, qPrintable(QString::number(r - row)));
      row = r;
    }

    q.Expression = QStringLiteral("NOT zeta");
    const TQelPreview first = TQelPreviewSearch::Load(path, q);
    QVERIFY(first.FirstLines);
    QCOMPARE(first.Lines[1].Cuts, QList<int>{int(first.Lines[1].Text.size()) - 1});
    QCOMPARE(first.Lines[1].Text.size(), TQelPreviewSearch::kLongLine / 2 + 1);
    pane.ShowFile(path, q);
    QVERIFY(loaded.wait(5000));
    QCOMPARE(pane.Caption(), QStringLiteral("long.txt \u2014 no hits to mark"));
  }

  // Hits are drawn in the palette's colours, so a dark theme's light text
  // stays readable on them; a palette changed while shown recolours them.
  void paletteColours() {
    const QString path = Write(QStringLiteral("pal.txt"), "one alpha\ntwo alpha\n");
    TQelPreviewQuery q;
    q.Expression = QStringLiteral("alpha");
    QPalette dark;
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::Highlight, QColor(40, 90, 160));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    QPalette light = dark;
    light.setColor(QPalette::Base, Qt::white);
    light.setColor(QPalette::Text, Qt::black);
    light.setColor(QPalette::Highlight, QColor(60, 120, 220));
    TQelPreviewPane pane;
    QSignalSpy loaded(&pane, &TQelPreviewPane::Loaded);
    // The second hit's look: in the document, under no selection.
    auto secondHit = [&] {
      QTextCursor c(pane.TextView()->document());
      c.setPosition(pane.TextView()->document()->findBlockByNumber(1).position() + 14);  // inside "alpha"
      return c.charFormat();
    };
    auto luminance = [](const QColor& c) {
      auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
      return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
    };
    auto contrast = [&](const QColor& a, const QColor& b) {
      const double la = luminance(a), lb = luminance(b);
      return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    for (const QPalette& pal : {dark, light}) {
      pane.setPalette(pal);
      pane.ShowFile(path, q);
      QVERIFY(loaded.wait(5000));
      const QTextCharFormat f = secondHit();
      QCOMPARE(f.foreground().color(), pal.color(QPalette::Text));
      QVERIFY(f.background().color() != pal.color(QPalette::Base));
      QVERIFY2(contrast(f.foreground().color(), f.background().color()) >= 4.5,
               qPrintable(f.background().color().name()));
      const QList<QTextEdit::ExtraSelection> current = pane.TextView()->extraSelections();
      QCOMPARE(current.size(), 1);
      QCOMPARE(current[0].format.background().color(), pal.color(QPalette::Highlight));
      QCOMPARE(current[0].format.foreground().color(), pal.color(QPalette::HighlightedText));
    }
    // Changed while shown: rebuilt at the same hit.
    pane.NextHit();
    pane.setPalette(dark);
    QVERIFY(loaded.wait(5000));
    QCOMPARE(secondHit().foreground().color(), dark.color(QPalette::Text));
    QCOMPARE(pane.CurrentHit(), 1);
  }

  // More hits than are shown: the first ones, and the caption says so.
  void manyHits() {
    QByteArray text;
    for (int i = 0; i < TQelPreviewSearch::kMaxHits + 500; ++i) text += "alpha\n";
    TQelPreviewQuery q;
    q.Expression = QStringLiteral("alpha");
    const TQelPreview p = TQelPreviewSearch::Load(Write(QStringLiteral("many.txt"), text), q);
    QVERIFY(p.HitsCut);
    QCOMPARE(p.Hits, qint64(TQelPreviewSearch::kMaxHits));
    QCOMPARE(p.Lines.last().Number, qint64(TQelPreviewSearch::kMaxHits + TQelPreviewSearch::kContext));
  }

  // A 1 GiB file (sparse past its first lines) previews at once from its
  // first bytes, without holding the file.
  void hugeSparseFile() {
    const QString path = FDir.filePath(QStringLiteral("huge.txt"));
    {
      QFile f(path);
      QVERIFY(f.open(QIODevice::WriteOnly));
      for (int i = 0; i < 1000; ++i) f.write("some text with alpha in it\n");
      QVERIFY(f.resize(qint64(1) << 30));
    }
    TQelPreviewQuery q;
    q.Expression = QStringLiteral("alpha");
    const long before = PeakKiB();
    QElapsedTimer t;
    t.start();
    const TQelPreview p = TQelPreviewSearch::Load(path, q);
    const qint64 ms = t.elapsed();
    QVERIFY2(ms < 3000, qPrintable(QString::number(ms)));
    QVERIFY(p.ReadCut);
    QVERIFY(!p.Binary);
    QCOMPARE(p.Hits, qint64(1000));
    QVERIFY2(PeakKiB() - before < 200 * 1024, qPrintable(QString::number(PeakKiB() - before)));
    QFile::remove(path);
  }

  static qint64 ThreadCpuMs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
  }

  // Clicking through big files keeps the UI answering: the preview is read,
  // searched and its document built off the UI thread, whatever the file
  // holds (many hits on long lines here, which held the UI for seconds when
  // the document was filled on it). The bound only tells waiting from not
  // waiting on a busy machine; bench/window.sh measures.
  void uiNeverWaits() {
    QByteArray line = QByteArray(1500, 'x') + " alpha " + QByteArray(1500, 'y') + "\n";
    QByteArray text;
    while (text.size() < (12 << 20)) text += line;
    const QString a = Write(QStringLiteral("busy1.txt"), text), b = Write(QStringLiteral("busy2.txt"), text);
    TQelPreviewPane pane;
    pane.resize(800, 400);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    TQelPreviewQuery q;
    q.Expression = QStringLiteral("alpha");
    QElapsedTimer tick;
    qint64 longest = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] { longest = std::max(longest, tick.restart()); });
    QSignalSpy loaded(&pane, &TQelPreviewPane::Loaded);
    const qint64 uiCpuAtStart = ThreadCpuMs();
    tick.start();
    ticker.start(5);
    for (int i = 0; i < 6; ++i) {
      if (i) QTest::qWait(30);
      pane.ShowFile(i % 2 ? b : a, q);
    }
    // The last request's Loaded comes through the event loop, so nothing
    // before this line has seen it (an earlier one may have loaded in a wait).
    const qsizetype before = loaded.count();
    QTRY_VERIFY_WITH_TIMEOUT(loaded.count() > before, 20000);
    QTest::qWait(100);
    ticker.stop();
    const qint64 uiCpuMs = ThreadCpuMs() - uiCpuAtStart;
    QCOMPARE(pane.Shown().Hits, qint64(TQelPreviewSearch::kMaxHits));
    qInfo("longest stall %lld ms, UI thread CPU %lld ms", longest, uiCpuMs);
    // The UI thread's own processor time, not a wall-clock stall: a build
    // beside the tests stretches stalls, not the work done on this thread
    // (seconds when the document was filled here).
    QVERIFY2(uiCpuMs < 400, qPrintable(QString::number(uiCpuMs)));
  }

  // Inside: a member of an archive, a page of a PDF, named in the preview;
  // without the options the file's own bytes.
  void insideContainers() {
    const QString fx = FDir.filePath(QStringLiteral("fx"));
    const QString cmd = QStringLiteral("python3 '%1/make_fixtures.py' '%2'").arg(QStringLiteral(QEL_SOURCE_TESTS), fx);
    QCOMPARE(std::system(qPrintable(cmd)), 0);
    TQelPreviewQuery q;
    q.Expression = QStringLiteral("omega");
    q.Sources.Archives = q.Sources.Documents = true;
    const TQelPreview zip = TQelPreviewSearch::Load(fx + QStringLiteral("/tree.zip"), q);
    QVERIFY2(zip.Error.isEmpty(), qPrintable(zip.Error));
    QCOMPARE(zip.Inside, QStringLiteral("dir/deep/e.txt"));
    QCOMPARE(Render(zip), QStringLiteral("2:epsilon|3:epsilon|4:[omega]"));
    q.Expression = QStringLiteral("gamma");
    const TQelPreview pdf = TQelPreviewSearch::Load(fx + QStringLiteral("/report.pdf"), q);
    QCOMPARE(pdf.Inside, QStringLiteral("page 3"));
    QCOMPARE(pdf.Hits, qint64(1));
    const TQelPreview bad = TQelPreviewSearch::Load(fx + QStringLiteral("/bad/secret.pdf"), q);
    QCOMPARE(bad.Error, QStringLiteral("encrypted"));
    q.Sources = TQelSourceOptions();
    QVERIFY(TQelPreviewSearch::Load(fx + QStringLiteral("/tree.zip"), q).Binary);
  }

  // In the window: selecting a row previews it with the last search's
  // expression, F3 and Shift+F3 move between hits, the Hits column and the
  // totals follow the search.
  void inTheWindow() {
    QVERIFY(QDir(FDir.path()).mkpath(QStringLiteral("win")));
    Write(QStringLiteral("win/one.txt"), "alpha\nbeta\nalpha alpha\n");
    Write(QStringLiteral("win/two.txt"), "beta\n");
    Write(QStringLiteral("win/three.txt"), "x alpha\n");
    QStringList messages;
    SetQelMessageFunction([&](QWidget*, const QString& Text, TMsgDlgType, unsigned) {
      messages << Text;
      return mrOk;
    });
    TfrmTQelFileGrep form;
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.findChild<QLineEdit*>(QStringLiteral("EditStartDir"))->setText(FDir.filePath(QStringLiteral("win")));
    form.findChild<QLineEdit*>(QStringLiteral("EditFileMasks"))->setText(QStringLiteral("*.txt"));
    form.findChild<QLineEdit*>(QStringLiteral("EditContent"))->setText(QStringLiteral("alpha"));
    form.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(messages, QStringList{"Finished!"}, 20000);
    TQelResultModel* rows = form.Results();
    QCOMPARE(rows->rowCount(), 2);
    auto* status = form.findChild<QLabel*>(QStringLiteral("StatusText"));
    QTRY_VERIFY(status->text().startsWith(QStringLiteral("2 files, 4 hits, ")));
    QVERIFY2(status->text().contains(QStringLiteral(" files searched in ")), qPrintable(status->text()));
    int one = rows->Row(0).Name == QStringLiteral("one.txt") ? 0 : 1;
    QCOMPARE(rows->Row(one).Hits, qint64(3));
    QCOMPARE(rows->Row(1 - one).Hits, qint64(1));

    TQelPreviewPane* pane = form.Preview();
    QSignalSpy loaded(pane, &TQelPreviewPane::Loaded);
    auto* list = form.findChild<QTableView*>(QStringLiteral("fl"));
    list->selectionModel()->clearCurrentIndex();  // the end of the search chose the first row
    list->setCurrentIndex(form.Shown()->index(one, 0));
    QVERIFY(loaded.wait(5000));
    QCOMPARE(Render(pane->Shown()), QStringLiteral("1:[alpha]|2:beta|3:[alpha] [alpha]"));
    QCOMPARE(pane->CurrentHit(), 0);
    QCOMPARE(pane->Caption(), QStringLiteral("one.txt \u2014 hit 1 of 3, 3 hits"));
    QTest::keyClick(&form, Qt::Key_F3);
    QCOMPARE(pane->CurrentHit(), 1);
    QTest::keyClick(&form, Qt::Key_F3, Qt::ShiftModifier);
    QTest::keyClick(&form, Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(pane->CurrentHit(), 2);  // round to the last
    SetQelMessageFunction(nullptr);
  }
};

QTEST_MAIN(PreviewTest)
#include "PreviewTest.moc"
