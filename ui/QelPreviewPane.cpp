#include "ui/QelPreviewPane.h"

#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QThreadPool>
#include <QVBoxLayout>

#include <QFontDatabase>

namespace qel {

namespace {

// Line numbers as a fixed-width gutter before each line's text.
constexpr int kGutter = 8;

QTextCharFormat HitFormat(bool Current) {
  QTextCharFormat f;
  f.setBackground(Current ? QColor(255, 150, 50) : QColor(255, 230, 90));
  f.setForeground(Qt::black);
  return f;
}

}  // namespace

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
  if (Path.isEmpty()) {
    FLoading = false;
    FShown = TQelPreview();
    FHitSpans.clear();
    FCurrentHit = -1;
    FText->clear();
    FCaption->clear();
    return;
  }
  FLoading = true;
  FCaption->setText(QStringLiteral("%1 \u2014 reading...").arg(QFileInfo(Path).fileName()));
  FPool->start([this, request, Path, Query] {
    // Superseded before it started: nothing to do.
    if (request != FRequest.load()) return;
    TQelPreview preview = TQelPreviewSearch::Load(Path, Query);
    QMetaObject::invokeMethod(
        this, [this, request, Path, p = std::move(preview)]() mutable { Present(request, Path, std::move(p)); },
        Qt::QueuedConnection);
  });
}

void TQelPreviewPane::Present(quint64 Request, const QString& Path, TQelPreview Preview) {
  if (Request != FRequest.load()) return;
  FLoading = false;
  FShown = std::move(Preview);
  FHitSpans.clear();
  FCurrentHit = -1;
  FText->clear();

  QTextDocument* doc = FText->document();
  QTextCursor cursor(doc);
  QTextCharFormat plain;
  QTextCharFormat number;
  number.setForeground(QColor(128, 128, 128));
  std::int64_t previous = 0;
  bool first = true;
  if (FShown.Binary) {
    cursor.insertText(QStringLiteral("binary file"), plain);
  } else if (!FShown.Error.isEmpty()) {
    cursor.insertText(FShown.Error, plain);
  }
  for (const TQelPreviewLine& line : FShown.Lines) {
    if (!first) cursor.insertBlock();
    if (!first && line.Number != previous + 1) {
      cursor.insertText(QStringLiteral("%1").arg(QStringLiteral("..."), kGutter - 2), number);
      cursor.insertBlock();
    }
    first = false;
    previous = line.Number;
    cursor.insertText(QStringLiteral("%1: ").arg(line.Number, kGutter - 2), number);
    const int textStart = cursor.position();
    cursor.insertText(line.Text, plain);
    for (const TQelPreviewMark& m : line.Marks) FHitSpans.append({textStart + m.Start, m.Length});
  }
  FFileName = QFileInfo(Path).fileName();
  FCaption->setText(Caption());
  FCaption->setToolTip(Path);
  MarkCurrentHit();
  if (!FHitSpans.isEmpty()) {
    FCurrentHit = 0;
    MarkCurrentHit();
  } else {
    FText->moveCursor(QTextCursor::Start);
  }
  emit Loaded();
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
  } else if (!FShown.Lines.isEmpty() && FShown.Lines.size() >= TQelPreviewSearch::kFirstLines) {
    parts << QStringLiteral("the first %1 lines").arg(FShown.Lines.size());
  }
  if (FShown.ReadCut) parts << QStringLiteral("searched the first %1 MiB").arg(TQelPreviewSearch::kReadLimit >> 20);
  if (FCurrentHit >= 0) parts.prepend(QStringLiteral("hit %1 of %2").arg(FCurrentHit + 1).arg(FHitSpans.size()));
  const QString details = parts.join(QStringLiteral(", "));
  const QString name = FShown.Inside.isEmpty() ? FFileName : FFileName + QStringLiteral("//") + FShown.Inside;
  return details.isEmpty() ? name : name + QStringLiteral(" \u2014 ") + details;
}

void TQelPreviewPane::MarkCurrentHit() {
  QList<QTextEdit::ExtraSelection> marks;
  for (int i = 0; i < FHitSpans.size(); ++i) {
    QTextEdit::ExtraSelection s;
    s.cursor = QTextCursor(FText->document());
    s.cursor.setPosition(FHitSpans[i].first);
    s.cursor.setPosition(FHitSpans[i].first + FHitSpans[i].second, QTextCursor::KeepAnchor);
    s.format = HitFormat(i == FCurrentHit);
    marks.append(s);
  }
  FText->setExtraSelections(marks);
  if (FCurrentHit >= 0) {
    QTextCursor c(FText->document());
    c.setPosition(FHitSpans[FCurrentHit].first);
    FText->setTextCursor(c);
    FText->ensureCursorVisible();
    FCaption->setText(Caption());
  }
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
