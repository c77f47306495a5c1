#include "index/QelIndexPipeline.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/QelThread.h"

namespace qel {

namespace {

// Reading for the index leaves the access time alone: the files' "accessed"
// dates are their users', and a search would otherwise see them move behind
// it. O_NOATIME is the owner's (or a capable process's) only.
int OpenUntouched(int DirFd, const char* Name) {
  constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  const int fd = ::openat(DirFd, Name, kFlags | O_NOATIME);
  return fd >= 0 || errno != EPERM ? fd : ::openat(DirFd, Name, kFlags);
}

// A build's batches written together once they stand for this many (of
// the size each reader fills): the kernel tree's fit in one write, a
// larger tree's are written in a few.
constexpr std::size_t kRunBatches = 16;

}  // namespace

// A directory's descriptor, shared by its jobs, closed with the last.
struct TQelIndexPipeline::TDir {
  int Fd = -1;
  ~TDir() {
    if (Fd >= 0) ::close(Fd);
  }
};

TQelIndexPipeline::TQelIndexPipeline(TQelIndexDb& Db, bool Recent, unsigned Readers, std::size_t BatchBytes,
                                     bool FlushWhenIdle)
    : FDb(Db), FRecent(Recent), FBatchBytes(BatchBytes), FFlushWhenIdle(FlushWhenIdle) {
  if (!Recent) {
    const std::string& path = Db.Path();
    const std::size_t slash = path.rfind('/');
    FRuns = std::make_unique<TQelSegmentRuns>(slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash));
  }
  if (Readers == 0) Readers = ProcessorCount();
  FReaders.reserve(Readers);
  for (unsigned i = 0; i < Readers; ++i) FReaders.emplace_back([this, i] { Read(i); });
  FWriter = std::thread([this] { Write(); });
}

TQelIndexPipeline::~TQelIndexPipeline() {
  {
    std::lock_guard<std::mutex> g(FLock);
    FQuit = true;
  }
  FWork.notify_all();
  FRoom.notify_all();
  for (std::thread& t : FReaders) t.join();
  {
    std::lock_guard<std::mutex> g(FLock);
    FReaders.clear();
  }
  FWritable.notify_all();
  FWriter.join();
}

void TQelIndexPipeline::Rethrow() {
  if (FFailure) std::rethrow_exception(FFailure);
}

void TQelIndexPipeline::Add(int DirFd, std::vector<TFile> Files, const TQelSourceOptions& Sources) {
  if (Files.empty()) return;
  auto dir = std::make_shared<TDir>();
  dir->Fd = ::fcntl(DirFd, F_DUPFD_CLOEXEC, 0);
  std::unique_lock<std::mutex> lk(FLock);
  Rethrow();
  // Bounded: the caller does not run far ahead of the readers.
  FRoom.wait(lk, [&] { return FQueuedFiles < 4096 || FFailure; });
  Rethrow();
  FGiven += Files.size();
  FQueuedFiles += Files.size();
  FJobs.push_back({std::move(dir), std::move(Files), Sources});
  lk.unlock();
  FWork.notify_one();
}

void TQelIndexPipeline::Finish() {
  std::unique_lock<std::mutex> lk(FLock);
  FFlush = true;
  FWork.notify_all();
  FIdle.wait(lk, [&] { return FDone == FGiven; });
  FFlush = false;
  Rethrow();
  if (!FRuns) return;
  // Every batch handed over is in the runs, and the writer waits for more:
  // the runs and the database are this thread's until the next Add.
  lk.unlock();
  WriteRuns();
}

void TQelIndexPipeline::WriteRuns() {
  std::vector<TDone> done;
  done.swap(FRunsDone);
  const TQelFileId base = FRuns->Write(FDb);
  for (TDone& d : done) d.Id += base;
  if (FOnDone && !done.empty()) FOnDone(done);
}

std::size_t TQelIndexPipeline::Waiting() {
  std::lock_guard<std::mutex> g(FLock);
  return FGiven - FDone;
}

bool TQelIndexPipeline::Busy() {
  std::lock_guard<std::mutex> g(FLock);
  return FDone < FGiven;
}

void TQelIndexPipeline::Hand(std::unique_ptr<TQelPostingBatch> Batch, std::vector<TDone> Failed,
                             std::vector<std::uint64_t> Tags) {
  std::unique_lock<std::mutex> lk(FLock);
  // One batch waiting per reader at most: memory stays bounded when the
  // writer is the slower side.
  FRoom.wait(lk, [&] { return FWrites.size() < FReaders.size() || FQuit; });
  FWrites.push_back({std::move(Batch), std::move(Tags), std::move(Failed)});
  lk.unlock();
  FWritable.notify_one();
}

