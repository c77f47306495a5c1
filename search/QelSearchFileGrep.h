// TQelSearchFileGrep: the file-search component. It holds every setting of a
// search as published properties, turns them into a search request when a
// search starts (lists, and the expression as a query compiled once:
// QelSearchRequest.h), reads that into a walk (TQelWalker with its filter
// and content test; QelSearchWalk.cpp), runs it on the caller's thread or
// on one worker thread (QelSearchThread.h), and reports through events
// raised on the walking thread: the component is the walk's sink and turns
// each of its calls into the event it stands for. A caller that wants the
// walk itself (start directories as a list, the errno of every error)
// passes a sink of its own to Execute.
//
// Threading: the main thread calls Execute, Cancel, Paused and
// ThreadPriority; the request is made on the calling thread, so the worker
// only reads it (and never writes into the expression component) plus a
// few live settings. The record of the running worker is guarded by FThreadLock so
// that Cancel, Paused and ThreadPriority never reach a thread that has
// released itself; the destructor cancels, releases a pause and waits until
// the worker has finished with the component.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/QelThread.h"
#include "component/QelDateTime.h"
#include "search/QelFsTypes.h"
#include "component/QelSearchBase.h"
#include "search/QelThreadStringList.h"
#include "search/QelContentFilter.h"
#include "search/QelSearchRequest.h"
#include "search/QelWalkSource.h"
#include "search/QelWalkSink.h"
#include "source/QelSourceOptions.h"
#include "platform/QelLocks.h"

namespace qel {

class TQelSSearchThread;
class TQelRefine;
class TDirListing;

class TQelSearchFileGrep : public TQelSearchBaseDlgComponent {
 public:
  QEL_CLASS_NAME(TQelSearchFileGrep)
  explicit TQelSearchFileGrep(TComponent* aOwner = nullptr);
  ~TQelSearchFileGrep() override;

  // One search at a time: a call while a worker is recorded is ignored.
  void Execute();
  // Not among the original operations: a search as Execute runs it, over
  // StartDirs (names taken as they stand: no splitting, no trimming) instead
  // of Dirs, whose walk reports to Sink instead of raising OnDirChange,
  // OnFileChange, OnFound, OnErrorOpenFile, OnFileError, OnDirError and
  // OnStatError; FileNames stays empty. The end events and
  // OnTemplateInvalid are raised as usual, and a Stop from the sink ends the
  // search as Cancel does. Sink is called on the walking thread and must
  // outlive the search (until OnEnd).
  void Execute(TQelWalkSink& Sink, std::vector<String> StartDirs);
  // Not among the original operations: a search of Request as it stands
  // (its Sink set to Sink); the properties that make a request are not
  // read. The end events are raised as usual.
  void Execute(TQelWalkSink& Sink, TQelSearchRequest Request);
  // Not among the original operations: the request the properties make now:
  // Dirs, FileMasks and ExcludeDirMasks split at ";", the date bounds that
  // CheckDates holds, the attribute mask, the content filter and hit
  // report, and SearchString as the expression component's query (compiled
  // now unless its last compile is of it, under the current options).
  TQelSearchRequest SearchRequest();
  // Asks a running search to stop; does not wait.
  void Cancel();
  // Not among the original settings: what rules files out before their
  // content test (an index); null, the default: every file is read. Taken
  // when a search starts.
  void SetContentFilter(std::shared_ptr<const TQelContentFilter> Filter) { FContentFilter = std::move(Filter); }
  const std::shared_ptr<const TQelContentFilter>& ContentFilter() const { return FContentFilter; }
  // Not among the original settings, and not stored: what the content test
  // reports of each found file's hits, in the record's Hits (Count) while it
  // reads the file; None, the default: nothing. Taken when a search starts.
  void SetHitReport(TQelHitMode Value) { FHitReport = Value; }
  TQelHitMode HitReport() const { return FHitReport; }
  // Not among the original settings: a copy of the tree that gives the walk
  // instead of the directories' listings (the index service); when it
  // cannot give this search, the tree is walked. Taken when a search starts.
  void SetWalkSource(std::shared_ptr<TQelWalkSource> Source) { FWalkSource = std::move(Source); }
  // Whether the last search was given by the walk source.
  bool Served() const { return FServed.load(std::memory_order_relaxed); }
  // Opens the expression builder on the owned expression component.
  bool ShowBuilderDialog(TComponent* AOwner, int X, int Y);

