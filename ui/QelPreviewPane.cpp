#include "ui/QelPreviewPane.h"

#include <QEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QThread>
#include <QThreadPool>
#include <QVBoxLayout>
#include <algorithm>

namespace qel {

namespace {

// Line numbers as a fixed-width gutter before each line's text.
constexpr int kGutter = 8;

// Hits on the palette's colours, so a dark theme keeps them readable: the
// highlight laid thinly over the base under the ordinary text, the current
// hit as a selection.
TQelPreviewColors ColorsOf(const QPalette& P) {
  TQelPreviewColors c;
  const QColor base = P.color(QPalette::Base), mark = P.color(QPalette::Highlight);
  auto mix = [](float From, float To) { return From + (To - From) * 0.35f; };
  c.Hit = QColor::fromRgbF(mix(base.redF(), mark.redF()), mix(base.greenF(), mark.greenF()),
                           mix(base.blueF(), mark.blueF()));
  c.Text = P.color(QPalette::Text);
  c.Current = mark;
  c.CurrentText = P.color(QPalette::HighlightedText);
  c.Aside = P.color(QPalette::PlaceholderText);
  return c;
}

}  // namespace

// The text document of a preview, built on the pane's thread: it has no
// layout yet (the view gives it one), so nothing here touches fonts.
std::unique_ptr<QTextDocument> TQelPreviewPane::Build(const TQelPreview& Shown, const TQelPreviewColors& Colors,
                                                      const QFont& Font, QList<QPair<int, int>>& HitSpans) {
  auto doc = std::make_unique<QTextDocument>();
  doc->setDefaultFont(Font);
  doc->setUndoRedoEnabled(false);
  QTextCursor cursor(doc.get());
  cursor.beginEditBlock();
  QTextCharFormat plain, aside, hit;
  aside.setForeground(Colors.Aside);
  hit.setBackground(Colors.Hit);
  hit.setForeground(Colors.Text);
  std::int64_t previous = 0;
  bool first = true;
  if (Shown.Binary) {
    cursor.insertText(QStringLiteral("binary file"), plain);
  } else if (!Shown.Error.isEmpty()) {
    cursor.insertText(Shown.Error, plain);
  }
  for (const TQelPreviewLine& line : Shown.Lines) {
    if (!first) cursor.insertBlock();
    if (!first && line.Number != previous + 1) {
      cursor.insertText(QStringLiteral("%1").arg(QStringLiteral("..."), kGutter - 2), aside);
      cursor.insertBlock();
    }
    first = false;
    previous = line.Number;
    cursor.insertText(QStringLiteral("%1: ").arg(line.Number, kGutter - 2), aside);
    const int textStart = cursor.position();
    // The text in runs: plain, cut marks aside; each further row of a long
    // line's windows a block of its own under a blank gutter.
    int at = 0;
    auto upTo = [&](int End) {
      if (End > at) cursor.insertText(line.Text.mid(at, End - at), plain);
      at = std::max(at, End);
    };
    for (qsizetype c = 0, r = 0; c < line.Cuts.size() || r < line.Rows.size();) {
      if (r < line.Rows.size() && (c == line.Cuts.size() || line.Rows[r] <= line.Cuts[c])) {
        upTo(line.Rows[r++]);
        cursor.insertBlock();
        cursor.insertText(QString(kGutter, QLatin1Char(' ')), aside);
      } else {
        upTo(line.Cuts[c]);
        cursor.insertText(line.Text.mid(line.Cuts[c], 1), aside);
        at = line.Cuts[c++] + 1;
      }
    }
    upTo(int(line.Text.size()));
    // Hits on their colour, where their row put them.
    for (const TQelPreviewMark& m : line.Marks) {
      const auto rows = std::upper_bound(line.Rows.begin(), line.Rows.end(), m.Start) - line.Rows.begin();
      const int start = textStart + m.Start + int(rows) * (1 + kGutter);
      HitSpans.append({start, m.Length});
      QTextCursor mark(doc.get());
      mark.setPosition(start);
      mark.setPosition(start + m.Length, QTextCursor::KeepAnchor);
      mark.mergeCharFormat(hit);
    }
  }
  cursor.endEditBlock();
  return doc;
}

TQelPreviewPane::TQelPreviewPane(QWidget* Parent) : QWidget(Parent), FPool(std::make_unique<QThreadPool>()) {
  setObjectName(QStringLiteral("PreviewPane"));
  FPool->setMaxThreadCount(1);
  FCaption = new QLabel(this);
  FCaption->setObjectName(QStringLiteral("PreviewCaption"));
  FCaption->setTextInteractionFlags(Qt::TextSelectableByMouse);
  FCaption->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  FText = new QPlainTextEdit(this);
  FText->setObjectName(QStringLiteral("PreviewText"));
  FText->setReadOnly(true);
  FText->setLineWrapMode(QPlainTextEdit::NoWrap);
  FText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 2, 4, 2);
  layout->setSpacing(2);
  layout->addWidget(FCaption);
  layout->addWidget(FText, 1);
}

TQelPreviewPane::~TQelPreviewPane() {
  ++FRequest;
  FPool->waitForDone();
}

void TQelPreviewPane::ShowFile(const QString& Path, const TQelPreviewQuery& Query) {
  const quint64 request = ++FRequest;
  FPath = Path;
  FQuery = Query;
  if (Path.isEmpty()) {
    FLoading = false;
    FShown = TQelPreview();
    FHitSpans.clear();
    FCurrentHit = -1;
    FText->setExtraSelections({});
    FText->clear();
    FCaption->clear();
    return;
  }
  FLoading = true;
  FCaption->setText(QStringLiteral("%1 \u2014 reading...").arg(QFileInfo(Path).fileName()));
  Start(request, Path, [Path, Query] { return TQelPreviewSearch::Load(Path, Query); });
}

