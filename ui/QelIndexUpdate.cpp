/*
 * Runs UpdateDefaultIndex on its own std::thread and reports progress and the end through queued
 * calls to the UI thread. The worker and the UI share a TControl: a stop flag that the walk polls,
 * and the current directory under a mutex. The counts are shared as atomics. FRunning turns false
 * only inside the queued end call, after the thread has been joined, so the next Start sees a
 * finished thread.
 */
#include "ui/QelIndexUpdate.h"

#include <QMetaObject>
#include <chrono>
#include <mutex>

#include "index/QelIndexBuilder.h"
#include "search/QelWalkControl.h"

namespace qel {

// Handed to the walk as its control; the worker only holds a raw pointer to it.
class TQelIndexUpdate::TControl : public TQelWalkControl {
 public:
  bool Cancelled() override { return Stop.load(std::memory_order_relaxed); }

  std::atomic<bool> Stop{false};
  std::mutex DirLock;
  std::string Dir;  // under DirLock
};

TQelIndexUpdate::TQelIndexUpdate(QObject* Parent) : QObject(Parent) {}

TQelIndexUpdate::~TQelIndexUpdate() {
  Cancel();
  Join();
}

void TQelIndexUpdate::Join() {
  if (FThread.joinable()) FThread.join();
}

void TQelIndexUpdate::Cancel() {
  if (FControl) FControl->Stop = true;
}

bool TQelIndexUpdate::Start(std::vector<std::string> Dirs) {
  if (FRunning) return false;
  // Normally a no-op, since the end call has already joined. FControl is replaced only after the
  // previous worker cannot touch it.
  Join();
  FRunning = true;
  FControl = std::make_unique<TControl>();
  for (auto* n : {&FSeen, &FRead, &FBytes, &FRemoved}) n->store(0);
  FProgressPosted = false;
  TControl* control = FControl.get();
  FThread = std::thread([this, control, Dirs = std::move(Dirs)] {
    const auto started = std::chrono::steady_clock::now();
    // The builder counts per directory; the totals add the finished ones.
    TQelIndexProgress done, last;
    std::string current;
    const auto progress = [&](const std::string& Dir, const TQelIndexProgress& P) {
      // On a directory change the previous directory's final counts move into done. Example: A
      // ended at 10 seen, and B reporting 3 shows 13.
      if (Dir != current) {
        done.FilesSeen += last.FilesSeen;
        done.FilesRead += last.FilesRead;
        done.BytesRead += last.BytesRead;
        done.FilesRemoved += last.FilesRemoved;
        last = {};
        current = Dir;
        std::lock_guard<std::mutex> g(control->DirLock);
        control->Dir = Dir;
      }
      last = P;
      FSeen = done.FilesSeen + P.FilesSeen;
      FRead = done.FilesRead + P.FilesRead;
      FBytes = done.BytesRead + P.BytesRead;
      FRemoved = done.FilesRemoved + P.FilesRemoved;
      // At most one progress call is queued at a time. It reads the atomics when it runs, so it
      // shows the latest counts.
      if (FProgressPosted.exchange(true)) return;
      QMetaObject::invokeMethod(
          this,
          [this, control] {
            // Cleared before reading, so a change after this read posts another call.
            FProgressPosted = false;
            QString dir;
            {
              std::lock_guard<std::mutex> g(control->DirLock);
              dir = QString::fromStdString(control->Dir);
            }
            emit Progress(dir, FSeen.load(), FRead.load(), FBytes.load());
          },
          Qt::QueuedConnection);
    };
    std::string problems;
    try {
      problems = UpdateDefaultIndex(Dirs, progress, control);
    } catch (const std::exception& e) {
      // Nothing may leave this thread.
      problems = e.what();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Read after the update returns, so a stop requested during the last entry still counts as
    // cancelled.
    const bool cancelled = control->Stop.load();
    QMetaObject::invokeMethod(
        this,
        [this, cancelled, text = QString::fromStdString(problems), seconds] {
          // The worker posts this as its last act, so join only waits for the thread to exit.
          Join();
          FRunning = false;
          emit Finished(cancelled, text, FRead.load(), FRemoved.load(), seconds);
        },
        Qt::QueuedConnection);
  });
  return true;
}

}  // namespace qel