  // --- properties ---
  const String& FileMasks() const { return FFileMasks; }
  void SetFileMasks(const String& Value) { FFileMasks = Value; }
  const String& Dirs() const { return FDirs; }
  void SetDirs(const String& Value) { FDirs = Value; }
  // Not among the original settings (stored): ";"-separated name masks of
  // directories the walk does not enter (start directories excepted); read
  // as FileMasks are, with the same name patterns. Empty: every directory.
  const String& ExcludeDirMasks() const { return FExcludeDirMasks; }
  void SetExcludeDirMasks(const String& Value) { FExcludeDirMasks = Value; }
  std::int64_t MinSize() const { return FSizeMin; }
  void SetMinSize(std::int64_t Value) { FSizeMin = Value; }
  std::int64_t MaxSize() const { return FSizeMax; }
  void SetMaxSize(std::int64_t Value) { FSizeMax = Value; }
  TQelFsFileAttributes Attributes() const { return FAttr; }
  void SetAttributes(TQelFsFileAttributes Value) { FAttr = Value; }

  // The six date bounds, indexed by TQelFsCheckDate; setting one copies the
  // given object's value into the component's own object of that index.
  TQelDateTime* DateBound(int Index) const { return FDates[Index]; }
  void SetDateBound(int Index, TQelDateTime* Value) { FDates[Index]->Assign(Value); }
  TQelDateTime* CreatedAfter() const { return FDates[scdCreateAfter]; }
  void SetCreatedAfter(TQelDateTime* V) { SetDateBound(scdCreateAfter, V); }
  TQelDateTime* CreatedBefore() const { return FDates[scdCreateBefore]; }
  void SetCreatedBefore(TQelDateTime* V) { SetDateBound(scdCreateBefore, V); }
  TQelDateTime* AccessedAfter() const { return FDates[scdAccessedAfter]; }
  void SetAccessedAfter(TQelDateTime* V) { SetDateBound(scdAccessedAfter, V); }
  TQelDateTime* AccessedBefore() const { return FDates[scdAccessedBefore]; }
  void SetAccessedBefore(TQelDateTime* V) { SetDateBound(scdAccessedBefore, V); }
  TQelDateTime* ModifiedAfter() const { return FDates[scdModifiedAfter]; }
  void SetModifiedAfter(TQelDateTime* V) { SetDateBound(scdModifiedAfter, V); }
  TQelDateTime* ModifiedBefore() const { return FDates[scdModifiedBefore]; }
  void SetModifiedBefore(TQelDateTime* V) { SetDateBound(scdModifiedBefore, V); }

  // The paths found by the last search; lock it while a worker may add.
  TThreadStringList* FileNames() const { return FFound; }
  bool InternalFoundList() const { return FCreateFoundList; }
  void SetInternalFoundList(bool Value) { FCreateFoundList = Value; }
  bool RecurseSubDirs() const { return FRecurseSubDirs; }
  void SetRecurseSubDirs(bool Value) { FRecurseSubDirs = Value; }
  bool ThreadedSearch() const { return FThreaded; }
  void SetThreadedSearch(bool Value) { FThreaded = Value; }
  // Not among the original settings: read the text inside compressed files
  // and archives (SearchArchives), inside PDF, office documents and EPUB
  // (SearchDocuments). Off by default. A container is found when one of its
  // streams (a member, a document's text) satisfies the expression.
  bool SearchArchives() const { return FSources.Archives; }
  void SetSearchArchives(bool Value) { FSources.Archives = Value; }
  bool SearchDocuments() const { return FSources.Documents; }
  void SetSearchDocuments(bool Value) { FSources.Documents = Value; }
  // The bounds of reading inside (TQelSourceOptions); the two switches above
  // keep their values.
  const TQelSourceOptions& SourceBounds() const { return FSources; }
  void SetSourceBounds(const TQelSourceOptions& Bounds) {
    const bool archives = FSources.Archives, documents = FSources.Documents;
    FSources = Bounds;
    FSources.Archives = archives;
    FSources.Documents = documents;
  }
  // Not among the original settings, and not stored: the threads that walk
  // (list directories, read entries' status, test files' content), 0 for
  // one per processor, 1 for the walking thread alone. Events keep the
  // order of a walk on one thread whatever the count; with more than one,
  // CheckDates and what ResultValues needs read are taken when the search
  // starts. Read when a search starts.
  int ContentThreads() const { return FContentThreads; }
  void SetContentThreads(int Value) { FContentThreads = Value < 0 ? 0 : Value > 256 ? 256 : Value; }
  TThreadPriority ThreadPriority() const { return FThreadPriority; }
  void SetThreadPriority(TThreadPriority Value);
  TQelFsResults ResultValues() const { return FReturnVals; }
  // Read live by a running walk: a handler may ask for more fields in the
  // middle of a directory, and the next entry has them.
  void SetResultValues(TQelFsResults Value);
  TQelFsCheckDates CheckDates() const { return FLookFor; }
  void SetCheckDates(TQelFsCheckDates Value) { FLookFor = Value; }
  bool TemplateValid() const { return FTemplateValid; }
  bool Paused() const { return FPaused; }
  void SetPaused(bool Value);
  void SetSearchOptions(TQelSearchOptions* Value) { SearchOptions()->Assign(Value); }

