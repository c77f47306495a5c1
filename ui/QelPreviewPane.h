// TQelPreviewPane: below the result list, the selected file's lines that
// hold hits, the hits highlighted, with line numbers and a few lines of
// context (QelPreviewSearch.h); F3 and Shift+F3 go to the next and previous
// hit. The file is read and its text document built on a thread of the
// pane's own: the UI never waits for either, a newer request supersedes an
// older one (whose result is dropped), and the pane waits for its thread
// only when it is destroyed. Hits take their colours from the palette.
#pragma once

#include <QColor>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>

#include "ui/QelPreviewSearch.h"

class QLabel;
class QPlainTextEdit;
class QTextDocument;
class QThreadPool;

namespace qel {

struct TQelPreviewColors {
  QColor Hit, Text;             // a hit
  QColor Current, CurrentText;  // the current hit
  QColor Aside;                 // line numbers, gaps and cut marks
};

class TQelPreviewPane : public QWidget {
  Q_OBJECT

 public:
  explicit TQelPreviewPane(QWidget* Parent = nullptr);
  ~TQelPreviewPane() override;

  // Shows Path under Query; an empty Path empties the pane.
  void ShowFile(const QString& Path, const TQelPreviewQuery& Query);
  void NextHit();
  void PreviousHit();

  // What is shown (for tests and tools): the preview of the last file
  // loaded, whether a load is under way, and the current hit (-1: none).
  const TQelPreview& Shown() const { return FShown; }
  bool Loading() const { return FLoading; }
  int CurrentHit() const { return FCurrentHit; }
  QString Caption() const;
  QPlainTextEdit* TextView() const { return FText; }

  static std::unique_ptr<QTextDocument> Build(const TQelPreview& Shown, const TQelPreviewColors& Colors,
                                              const QFont& Font, QList<QPair<int, int>>& HitSpans);

 signals:
  void Loaded();

 protected:
  void changeEvent(QEvent* Event) override;

 private:
  void Start(quint64 Request, const QString& Path, std::function<TQelPreview()> Make);
  void Present(quint64 Request, const QString& Path, TQelPreview Preview, std::unique_ptr<QTextDocument> Document,
               QList<QPair<int, int>> HitSpans);
  void MarkCurrentHit();

  QLabel* FCaption;
  QPlainTextEdit* FText;
  std::unique_ptr<QThreadPool> FPool;
  std::atomic<quint64> FRequest{0};
  bool FLoading = false;
  TQelPreview FShown;
  QString FPath, FFileName;
  TQelPreviewQuery FQuery;
  // Document positions of the hits, in order.
  QList<QPair<int, int>> FHitSpans;
  int FCurrentHit = -1;
  int FKeepHit = 0;  // the hit to show once the preview is built again
};

}  // namespace qel
