// The component's side of a search: DoSearch reads the snapshot into a walk
// (masks and start directories split by the component's rules, the filter,
// the content test of the search string), runs it and raises the end
// events. TEventSink turns the walk's reports into the component's events
// and fills the record and the found list; TControl answers the walk's
// pause and cancel checks from the component's flags and lets the processor
// or the window's messages have their turn. With more than one thread the
// walk runs on every core (TQelParallelWalker); the events stay those of
// the walk on one thread, in its order.
#include <time.h>

#include <sched.h>

#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/QelAppHooks.h"
#include "platform/QelThread.h"
#include "platform/QelUnicode.h"
#include "refine/QelRefineUnit.h"
#include "search/QelContentFilter.h"
#include "search/QelFileRecord.h"
#include "search/QelRefineContentTest.h"
#include "search/QelSearchFileGrep.h"
#include "search/QelSearchLists.h"
#include "search/QelSearchThread.h"
#include "search/QelParallelWalker.h"
#include "search/QelServedWalker.h"
#include "search/QelWalker.h"

namespace qel {

namespace {

constexpr std::int64_t kSliceMs = 4;
constexpr std::int64_t kMessagesInFileMs = 10;

std::int64_t CoarseMilliseconds() {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A pool thread's test behind the index's narrowing; owns the test it wraps.
class TOwnedFilteredTest : public TQelContentTest {
 public:
  TOwnedFilteredTest(std::unique_ptr<TQelContentTest> Inner, const TQelContentFilter& Filter)
      : FInner(std::move(Inner)), FFiltered(*FInner, Filter) {}
  TQelContentResult Test(int DirFd, const char* Name) override { return FFiltered.Test(DirFd, Name); }
  TQelContentResult TestWithHits(int DirFd, const char* Name, TQelFoundHits& Hits) override {
    return FFiltered.TestWithHits(DirFd, Name, Hits);
  }
  TQelContentResult TestListed(const TQelContentFile& File, TQelFoundHits* Hits) override {
    return FFiltered.TestListed(File, Hits);
  }

 private:
  std::unique_ptr<TQelContentTest> FInner;
  TQelFilteredContentTest FFiltered;
};

}  // namespace

class TQelSearchFileGrep::TControl : public TQelWalkControl {
 public:
  explicit TControl(TQelSearchFileGrep& Owner)
      : C(Owner), FInWorker(!IsMainThread()), FWorker(FInWorker ? Owner.FSrchThread.load() : nullptr) {}

  bool Cancelled() override {
    if (C.FCancelling.load(std::memory_order_relaxed)) return true;
    if (FWorker && FWorker->Terminated()) return true;
    return ApplicationTerminated();
  }

  void WaitWhilePaused() override {
    if (FInWorker) {
      // The main thread takes the lock before it sets the flag, so a worker
      // that sees no flag has simply checked a moment earlier.
      if (!C.FPaused.load(std::memory_order_acquire)) return;
      C.FPauseMutex->GraspIt();
      C.FPauseMutex->ReleaseIt();
      return;
    }
    while (C.FPaused.load() && !ApplicationTerminated()) {
      ProcessMessages();
      TThread::Yield();
    }
  }

  // The worker gives up its time slice between directories so that other
  // threads get the processor. A yield per directory would cost a whole
  // slice of the scheduler each time another task is runnable (tens of
  // seconds over a large tree on a busy machine), so it yields once it has
  // run for about a slice since the last time.
  void EnteringDirectory() override {
    if (!C.FSrchThread.load()) {
      ProcessMessages();
      return;
    }
    const std::int64_t ms = CoarseMilliseconds();
    if (ms - FLastYield < kSliceMs) return;
    TThread::Yield();
    FLastYield = ms;
  }

  // Asked by the content threads, which wait by asking again.
  bool PausedNow() override { return C.FPaused.load(std::memory_order_acquire); }