  String GetSearchString() const override;
  void SetSearchString(const String& Value) override;

  // The owned expression component.
  TQelRefine* Refine() const { return FRefine; }
  // True while a worker is recorded.
  bool Running() const { return FSrchThread.load() != nullptr; }
  // The files whose content the last search tested and their sizes when
  // opened (final after OnEnd).
  std::int64_t ContentFilesSearched() const { return FContentFiles.load(std::memory_order_relaxed); }
  std::int64_t ContentBytesSearched() const { return FContentBytes.load(std::memory_order_relaxed); }

  // --- events (raised on the walking thread) ---
  TNotifyEvent OnEnd;
  TNotifyEvent OnCancel;
  TNotifyEvent OnFinished;
  TQelFsOnFoundEvent OnFound;
  TQelFsOnFileChangeEvent OnDirChange;
  TQelFsOnFileChangeEvent OnFileChange;
  TQelFsOnFileChangeEvent OnErrorOpenFile;
  TNotifyEvent OnTemplateInvalid;
  // Not among the stored settings: a directory that could not be opened,
  // with the system's error code (raised after its OnDirChange, or after its
  // files when it could not be opened again to go on with its
  // subdirectories).
  TQelFsOnDirErrorEvent OnDirError;
  // Not among the stored settings: an entry whose status could not be read
  // (a directory that can be read but not entered), with its full path and
  // the system's error code, raised after its OnFileChange. The entry goes on
  // through the filters with what is known: a size or date bound, or a
  // required read-only attribute, rejects it; otherwise it is reported with
  // StatError set in the record.
  TQelFsOnDirErrorEvent OnStatError;
  // Not among the stored settings: a file the content test could not read,
  // raised right after its OnErrorOpenFile with the same path and the
  // system's error code (0: not a regular file, such as a FIFO or device).
  TQelFsOnDirErrorEvent OnFileError;

  const TPropList& PublishedProperties() const override;

 protected:
  // Copies the search options into the expression component.
  void ChildChanged(TObject* Sender) override;

 private:
  friend class TQelSSearchThread;
  class TEventSink;
  class TControl;

  // Given: the request to run, or null for SearchRequest().
  void Start(TQelSearchRequest* Given, TQelWalkSink* Sink, std::optional<std::vector<String>> StartDirs);

  TDateTime CheckDateValue(int i) const;
  std::uint32_t AttributeMask() const;
  void DoSearch(const TQelSearchRequest& Request);
  void RunWorker();
  void WorkerFinished();
  void EndEvents();

  String FFileMasks;
  String FDirs;
  String FExcludeDirMasks;
  std::int64_t FSizeMin = 0;
  std::int64_t FSizeMax = 0;
  TQelFsFileAttributes FAttr{fmAnyfile};
  TQelDateTime* FDates[kQelFsCheckDateCount];
  TThreadStringList* FFound;
  std::shared_ptr<const TQelContentFilter> FContentFilter;
  std::shared_ptr<TQelWalkSource> FWalkSource;
  std::atomic<bool> FServed{false};
  bool FCreateFoundList = true;
  std::atomic<bool> FCancelling{false};
  bool FRecurseSubDirs = true;
  bool FThreaded = true;
  int FContentThreads = 0;
  TQelSourceOptions FSources;
  TThreadPriority FThreadPriority = tpNormal;
  TQelFsResults FReturnVals{srsDir, srsFilename};
  std::atomic<unsigned> FRecordNeeds{0};  // what FReturnVals asks of the listing
  TQelFsCheckDates FLookFor;
  TQelHitMode FHitReport = TQelHitMode::None;
  // The request of the worker being started, moved out by the worker.
  TQelSearchRequest FRunRequest;
  std::atomic<TQelSSearchThread*> FSrchThread{nullptr};
  TQelRefine* FRefine = nullptr;
  TQelMutex* FPauseMutex;
  bool FTemplateValid = true;
  std::atomic<bool> FPaused{false};
  std::atomic<std::int64_t> FContentFiles{0}, FContentBytes{0};

  std::mutex FThreadLock;  // guards FSrchThread changes and calls on the worker
  std::condition_variable FWorkerDone;
  int FWorkersRunning = 0;  // under FThreadLock
};

}  // namespace qel
