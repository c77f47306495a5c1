// The directory walk on every core, reporting exactly what a walk on one
// thread (TQelWalker) reports, in the same order, on the calling thread.
//
// Work is handed over per directory and per chunk of a directory's files,
// never per file (QelWalkTask.h): the thread that takes a directory opens
// and lists it, checks it is not one of its own ancestors, cuts its file
// pass into chunks and makes its subdirectories directories of their own;
// the thread that takes a chunk reads the entries' status where the filter
// or the sink needs it, applies the filter, runs the content tests and
// leaves the chunk's reports. The calling thread releases the reports to
// the sink in walk order: a directory's entry, its chunks, then its
// subdirectories depth first, with the pause and cancel checks of a walk
// on one thread at the same places. When nobody has taken the unit it
// needs next, it does that one itself, passing the chunk's reports on as it
// makes them; it takes nothing else, so it never sits in a file that the
// sink is not about to hear of.
//
// What a walk on one thread decides by its order, this one decides when it
// releases: a directory reached through a link is walked only if the walk
// has not walked it before, so such a directory is listed ahead but its
// files and subdirectories are made only once its turn comes. A directory
// that is one of its own ancestors is refused by the thread that lists it
// (a cycle never runs ahead) and again, with the same answer, at its turn.
//
// Bounds: the listings held ahead of the sink (a file that takes long holds
// back at most that much finished work), the descriptors (a budget from
// the open-file limit, TQelDescriptorBudget: a directory whose descriptor
// cannot be kept is opened again from its nearest open ancestor and
// checked to be the same), and a descriptor limit reached all the same is
// waited out, not reported. Pause and cancel reach every thread within one
// file's chunk; a Stop from the sink ends the walk at once and nothing
// after it reaches the sink.
//
// What the filter and the sink need of each entry (TQelWalkSink::Needs) is
// read when the walk starts; fields a sink asks for later (LiveNeeds) are
// read for the entries it has not heard yet, when they are released.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/QelTypes.h"
#include "search/QelContentTest.h"
#include "search/QelDescriptorBudget.h"
#include "search/QelWalkControl.h"
#include "search/QelWalkFilter.h"
#include "search/QelWalkQueue.h"
#include "search/QelWalkSink.h"
#include "search/QelWalkTask.h"

namespace qel {

class TQelParallelWalker {
 public:
  // A content test for one of the other threads; StopCheck is asked between
  // the chunks of a file (it waits there while the walk is paused).
  using TMakeTest = std::function<std::unique_ptr<TQelContentTest>(std::function<bool()> StopCheck)>;

  // Threads: the threads that walk beside the calling one (fewer when the
  // open-file limit is low; with none, the calling thread does it all).
  // Content: the calling thread's content test, nullptr for none
  // (directories then pass like files); MakeTest makes one for each other
  // thread. Every argument must outlive the walker.
  TQelParallelWalker(const TQelWalkFilter& Filter, TQelWalkSink& Sink, TQelWalkControl& Control, unsigned Threads,
                     TQelContentTest* Content = nullptr, TMakeTest MakeTest = nullptr);
  ~TQelParallelWalker();
  TQelParallelWalker(const TQelParallelWalker&) = delete;
  TQelParallelWalker& operator=(const TQelParallelWalker&) = delete;

  void SetRecurse(bool Value) { FRecurse = Value; }
  // As TQelWalker's: a cancelled walk still enters each remaining start
  // directory and stops at its first entry.
  void SetEnterStartsWhenCancelled(bool Value) { FEnterStartsWhenCancelled = Value; }
  // What the content tests report of a found file's hits, handed to the
  // sink with Found (TQelWalkEntry::Hits); None, the default: nothing.
  void SetHitMode(TQelHitMode Mode) { FHitMode = Mode; }

  // Walks the start directories in order; an empty name is skipped. False
  // when the sink stopped the walk.
  bool Run(const std::vector<String>& StartDirs);

