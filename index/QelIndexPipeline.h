// Indexing files on every core with one writer. The caller gives the files
// to read a directory at a time (its descriptor and the names); reader
// threads read them (TQelFileReader), each into a batch of its own
// (TQelPostingBatch), and hand a full batch to the writer thread, the only
// one that uses the database. So the work handed between threads is a
// directory's names one way and a batch of many files the other, never a
// file at a time; the batches' memory stays bounded (one per reader and
// one being written), and a batch is one transaction as with one thread.
//
// The files of one batch get consecutive ids in the order that reader read
// them; batches are written in the order they are handed over, so the
// segments of a trigram still have disjoint, increasing id ranges.
//
// A build (segments not to the recent table) keeps its batches in a
// temporary file (TQelSegmentRuns) and writes them together, one segment
// per trigram, in one transaction: in Finish, or once they hold
// kRunBatches batches' worth, so a build stopped half-way keeps most of
// what it read and the temporary file stays bounded.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "index/QelFileReader.h"
#include "index/QelIndexDb.h"
#include "index/QelPostingBatch.h"
#include "index/QelSegmentRuns.h"
#include "search/QelWalkControl.h"

namespace qel {

class TQelIndexPipeline {
 public:
  struct TFile {
    std::string Name;  // in its directory
    std::string Path;  // as the index stores it
    std::int64_t Replaces = -1;
    std::uint64_t Tag = 0;  // the caller's, given back
  };
  // A file done: written with Id (0: not indexed, it failed or changed
  // while read; it stays unknown).
  struct TDone {
    std::uint64_t Tag = 0;
    TQelFileId Id = 0;
    TQelFileStamp Stamp;
    std::uint32_t Flags = 0;
  };
  struct TCounts {
    std::atomic<std::int64_t> FilesRead{0}, BytesRead{0}, Errors{0}, Racy{0};
  };

  // Db is used on the writer thread only while the pipeline runs; Recent:
  // segments go to the table of recent ones. Readers: 0 for one per
  // processor. With FlushWhenIdle a reader hands over what it holds as soon
  // as nothing is queued (a service wants files indexed soon), else only
  // full batches until Finish (a build wants few, large batches).
  TQelIndexPipeline(TQelIndexDb& Db, bool Recent, unsigned Readers, std::size_t BatchBytes, bool FlushWhenIdle);
  ~TQelIndexPipeline();
  TQelIndexPipeline(const TQelIndexPipeline&) = delete;
  TQelIndexPipeline& operator=(const TQelIndexPipeline&) = delete;

  // Called on the writer thread once a batch is committed, and for files
  // that could not be indexed.
  void SetOnDone(std::function<void(const std::vector<TDone>&)> OnDone) { FOnDone = std::move(OnDone); }
  // Asked between chunks (cancel, pause); null: none. Set before Add.
  void SetControl(TQelWalkControl* Control) { FControl = Control; }
  // Queues Files of the directory open as DirFd (duplicated here), to be
  // read inside containers as Sources enable; waits while many files are
  // queued. Raises the writer's failure.
  void Add(int DirFd, std::vector<TFile> Files, const TQelSourceOptions& Sources = {});
  // Every file given is done (and a build's written) on return; raises the
  // writer's failure.
  void Finish();
  // True while files are queued, read or written.
  bool Busy();
  // Files given and not done yet.
  std::size_t Waiting();
  const TCounts& Counts() const { return FCounts; }

 private:
  struct TDir;
  struct TJob {
    std::shared_ptr<TDir> Dir;
    std::vector<TFile> Files;
    TQelSourceOptions Sources;
  };
  void Read(unsigned Reader);
  void Write();
  void Hand(std::unique_ptr<TQelPostingBatch> Batch, std::vector<TDone> Failed, std::vector<std::uint64_t> Tags);
  void Rethrow();

  TQelIndexDb& FDb;
  const bool FRecent;
  const std::size_t FBatchBytes;
  const bool FFlushWhenIdle;
  TQelWalkControl* FControl = nullptr;
  std::function<void(const std::vector<TDone>&)> FOnDone;
  TCounts FCounts;

  std::mutex FLock;
  std::condition_variable FWork;      // a job queued, or the end
  std::condition_variable FRoom;      // room in the job queue or the write queue
  std::condition_variable FWritable;  // a batch to write, or the end
  std::condition_variable FIdle;      // everything given is done
  std::deque<TJob> FJobs;             // under FLock
  std::size_t FQueuedFiles = 0;       // under FLock
  struct TWrite {
    std::unique_ptr<TQelPostingBatch> Batch;
    std::vector<std::uint64_t> Tags;  // of the batch's files, in order
    std::vector<TDone> Failed;
  };
  std::deque<TWrite> FWrites;         // under FLock
  std::size_t FGiven = 0, FDone = 0;  // files, under FLock
  unsigned FReading = 0;              // readers with a job, under FLock
  bool FFlush = false;                // under FLock: readers hand over what they hold
  bool FQuit = false;                 // under FLock
  std::exception_ptr FFailure;        // under FLock
  std::unique_ptr<TQelSegmentRuns> FRuns;  // a build's batches, on the writer thread until Finish
  std::vector<TDone> FRunsDone;             // their files, ids counted from the runs' first
  void WriteRuns();
  std::vector<std::thread> FReaders;
  std::thread FWriter;
};

}  // namespace qel
