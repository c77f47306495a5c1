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
  TEventSink(TQelSearchFileGrep& Owner, const TQelSearchRequest& Request) : C(Owner), P(Request) {}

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
    if (Entry.Hits && Entry.Hits->Known) FRecord.Hits = Entry.Hits->Count;
    if (C.FCreateFoundList) {
      const String path = Entry.Directory + FName;
      if (C.FFound->IndexOf(path) < 0) C.FFound->Add(path);
    }
    Raise(C.OnFound, &C, &FRecord);
    return TQelWalkReply::Continue;
  }

 private:
  TQelSearchFileGrep& C;
  const TQelSearchRequest& P;
  TQelFsFileRecord FRecord;
  String FName;  // the current entry's name as text, once converted
  bool FNamed = false;
};

void TQelSearchFileGrep::DoSearch(const TQelSearchRequest& Request) {
  {
    const unsigned threads = Request.ContentThreads > 0 ? unsigned(Request.ContentThreads) : ProcessorCount();
    // The other threads of a parallel walk read the date checks too: they
    // are taken when the search starts, not read live.
    const TQelFsCheckDates checks = FLookFor;
    TQelWalkFilter filter(Request.FileMasks, threads > 1 ? checks : FLookFor);
    filter.MinSize = Request.MinSize;
    filter.MaxSize = Request.MaxSize;
    filter.AttributeMask = Request.AttributeMask;
    for (int i = 0; i < kQelFsCheckDateCount; ++i) filter.DateBounds[i] = Request.CheckDate[i];
    filter.SetExcludeDirMasks(Request.ExcludeDirMasks);

    TControl control(*this);
    TEventSink events(*this, Request);
    TQelWalkSink& sink = Request.Sink ? *Request.Sink : events;
    // A copy of the tree gives the walk, or the tree is walked.
    const std::shared_ptr<TQelWalkSource> source = FWalkSource;
    const bool served =
        source && source->Start({Request.StartDirs, Request.FileMasks, Request.ExcludeDirMasks, filter.AttributeMask,
                                 Request.RecurseSubDirs, filter.Needs() | sink.Needs()});
    FServed.store(served, std::memory_order_relaxed);
    std::optional<TQelRefineContentTest> content;
    // The index's narrowing, shared read-only by every thread's test; a
    // served walk has its own.
    const std::shared_ptr<const TQelContentFilter> narrowing = served ? nullptr : Request.ContentFilter;
    std::optional<TQelFilteredContentTest> narrowed;
    std::vector<TQelRefineContentTest*> tests;  // every thread's
    // Every thread's test reads the one query.
    const auto makeTest = [&](std::function<bool()> StopCheck) -> std::unique_ptr<TQelContentTest> {
      auto own = std::make_unique<TQelRefineContentTest>(Request.Query, std::move(StopCheck));
      own->SetSources(Request.Sources);
      tests.push_back(own.get());
      if (!narrowing) return own;
      return std::make_unique<TOwnedFilteredTest>(std::move(own), *narrowing);
    };
    if (Request.Query) {
      content.emplace(Request.Query, [&control] { return control.StopInFile(); });
      content->SetSources(Request.Sources);
      if (narrowing) narrowed.emplace(*content, *narrowing);
      tests.push_back(&*content);
    }
    TQelContentTest* test = nullptr;
    if (narrowed)
      test = &*narrowed;
    else if (content)
      test = &*content;
    const TQelHitMode hits = Request.Query ? Request.Hits : TQelHitMode::None;
    // Before the walker that owns the other threads' tests goes.
    const auto count = [&] {
      std::int64_t files = 0, bytes = 0;
      for (const TQelRefineContentTest* t : tests) {
        files += t->FilesRead();
        bytes += t->BytesRead();
      }
      FContentFiles.store(files, std::memory_order_relaxed);
      FContentBytes.store(bytes, std::memory_order_relaxed);
    };
    // A cancelled search on the caller's thread still enters every start
    // directory; a worker skips the rest.
    const bool enterStarts = !FSrchThread.load();
    bool finished;
    if (served) {
      // The source gives the walk in order: only the content tests go to
      // other threads.
      std::optional<TQelContentPool> pool;
      if (threads > 1 && Request.Query) pool.emplace(threads, makeTest, control);
      TQelServedWalker walker(filter, sink, control, pool ? nullptr : test);
      if (pool) walker.SetContentPool(&*pool);
      walker.SetHitMode(hits);
      walker.SetEnterStartsWhenCancelled(enterStarts);
      finished = walker.Run(Request.StartDirs, *source);
      count();
    } else if (threads > 1) {
      TQelParallelWalker walker(filter, sink, control, threads, test, makeTest);
      walker.SetRecurse(Request.RecurseSubDirs);
      walker.SetHitMode(hits);
      walker.SetEnterStartsWhenCancelled(enterStarts);
      finished = walker.Run(Request.StartDirs);
      count();
    } else {
      TQelWalker walker(filter, sink, control, test);
      walker.SetRecurse(Request.RecurseSubDirs);
      walker.SetHitMode(hits);
      walker.SetEnterStartsWhenCancelled(enterStarts);
      finished = walker.Run(Request.StartDirs);
      count();
    }
    if (!finished) FCancelling = true;  // the sink stopped it
  }
  EndEvents();
}

}  // namespace qel