  // The other threads' content tests, made by the last Run.
  const std::vector<std::unique_ptr<TQelContentTest>>& OtherTests() const { return FOtherTests; }

 private:
  using Id = std::pair<dev_t, ino_t>;
  struct IdHash {
    std::size_t operator()(const Id& id) const {
      return std::hash<std::uint64_t>()(std::uint64_t(id.second) * 31 + std::uint64_t(id.first));
    }
  };
  // What a thread works with.
  struct TWorker {
    TQelContentTest* Test = nullptr;
    bool Helper = false;
    std::unique_ptr<TQelFoundHits> Hits;  // for the next file tested, when asked for
  };
  // Where the releasing thread stands in a chunk's reports.
  struct TDelivery {
    TQelWalkTask* T;
    TQelWalkChunk* C;
    int DirFd;  // the directory's, open while it is delivered; -1: not known
    std::uint32_t K;
    TSearchRec Rec;
  };

  // Working.
  void Help(unsigned Index);
  void Process(TQelWalkUnit& Unit, TWorker& W, TDelivery* D = nullptr);
  TQelWalkUnit* OpenDirectory(TQelWalkTask& T, bool RunFirst);
  TQelWalkUnit* SetUp(TQelWalkTask& T, bool RunFirst);
  void RunChunk(TQelWalkTask& T, TQelWalkChunk& C, TWorker& W, bool Inherited, TDelivery* D);
  TQelContentResult TestFile(TWorker& W, const TQelContentFile& File);
  bool StopNow(const TWorker& W);
  bool HelperStop();
  bool OnItsOwnPath(const TQelWalkTask& T);

  // Descriptors.
  int AcquireFd(TQelWalkTask& T);
  void ReleaseFd(TQelWalkTask& T, bool Used, bool PendingDone);
  int Reopen(TQelWalkTask& T);

  // Releasing.
  void ReleaseTree(std::size_t Start, const String& Part);
  bool Enter(TQelWalkTask& T);
  bool DeliverChunk(TQelWalkTask& T, TQelWalkChunk& C, int DirFd);
  bool Pass(TDelivery& D);
  void WaitFor(TQelWalkUnit& Unit);
  void Leave(TQelWalkTask& T);
  void Discard(std::unique_ptr<TQelWalkTask> T);
  void EnterCancelled(std::size_t Start, const String& Part);
  bool Cancelled();
  void Abandon();
  bool Reply(TQelWalkReply R) {
    if (R == TQelWalkReply::Stop) {
      FStopped = true;
      Abandon();
    }
    return !FStopped;
  }
  TQelWalkDir DirAt(const TQelWalkTask& T) const { return {FDir, T.Depth, T.Start}; }

  const TQelWalkFilter& FFilter;
  TQelWalkSink& FSink;
  TQelWalkControl& FControl;
  const unsigned FThreads;
  TQelContentTest* const FContent;
  const TMakeTest FMakeTest;
  bool FRecurse = true;
  bool FEnterStartsWhenCancelled = false;
  TQelHitMode FHitMode = TQelHitMode::None;
  std::vector<std::unique_ptr<TQelContentTest>> FOtherTests;
  TQelWalkTaskPool FPool;

  // During Run.
  unsigned FNeeds = 0;
  const std::atomic<unsigned>* FLiveNeeds = nullptr;  // the sink's
  std::optional<TQelDescriptorBudget> FBudget;
  std::optional<TQelWalkQueue> FQueue;
  TWorker FReleaser;
  std::thread::id FReleaserThread;
  std::vector<std::unique_ptr<TQelWalkTask>> FRoots;
  std::atomic<bool> FAbandoned{false};
  bool FStopped = false;
  bool FSinkThrew = false;  // an exception from the sink is on its way out
  String FDir;              // the directory being released, with its separator
  // Every directory released, and whether it is on the released path now.
  std::unordered_map<Id, bool, IdHash> FEntered;
};

}  // namespace qel