  // A large file must not keep Stop and Pause waiting. A search on the main
  // thread also lets the window process its messages now and then, or Stop
  // could not be clicked.
  bool StopInFile() override {
    if (!FInWorker) {
      const std::int64_t ms = CoarseMilliseconds();
      if (ms - FLastMessages >= kMessagesInFileMs) {
        ProcessMessages();
        FLastMessages = ms;
      }
    }
    WaitWhilePaused();
    return Cancelled();
  }

 private:
  TQelSearchFileGrep& C;
  const bool FInWorker;
  TQelSSearchThread* const FWorker;  // the thread running this walk, if any
  std::int64_t FLastYield = 0;       // monotonic milliseconds
  std::int64_t FLastMessages = 0;    // monotonic milliseconds
};

// ResultValues, InternalFoundList and the events are read live, as the
// walk goes; OnErrorOpenFile is the snapshot's.
class TQelSearchFileGrep::TEventSink : public TQelWalkSink {
 public:
  TEventSink(TQelSearchFileGrep& Owner, const TQelFileSearchParameters& Params) : C(Owner), P(Params) {}

  unsigned Needs() override { return RecordNeeds(C.FReturnVals); }
  const std::atomic<unsigned>* LiveNeeds() override { return &C.FRecordNeeds; }

  TQelWalkReply DirectoryEntered(const TQelWalkDir& Dir) override {
    Raise(C.OnDirChange, &C, Dir.Path);
    return TQelWalkReply::Continue;
  }
  TQelWalkReply DirectoryError(const TQelWalkDir& Dir, int Error) override {
    Raise(C.OnDirError, &C, Dir.Path, Error);
    return TQelWalkReply::Continue;
  }
  TQelWalkReply EntryVisited(const TQelWalkEntry& Entry) override {
    FNamed = false;
    if (C.OnFileChange) {
      FName = FileNameToString(Entry.RawName);
      FNamed = true;
      C.OnFileChange(&C, FName);
    }
    return TQelWalkReply::Continue;
  }
  TQelWalkReply EntryStatError(const TQelWalkEntry& Entry, int Error) override {
    Raise(C.OnStatError, &C, Entry.Path(), Error);
    return TQelWalkReply::Continue;
  }
  TQelWalkReply FileError(const TQelWalkEntry& Entry, int Error) override {
    const String path = Entry.Path();
    Raise(P.OnErrorOpenFile, &C, path);
    Raise(C.OnFileError, &C, path, Error);
    return TQelWalkReply::Continue;
  }
  TQelWalkReply Found(const TQelWalkEntry& Entry) override {
    if (!FNamed) {
      FName = FileNameToString(Entry.RawName);
      FNamed = true;
    }
    FillFileRecord(FRecord, Entry, C.FReturnVals, &FName);
    if (C.FCreateFoundList) {
      const String path = Entry.Directory + FName;
      if (C.FFound->IndexOf(path) < 0) C.FFound->Add(path);
    }
    Raise(C.OnFound, &C, &FRecord);
    return TQelWalkReply::Continue;
  }

