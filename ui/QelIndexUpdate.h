// TQelIndexUpdate: "Update index" off the UI thread. Start runs the index
// update of some directories (UpdateDefaultIndex) on a thread of its own;
// its progress reaches the UI thread at most every 100 ms, the latest
// counts only, and the end once, with what went wrong. Cancel asks the walk
// to stop at its next entry (what was committed is kept); the destructor
// cancels and waits.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qel {

class TQelIndexUpdate : public QObject {
  Q_OBJECT

 public:
  explicit TQelIndexUpdate(QObject* Parent = nullptr);
  ~TQelIndexUpdate() override;

  // Starts an update unless one runs; false when one runs.
  bool Start(std::vector<std::string> Dirs);
  void Cancel();
  bool Running() const { return FRunning; }

 signals:
  // Dir: the directory being indexed (its real path).
  void Progress(const QString& Dir, qint64 FilesSeen, qint64 FilesRead, qint64 BytesRead);
  // Problems: what went wrong, one a line; empty when nothing did.
  void Finished(bool Cancelled, const QString& Problems, qint64 FilesRead, qint64 FilesRemoved, double Seconds);

 private:
  class TControl;
  void Join();

  std::unique_ptr<TControl> FControl;
  std::thread FThread;
  bool FRunning = false;
  // The run's counts, set by the worker and read by the UI thread.
  std::atomic<std::int64_t> FSeen{0}, FRead{0}, FBytes{0}, FRemoved{0};
  std::atomic<bool> FProgressPosted{false};
};

}  // namespace qel
