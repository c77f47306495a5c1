/*
 * Runs a file search from the component's stored settings. Start builds or takes a request, then
 * either runs DoSearch on the caller's thread or records one worker thread that moves the request
 * out of FRunRequest. FThreadLock guards that record and the worker count. EndEvents clears the
 * record and raises the end events, and WorkerFinished counts the worker down. The destructor
 * waits for that count to reach zero, because the worker uses the component until its very end.
 */
#include "search/QelSearchFileGrep.h"

#include <exception>

#include "platform/QelAppHooks.h"
#include "platform/QelFileFind.h"
#include "component/QelPublished.h"
#include "platform/QelResStrings.h"
#include "refine/QelRefineUnit.h"
#include "search/QelFileRecord.h"
#include "search/QelSearchLists.h"
#include "search/QelSearchThread.h"

namespace qel {

TQelSearchFileGrep::TQelSearchFileGrep(TComponent* aOwner)
    : TQelSearchBaseDlgComponent(aOwner), FFound(new TThreadStringList), FPauseMutex(new TQelMutex(false)) {
  // The found list ignores a path it already holds.
  FFound->SetDuplicates(dupIgnore);
  // Paths on this platform are case-sensitive: two files whose paths differ
  // only in case are two results.
  FFound->SetCaseSensitive(true);
  // The date objects have no owner; the destructor deletes them.
  for (auto*& d : FDates) d = new TQelDateTime(nullptr);
  FRefine = new TQelRefine(this);
  // This is worked out from the default ResultValues, so even a search started before any
  // SetResultValues knows what the listing must supply.
  FRecordNeeds = RecordNeeds(FReturnVals);
}

TQelSearchFileGrep::~TQelSearchFileGrep() {
  // A recorded worker is terminated before the pause is lifted, so a worker freed by the pause
  // goes on to stop rather than to walk.
  Cancel();
  if (FPaused) {
    try {
      SetPaused(false);
    } catch (...) {
      // Only the pausing thread can resume; nothing more can be done here.
    }
  }
  {
    // This waits on the count and not on FSrchThread, because EndEvents clears the record before
    // the worker has finished with the component.
    std::unique_lock<std::mutex> lk(FThreadLock);
    FWorkerDone.wait(lk, [this] { return FWorkersRunning == 0; });
  }
  // These are freed only after the wait, since a running worker may still read them.
  for (auto* d : FDates) delete d;
  delete FPauseMutex;
  delete FFound;
  delete FRefine;  // leaves this component's list of owned components
}

void TQelSearchFileGrep::Execute() { Start(nullptr, nullptr, std::nullopt); }

void TQelSearchFileGrep::Execute(TQelWalkSink& Sink, std::vector<String> StartDirs) {
  Start(nullptr, &Sink, std::move(StartDirs));
}

void TQelSearchFileGrep::Execute(TQelWalkSink& Sink, TQelSearchRequest Request) {
  Start(&Request, &Sink, std::nullopt);
}

void TQelSearchFileGrep::Start(TQelSearchRequest* Given, TQelWalkSink* Sink,
                               std::optional<std::vector<String>> StartDirs) {
  // The lock is held from the check through recording the worker, so two calls cannot both start a
  // search.
  std::unique_lock<std::mutex> lk(FThreadLock);
  if (FSrchThread.load()) return;
  // A given request is used as it stands. Otherwise the properties make one. A given Sink or
  // StartDirs then overrides the request's own.
  TQelSearchRequest request = Given ? std::move(*Given) : SearchRequest();
  if (Sink) request.Sink = Sink;
  if (StartDirs) request.StartDirs = std::move(*StartDirs);
  FContentFiles.store(0, std::memory_order_relaxed);
  FContentBytes.store(0, std::memory_order_relaxed);
  FFound->LockList();
  FFound->Clear();
  FFound->UnlockList();
  if (FThreaded) {
    // The worker takes the request from here rather than from this stack frame, which ends at
    // return.
    FRunRequest = std::move(request);
    auto* worker = new TQelSSearchThread(this, true);
    // The worker is recorded and counted before it starts, so Cancel can reach it and the
    // destructor waits for it from its first instruction.
    FSrchThread.store(worker);
    worker->SetPriority(FThreadPriority);
    ++FWorkersRunning;
    try {
      worker->Start();
    } catch (...) {
      FSrchThread.store(nullptr);
      --FWorkersRunning;
      delete worker;
      throw;
    }
    return;
  }
  // The lock is released before a search on the caller's thread, since Cancel, SetThreadPriority
  // and EndEvents all take FThreadLock and may be reached during the search.
  lk.unlock();
  DoSearch(request);
}

void TQelSearchFileGrep::RunWorker() {
  std::exception_ptr failure;
  try {
    // The request is moved into a local, so FRunRequest is left empty while this search runs.
    const TQelSearchRequest request = std::move(FRunRequest);
    DoSearch(request);
  } catch (...) {
    // An exception ended the walk. The caller of a threaded search cannot
    // receive it, so the component goes back to idle and raises OnEnd alone;
    // the exception goes on to the thread's end, which hands it to the
    // application, once the component no longer waits for this thread.
    failure = std::current_exception();
    {
      std::lock_guard<std::mutex> g(FThreadLock);
      FSrchThread.store(nullptr);
    }
    // FCancelling is reset so that the next search does not start out cancelled.
    FCancelling = false;
    try {
      Raise(OnEnd, this);
    } catch (...) {}
  }
  // This runs on both paths, and before the rethrow, so the destructor's wait can end even when
  // the walk failed.
  WorkerFinished();
  if (failure) std::rethrow_exception(failure);
}

void TQelSearchFileGrep::WorkerFinished() {
  std::lock_guard<std::mutex> g(FThreadLock);
  --FWorkersRunning;
  // Called under the lock, so a waiter cannot miss the change between its check and its wait.
  FWorkerDone.notify_all();
}

void TQelSearchFileGrep::EndEvents() {
  {
    // The record is cleared before any event, so an OnEnd handler can start a new search; Start
    // returns early while a worker is recorded.
    std::lock_guard<std::mutex> g(FThreadLock);
    if (auto* worker = FSrchThread.load()) {
      if (!worker->Terminated()) worker->Terminate();
      FSrchThread.store(nullptr);
    }
  }
  // Cancel raises OnCancel, and a walk that ran out raises OnFinished; OnEnd follows either way.
  if (FCancelling) {
    Raise(OnCancel, this);
  } else {
    Raise(OnFinished, this);
  }
  // This is reset before OnEnd, so a search started from OnEnd is not taken as cancelled.
  FCancelling = false;
  Raise(OnEnd, this);
}

void TQelSearchFileGrep::Cancel() {
  // The flag is set outside the lock, and even with no worker recorded, as for a search on the
  // caller's thread. The load and Terminate happen under the lock, so a worker cannot release
  // itself between them.
  FCancelling = true;
  std::lock_guard<std::mutex> g(FThreadLock);
  if (auto* worker = FSrchThread.load()) worker->Terminate();
}

void TQelSearchFileGrep::SetPaused(bool Value) {
  // A repeated value returns here, so the mutex is never grasped twice or released without being
  // held.
  if (Value == FPaused) return;
  if (Value) {
    FPauseMutex->GraspIt();
  } else {
    FPauseMutex->ReleaseIt();
  }
  FPaused = Value;
}

void TQelSearchFileGrep::SetResultValues(TQelFsResults Value) {
  FReturnVals = Value;
  // This is atomic because a running walk reads it between entries.
  FRecordNeeds.store(RecordNeeds(Value), std::memory_order_relaxed);
}

void TQelSearchFileGrep::SetThreadPriority(TThreadPriority Value) {
  if (Value == FThreadPriority) return;
  FThreadPriority = Value;
  std::lock_guard<std::mutex> g(FThreadLock);
  // A worker started later receives FThreadPriority in Start.
  if (auto* worker = FSrchThread.load()) worker->SetPriority(Value);
}

// An unchecked bound gives 0. For example, CheckDates without scdModifiedBefore yields 0 at that
// index whatever its date object holds.
TDateTime TQelSearchFileGrep::CheckDateValue(int i) const {
  return FLookFor.Contains(TQelFsCheckDate(i)) ? FDates[i]->DateTimeValue() : 0;
}

std::uint32_t TQelSearchFileGrep::AttributeMask() const {
  // fmAnyfile overrides the rest. {fmAnyfile, fmHidden} gives faAnyFile, {fmReadOnly, fmHidden}
  // gives faReadOnly|faHidden, and an empty set gives 0.
  if (FAttr.Contains(fmAnyfile)) return faAnyFile;
  std::uint32_t mask = 0;
  if (FAttr.Contains(fmReadOnly)) mask |= faReadOnly;
  if (FAttr.Contains(fmHidden)) mask |= faHidden;
  if (FAttr.Contains(fmSystem)) mask |= faSysFile;
  if (FAttr.Contains(fmArchive)) mask |= faArchive;
  return mask;
}

TQelSearchRequest TQelSearchFileGrep::SearchRequest() {
  TQelSearchRequest r;
  r.StartDirs = SplitDirText(FDirs);
  // Empty FileMasks means "*.*".
  r.FileMasks = SplitMaskText(FFileMasks.empty() ? String(u"*.*") : FFileMasks);
  r.ExcludeDirMasks = SplitMaskText(FExcludeDirMasks);
  r.RecurseSubDirs = FRecurseSubDirs;
  r.MinSize = FSizeMin;
  r.MaxSize = FSizeMax;
  for (int i = 0; i < kQelFsCheckDateCount; ++i) r.CheckDate[i] = CheckDateValue(i);
  r.AttributeMask = AttributeMask();
  // The query is taken only when there is a template. An empty SearchString leaves the request's
  // Query as it was default-constructed.
  if (!GetSearchString().empty()) r.Query = FRefine->Query();
  r.ContentFilter = FContentFilter;
  r.ContentThreads = FContentThreads;
  r.Sources = FSources;
  r.Hits = FHitReport;
  r.OnErrorOpenFile = OnErrorOpenFile;
  return r;
}

String TQelSearchFileGrep::GetSearchString() const { return FRefine->Template(); }

// A text that does not compile leaves the previous expression in force.
void TQelSearchFileGrep::SetSearchString(const String& Value) {
  // An unchanged text returns early and keeps FTemplateValid as it was.
  if (Value == FRefine->Template()) return;
  FTemplateValid = FRefine->ParseTemplate(Value);
  if (FTemplateValid) {
    FRefine->SetTemplate(Value);
  } else if (OnTemplateInvalid) {
    OnTemplateInvalid(this);
  } else {
    MessageDlg(SInvalidSearchExpression, mtError, mbYes);
  }
}

bool TQelSearchFileGrep::ShowBuilderDialog(TComponent* AOwner, int X, int Y) {
  // The current options are pushed into the expression component so the dialog opens with them.
  ChildChanged(SearchOptions());
  FRefine->SetDlgBuilderOptions(DlgBuilderOptions());
  FRefine->OnDlgCustomize = OnDlgCustomize;
  FRefine->OnDlgHelpClick = OnDlgHelpClick;
  // A dialog that is not accepted leaves the search options unchanged.
  if (!FRefine->ShowDialog(AOwner, X, Y)) return false;
  TQelSearchOptions* options = SearchOptions();
  // The dialog's choices are copied back as one update, closed with EndUpdate(true).
  options->BeginUpdate();
  options->SetNearestLength(FRefine->NearestLength());
  options->SetWholeWordsOnly(FRefine->WholeWordsOnly());
  options->SetMatchCase(FRefine->MatchCase());
  options->EndUpdate(true);
  return true;
}

// The options report here from the base's construction on, before the
// expression component exists.
void TQelSearchFileGrep::ChildChanged(TObject* Sender) {
  (void)Sender;
  // The base constructor connects the options before the constructor body creates FRefine.
  if (!FRefine) return;
  const TQelSearchOptions* options = SearchOptions();
  FRefine->SetNearestLength(options->NearestLength());
  FRefine->SetWholeWordsOnly(options->WholeWordsOnly());
  FRefine->SetMatchCase(options->MatchCase());
  FRefine->SetWordBreaks(options->WordBreaks());
}

const TPropList& TQelSearchFileGrep::PublishedProperties() const {
  using C = TQelSearchFileGrep;
  using K = TPropKind;
  // The static tables are built on the first call and shared by every instance.
  static const std::vector<std::string_view> attrs = {"fmReadOnly", "fmArchive", "fmAnyfile", "fmSystem", "fmHidden"};
  static const std::vector<std::string_view> results = {
      "srsDir", "srsFilename", "srsAttr", "srsSize", "srsCreateDate", "srsLastAccessDate", "srsLastModifiedDate"};
  static const std::vector<std::string_view> checks = {"scdCreateAfter",    "scdCreateBefore",  "scdAccessedAfter",
                                                       "scdAccessedBefore", "scdModifiedAfter", "scdModifiedBefore"};
  static const std::vector<std::string_view> priorities = {"tpIdle",   "tpLowest",  "tpLower",       "tpNormal",
                                                           "tpHigher", "tpHighest", "tpTimeCritical"};
  // The date bounds are class properties with no setter; the getter returns the component's own
  // object.
  const auto date = [](std::string_view name, TQelDateTime* (C::*get)() const) {
    return MakeProp<C, TQelDateTime*>(name, K::Class, "TQelDateTime", TPropValue(), get, nullptr);
  };
  // The defaults listed here match the fields' initial values, such as {fmAnyfile} for Attributes
  // and {srsDir, srsFilename} for ResultValues.
  static const TPropList props = InheritProps(
      TQelSearchBaseDlgComponent::PublishedProperties(),
      {MakeProp<C, String>("FileMasks", K::String, "string", String(), &C::FileMasks, &C::SetFileMasks),
       MakeProp<C, String>("Dirs", K::String, "string", String(), &C::Dirs, &C::SetDirs),
       MakeProp<C, String>("ExcludeDirMasks", K::String, "string", String(), &C::ExcludeDirMasks,
                           &C::SetExcludeDirMasks),
       MakeProp<C, std::int64_t>("MinSize", K::Int64, "Int64", 0LL, &C::MinSize, &C::SetMinSize),
       MakeProp<C, std::int64_t>("MaxSize", K::Int64, "Int64", 0LL, &C::MaxSize, &C::SetMaxSize),
       MakeProp<C, TQelFsFileAttributes>("Attributes", K::Set, "TQelFsFileAttributes",
                                         (long long)TQelFsFileAttributes{fmAnyfile}, &C::Attributes, &C::SetAttributes,
                                         true, attrs),
       date("CreatedAfter", &C::CreatedAfter),
       date("CreatedBefore", &C::CreatedBefore),
       date("AccessedAfter", &C::AccessedAfter),
       date("AccessedBefore", &C::AccessedBefore),
       date("ModifiedAfter", &C::ModifiedAfter),
       date("ModifiedBefore", &C::ModifiedBefore),
       MakeProp<C, bool>("InternalFoundList", K::Boolean, "Boolean", 1LL, &C::InternalFoundList,
                         &C::SetInternalFoundList),
       MakeProp<C, bool>("RecurseSubDirs", K::Boolean, "Boolean", 1LL, &C::RecurseSubDirs, &C::SetRecurseSubDirs),
       MakeProp<C, bool>("ThreadedSearch", K::Boolean, "Boolean", 1LL, &C::ThreadedSearch, &C::SetThreadedSearch),
       MakeProp<C, bool>("SearchArchives", K::Boolean, "Boolean", 0LL, &C::SearchArchives, &C::SetSearchArchives),
       MakeProp<C, bool>("SearchDocuments", K::Boolean, "Boolean", 0LL, &C::SearchDocuments, &C::SetSearchDocuments),
       MakeProp<C, int>("ContentThreads", K::Integer, "Integer", 0LL, &C::ContentThreads, &C::SetContentThreads, false),
       MakeProp<C, TThreadPriority>("ThreadPriority", K::Enumeration, "TThreadPriority", (long long)tpNormal,
                                    &C::ThreadPriority, &C::SetThreadPriority, true, priorities),
       MakeProp<C, TQelFsResults>("ResultValues", K::Set, "TQelFsResults",
                                  (long long)TQelFsResults{srsDir, srsFilename}, &C::ResultValues, &C::SetResultValues,
                                  true, results),
       MakeProp<C, TQelFsCheckDates>("CheckDates", K::Set, "TQelFsCheckDates", 0LL, &C::CheckDates, &C::SetCheckDates,
                                     true, checks),
       MakeProp<C, String>("SearchString", K::String, "string", String(), &C::GetSearchString, &C::SetSearchString),
       MakeProp<C, TQelSearchOptions*>("SearchOptions", K::Class, "TQelSearchOptions", TPropValue(), &C::SearchOptions,
                                       nullptr),
       EventProp("OnEnd"),
       EventProp("OnCancel"),
       EventProp("OnFinished"),
       EventProp("OnFound", "TQelFsOnFoundEvent"),
       EventProp("OnDirChange", "TQelFsOnFileChangeEvent"),
       EventProp("OnFileChange", "TQelFsOnFileChangeEvent"),
       EventProp("OnErrorOpenFile", "TQelFsOnFileChangeEvent"),
       EventProp("OnTemplateInvalid")},
      DialogProperties());
  return props;
}

}  // namespace qel