 private:
  TQelSearchFileGrep& C;
  const TQelFileSearchParameters& P;
  TQelFsFileRecord FRecord;
  String FName;  // the current entry's name as text, once converted
  bool FNamed = false;
};

void TQelSearchFileGrep::DoSearch(const TQelFileSearchParameters& Params) {
  {
    const unsigned threads = Params.ContentThreads > 0 ? unsigned(Params.ContentThreads) : ProcessorCount();
    const std::vector<String> masks = SplitMaskText(Params.FileMasks.empty() ? String(u"*.*") : Params.FileMasks);
    // The other threads of a parallel walk read the date checks too: they
    // are taken when the search starts, not read live.
    const TQelFsCheckDates checks = FLookFor;
    TQelWalkFilter filter(masks, threads > 1 ? checks : FLookFor);
    filter.MinSize = Params.MinSize;
    filter.MaxSize = Params.MaxSize;
    filter.AttributeMask = Params.AttributeMask;
    for (int i = 0; i < kQelFsCheckDateCount; ++i) filter.DateBounds[i] = Params.CheckDate[i];
    filter.SetExcludeDirMasks(SplitMaskText(Params.ExcludeDirMasks));

    TControl control(*this);
    TEventSink events(*this, Params);
    TQelWalkSink& sink = Params.Sink ? *Params.Sink : events;
    const std::vector<String> starts = Params.StartDirs ? *Params.StartDirs : SplitDirText(Params.Dirs);
    // A copy of the tree gives the walk, or the tree is walked.
    const std::shared_ptr<TQelWalkSource> source = FWalkSource;
    const bool served =
        source && source->Start({starts, masks, SplitMaskText(Params.ExcludeDirMasks), filter.AttributeMask,
                                 Params.RecurseSubDirs, filter.Needs() | sink.Needs()});
    FServed.store(served, std::memory_order_relaxed);
    std::optional<TQelRefineContentTest> content;
    // The index's narrowing, shared read-only by every thread's test; a
    // served walk has its own.
    const std::shared_ptr<const TQelContentFilter> narrowing = served ? nullptr : FContentFilter;
    std::optional<TQelFilteredContentTest> narrowed;
    std::vector<TQelRefineContentTest*> tests;  // the other threads'
    const auto makeTest = [&](std::function<bool()> StopCheck) -> std::unique_ptr<TQelContentTest> {
      auto own = std::make_unique<TQelRefineContentTest>(*content, std::move(StopCheck));
      tests.push_back(own.get());
      if (!narrowing) return own;
      return std::make_unique<TOwnedFilteredTest>(std::move(own), *narrowing);
    };
    // Code the fast matcher refuses runs the component's executer, which
    // only this thread may use: the walk on one thread then.
    bool parallel = threads > 1;
    if (!Params.SearchString.empty()) {
      content.emplace(*Params.Refine, Params.SearchString, [&control] { return control.StopInFile(); });
      content->SetSources(Params.Sources);
      if (narrowing) narrowed.emplace(*content, *narrowing);
      parallel = parallel && content->Prepare();
    }
    TQelContentTest* test = nullptr;
    if (narrowed)
      test = &*narrowed;
    else if (content)
      test = &*content;

    // A cancelled search on the caller's thread still enters every start
    // directory; a worker skips the rest.
    const bool enterStarts = !FSrchThread.load();
    bool finished;
    if (served) {
      // The source gives the walk in order; only content tests go to other threads.
      std::optional<TQelContentPool> pool;
      if (parallel && content) pool.emplace(threads, makeTest, control);
      TQelServedWalker walker(filter, sink, control, test);
      if (pool) walker.SetContentPool(&*pool);
      walker.SetEnterStartsWhenCancelled(enterStarts);
      finished = walker.Run(starts, *source);
    } else if (parallel) {
      TQelParallelWalker walker(filter, sink, control, threads, test, makeTest);
      walker.SetRecurse(Params.RecurseSubDirs);
      walker.SetEnterStartsWhenCancelled(enterStarts);
      finished = walker.Run(starts);
    } else {
      TQelWalker walker(filter, sink, control, test);
      walker.SetRecurse(Params.RecurseSubDirs);
      walker.SetEnterStartsWhenCancelled(enterStarts);
      finished = walker.Run(starts);
    }
    CountContent(content ? &*content : nullptr, tests);
    if (!finished) FCancelling = true;  // the sink stopped it
  }
  EndEvents();
}

void TQelSearchFileGrep::CountContent(const TQelRefineContentTest* Own,
                                      const std::vector<TQelRefineContentTest*>& Others) {
  if (!Own) return;
  std::int64_t files = Own->FilesRead(), bytes = Own->BytesRead();
  for (const TQelRefineContentTest* other : Others) {
    files += other->FilesRead();
    bytes += other->BytesRead();
  }
  FContentFiles.store(files, std::memory_order_relaxed);
  FContentBytes.store(bytes, std::memory_order_relaxed);
}

}  // namespace qel
