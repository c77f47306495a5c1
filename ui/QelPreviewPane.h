// TQelPreviewPane: below the result list, the selected file's lines that
// hold hits, the hits highlighted, with line numbers and a few lines of
// context (QelPreviewSearch.h); F3 and Shift+F3 go to the next and previous
// hit. The file is read on a thread of the pane's own: the UI never waits
// for it, a newer request supersedes an older one, and the pane waits for
// its thread only when it is destroyed.
#pragma once

#include <QWidget>
#include <atomic>
#include <memory>

#include "ui/QelPreviewSearch.h"

class QLabel;
class QPlainTextEdit;
class QThreadPool;

namespace qel {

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

 signals:
  void Loaded();

 private:
  void Present(quint64 Request, const QString& Path, TQelPreview Preview);
  void MarkCurrentHit();

  QLabel* FCaption;
  QPlainTextEdit* FText;
  std::unique_ptr<QThreadPool> FPool;
  std::atomic<quint64> FRequest{0};
  bool FLoading = false;
  TQelPreview FShown;
  QString FFileName;
  // Document positions of the hits, in order.
  QList<QPair<int, int>> FHitSpans;
  int FCurrentHit = -1;
};

}  // namespace qel
