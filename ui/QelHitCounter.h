// TQelHitCounter: fills the Hits column after a content search for the
// files the search's content test could not count as it read them (those
// read inside containers): it runs the expression again over each such
// file on a thread of its own (QelPreviewSearch.h: CountFileHits) and
// reports each count and the total on the UI thread. A new Start or Stop
// abandons the running count (the current file's read is cancelled); the
// destructor waits for the thread.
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

  // Counts Query's hits in Paths (row i is Paths[i]; an empty path: a row
  // counted already, left alone). Finished's total is of the rows counted.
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