void TQelIndexPipeline::Read(unsigned) {
  TQelFileReader reader;
  auto batch = std::make_unique<TQelPostingBatch>();
  std::vector<std::uint64_t> tags;
  std::vector<TDone> failed;
  auto hand = [&] {
    if (batch->Empty() && failed.empty()) return;
    Hand(std::move(batch), std::move(failed), std::move(tags));
    batch = std::make_unique<TQelPostingBatch>();
    failed.clear();
    tags.clear();
  };
  for (;;) {
    TJob job;
    {
      std::unique_lock<std::mutex> lk(FLock);
      const bool holding = !batch->Empty() || !failed.empty();
      FWork.wait(lk, [&] { return !FJobs.empty() || FQuit || ((FFlush || FFlushWhenIdle) && holding); });
      if (FJobs.empty()) {
        lk.unlock();
        hand();
        if (FQuit) return;
        continue;
      }
      job = std::move(FJobs.front());
      FJobs.pop_front();
      FQueuedFiles -= job.Files.size();
      ++FReading;
    }
    FRoom.notify_all();
    for (TFile& f : job.Files) {
      const int fd = job.Dir->Fd < 0 ? -1 : OpenUntouched(job.Dir->Fd, f.Name.c_str());
      const TQelFileReader::TOutcome outcome =
          fd < 0 ? TQelFileReader::TOutcome::Failed : reader.Read(fd, FControl, job.Sources);
      if (fd >= 0) ::close(fd);
      switch (outcome) {
        case TQelFileReader::TOutcome::Failed:
        case TQelFileReader::TOutcome::Changed: ++FCounts.Errors; [[fallthrough]];
        case TQelFileReader::TOutcome::Cancelled: failed.push_back({f.Tag, 0, {}, 0}); continue;
        case TQelFileReader::TOutcome::Racy: ++FCounts.Racy; break;
        case TQelFileReader::TOutcome::Indexed:
        case TQelFileReader::TOutcome::AnyContent:
          ++FCounts.FilesRead;
          FCounts.BytesRead += reader.Bytes();
          break;
      }
      const bool lists = outcome == TQelFileReader::TOutcome::Indexed;
      const std::size_t cost = TQelPostingBatch::Cost(f.Path, lists ? reader.Trigrams().size() : 0);
      // A file's lists go into one batch: a large file starts a batch of its own.
      if (!batch->Empty() && batch->Size() + cost > FBatchBytes) hand();
      batch->Add({std::move(f.Path), reader.Stamp(), reader.Flags(outcome), f.Replaces},
                 lists ? &reader.Trigrams() : nullptr);
      tags.push_back(f.Tag);
      if (batch->Size() >= FBatchBytes) hand();
    }
    {
      std::lock_guard<std::mutex> g(FLock);
      --FReading;
    }
  }
}

void TQelIndexPipeline::Write() {
  for (;;) {
    TWrite w;
    {
      std::unique_lock<std::mutex> lk(FLock);
      FWritable.wait(lk, [&] { return !FWrites.empty() || (FQuit && FReaders.empty()); });
      if (FWrites.empty()) return;
      w = std::move(FWrites.front());
      FWrites.pop_front();
    }
    FRoom.notify_all();
    const std::size_t files = w.Tags.size() + w.Failed.size();
    std::vector<TDone> done = std::move(w.Failed);
    bool failure = false;
    {
      std::lock_guard<std::mutex> g(FLock);
      failure = bool(FFailure);
    }
    // After a failure the rest is dropped: the failure is raised to the caller.
    if (w.Batch && !w.Batch->Empty() && !failure && FRuns) {
      try {
        const std::uint32_t first = FRuns->Add(*w.Batch);
        const auto& written = w.Batch->Files();
        if (FOnDone)
          for (std::size_t i = 0; i < written.size(); ++i)
            FRunsDone.push_back({w.Tags[i], TQelFileId(first + i), written[i].Stamp, written[i].Flags});
        if (FRuns->Bytes() >= kRunBatches * FBatchBytes) WriteRuns();
      } catch (...) {
        std::lock_guard<std::mutex> g(FLock);
        FFailure = std::current_exception();
      }
    } else if (w.Batch && !w.Batch->Empty() && !failure) {
      try {
        const TQelFileId base = w.Batch->Write(FDb, FRecent);
        const auto& written = w.Batch->Files();
        for (std::size_t i = 0; i < written.size(); ++i)
          done.push_back({w.Tags[i], TQelFileId(base + i), written[i].Stamp, written[i].Flags});
      } catch (...) {
        std::lock_guard<std::mutex> g(FLock);
        FFailure = std::current_exception();
      }
    }
    if (FOnDone && !done.empty()) FOnDone(done);
    {
      std::lock_guard<std::mutex> g(FLock);
      FDone += files;
    }
    FIdle.notify_all();
    FRoom.notify_all();
  }
}

}  // namespace qel
