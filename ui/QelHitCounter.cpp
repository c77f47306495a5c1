/*
 * Recounts hits for a list of rows on a single-thread pool and posts the results to the UI thread
 * in queued calls. FRun is a run number. Start, Stop and the destructor each increment it, and
 * every worker check and every posted call compares its own number with FRun, so work and results
 * of an abandoned run are dropped.
 */
#include "ui/QelHitCounter.h"

#include <QThreadPool>

namespace qel {

namespace {
// Counts handed over per queued call: fewer events with many small files.
constexpr int kBatch = 64;
}  // namespace

TQelHitCounter::TQelHitCounter(QObject* Parent) : QObject(Parent), FPool(std::make_unique<QThreadPool>()) {
  // One thread, so a new run's task waits until the abandoned one sees the new number and returns.
  FPool->setMaxThreadCount(1);
}

TQelHitCounter::~TQelHitCounter() {
  // Increments first so the running task stops early, then waits for it.
  ++FRun;
  FPool->waitForDone();
}

void TQelHitCounter::Stop() {
  ++FRun;
  FRunning = false;
}

void TQelHitCounter::Start(QStringList Paths, const TQelPreviewQuery& Query) {
  const quint64 run = ++FRun;
  FRunning = true;
  FPool->start([this, run, Paths = std::move(Paths), Query] {
    // Also handed to CountFileHits, so a single long file is interrupted too.
    const auto cancelled = [this, run] { return FRun.load() != run; };
    qint64 total = 0;
    QList<QPair<int, qint64>> batch;
    const auto send = [&] {
      QMetaObject::invokeMethod(
          this,
          [this, run, b = std::move(batch)] {
            // Checked again on the UI thread, because a batch can be queued just before a new
            // Start.
            if (FRun.load() != run) return;
            for (const auto& [row, hits] : b) emit Counted(row, hits);
          },
          Qt::QueuedConnection);
      batch.clear();
    };
    for (int i = 0; i < Paths.size(); ++i) {
      if (cancelled()) return;
      if (Paths[i].isEmpty()) continue;  // counted already
      const qint64 hits = TQelPreviewSearch::CountFileHits(Paths[i], Query, cancelled);
      // Rows that could not be read (-1) are still reported but are not added to the total.
      if (hits > 0) total += hits;
      batch.append({i, hits});
      if (batch.size() == kBatch) send();
    }
    if (!batch.isEmpty()) send();
    QMetaObject::invokeMethod(
        this,
        [this, run, total] {
          if (FRun.load() != run) return;
          FRunning = false;
          emit Finished(total);
        },
        Qt::QueuedConnection);
  });
}

}  // namespace qel