// Reads (Make) and builds the document on the pane's thread; the newest
// request wins, so one superseded before it starts is skipped and one
// superseded on the way is dropped.
void TQelPreviewPane::Start(quint64 Request, const QString& Path, std::function<TQelPreview()> Make) {
  QThread* ui = thread();
  FPool->start([this, Request, Path, Make = std::move(Make), colors = ColorsOf(palette()), font = FText->font(), ui] {
    if (Request != FRequest.load()) return;
    TQelPreview preview = Make();
    if (Request != FRequest.load()) return;
    QList<QPair<int, int>> spans;
    std::unique_ptr<QTextDocument> doc = Build(preview, colors, font, spans);
    doc->moveToThread(ui);
    QMetaObject::invokeMethod(
        this,
        [this, Request, Path, p = std::move(preview), d = std::move(doc), s = std::move(spans)]() mutable {
          Present(Request, Path, std::move(p), std::move(d), std::move(s));
        },
        Qt::QueuedConnection);
  });
}

void TQelPreviewPane::Present(quint64 Request, const QString& Path, TQelPreview Preview,
                              std::unique_ptr<QTextDocument> Document, QList<QPair<int, int>> HitSpans) {
  if (Request != FRequest.load()) return;
  FLoading = false;
  FShown = std::move(Preview);
  FHitSpans = std::move(HitSpans);
  FCurrentHit = -1;
  // The view lays out only what it shows.
  Document->setDocumentLayout(new QPlainTextDocumentLayout(Document.get()));
  Document->setParent(this);
  // The view deletes a document of its own itself.
  QTextDocument* old = FText->document();
  if (old && old->parent() != this) old = nullptr;
  FText->setExtraSelections({});
  FText->setDocument(Document.release());
  delete old;
  FFileName = QFileInfo(Path).fileName();
  FCaption->setToolTip(Path);
  if (!FHitSpans.isEmpty()) {
    FCurrentHit = std::clamp(FKeepHit, 0, int(FHitSpans.size()) - 1);
    MarkCurrentHit();
  } else {
    FText->moveCursor(QTextCursor::Start);
    FCaption->setText(Caption());
  }
  FKeepHit = 0;
  emit Loaded();
}

void TQelPreviewPane::changeEvent(QEvent* Event) {
  QWidget::changeEvent(Event);
  if (Event->type() != QEvent::PaletteChange || FLoading || FPath.isEmpty()) return;
  // The hits take the new colours: the same preview built again, at the same hit.
  FKeepHit = std::max(FCurrentHit, 0);
  FLoading = true;
  Start(++FRequest, FPath, [p = FShown] { return p; });
}

QString TQelPreviewPane::Caption() const {
  QStringList parts;
  if (FShown.Binary) {
    parts << QStringLiteral("binary file");
  } else if (!FShown.Error.isEmpty()) {
    parts << FShown.Error;
  } else if (FShown.Hits > 0 || !FHitSpans.isEmpty()) {
    parts << (FShown.HitsCut ? QStringLiteral("showing the first %1 hits").arg(FShown.Hits)
                             : QStringLiteral("%1 hit%2").arg(FShown.Hits).arg(FShown.Hits == 1 ? "" : "s"));
  } else if (FShown.FirstLines) {
    if (!FQuery.Expression.isEmpty()) parts << QStringLiteral("no hits to mark");
    if (FShown.Lines.size() >= TQelPreviewSearch::kFirstLines)
      parts << QStringLiteral("the first %1 lines").arg(FShown.Lines.size());
  }
  if (FShown.ReadCut) parts << QStringLiteral("searched the first %1 MiB").arg(TQelPreviewSearch::kReadLimit >> 20);
  if (FCurrentHit >= 0) parts.prepend(QStringLiteral("hit %1 of %2").arg(FCurrentHit + 1).arg(FHitSpans.size()));
  const QString details = parts.join(QStringLiteral(", "));
  const QString name = FShown.Inside.isEmpty() ? FFileName : FFileName + QStringLiteral("//") + FShown.Inside;
  return details.isEmpty() ? name : name + QStringLiteral(" \u2014 ") + details;
}

// The other hits are marked in the document; only the current one is a
// selection on top, so F3 changes one mark.
void TQelPreviewPane::MarkCurrentHit() {
  if (FCurrentHit < 0) return;
  const TQelPreviewColors colors = ColorsOf(palette());
  QTextEdit::ExtraSelection s;
  s.cursor = QTextCursor(FText->document());
  s.cursor.setPosition(FHitSpans[FCurrentHit].first);
  s.cursor.setPosition(FHitSpans[FCurrentHit].first + FHitSpans[FCurrentHit].second, QTextCursor::KeepAnchor);
  s.format.setBackground(colors.Current);
  s.format.setForeground(colors.CurrentText);
  FText->setExtraSelections({s});
  QTextCursor c(FText->document());
  c.setPosition(FHitSpans[FCurrentHit].first);
  FText->setTextCursor(c);
  FText->ensureCursorVisible();
  FCaption->setText(Caption());
}

void TQelPreviewPane::NextHit() {
  if (FHitSpans.isEmpty()) return;
  FCurrentHit = (FCurrentHit + 1) % int(FHitSpans.size());
  MarkCurrentHit();
}

void TQelPreviewPane::PreviousHit() {
  if (FHitSpans.isEmpty()) return;
  FCurrentHit = (FCurrentHit + int(FHitSpans.size()) - 1) % int(FHitSpans.size());
  MarkCurrentHit();
}

}  // namespace qel
