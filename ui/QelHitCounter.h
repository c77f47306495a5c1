// TQelHitCounter: fills the Hits column after a content search. The walk
// only answers whether a file matches; the counter runs the expression
// again over each found file on a thread of its own (QelPreviewSearch.h:
// CountFileHits) and reports each count and the total on the UI thread. A
// new Start or Stop abandons the running count (the current file's read is
// cancelled); the destructor waits for the thread.
#pragma once

#include <QObject>
#include <QStringList>
#include <atomic>
#include <memory>

#include "ui/QelPreviewSearch.h"

class QThreadPool;

namespace qel {

class TQelHitCounter : public QObject {
  Q_OBJECT

 public:
  explicit TQelHitCounter(QObject* Parent = nullptr);
  ~TQelHitCounter() override;

  // Counts Query's hits in Paths (row i is Paths[i]).
  void Start(QStringList Paths, const TQelPreviewQuery& Query);
  void Stop();
  bool Running() const { return FRunning; }

 signals:
  // Hits of -1: the file could not be read again.
  void Counted(int Row, qint64 Hits);
  void Finished(qint64 Total);

 private:
  std::unique_ptr<QThreadPool> FPool;
  std::atomic<quint64> FRun{0};
  bool FRunning = false;
};

}  // namespace qel
