#include "cli/QelSearchRun.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "cli/QelExpressionTools.h"
#include "cli/QelFoundPrinter.h"
#include "cli/QelHitLinePass.h"
#include "cli/QelHitLinePrinter.h"
#include "cli/QelInterruptWatcher.h"
#include "index/QelIndexClient.h"
#include "index/QelIndexNarrowing.h"
#include "index/QelServiceSocket.h"
#include "platform/QelExceptions.h"
#include "platform/QelStream.h"
#include "platform/QelUnicode.h"
#include "refine/QelQuery.h"
#include "search/QelFileRecord.h"
#include "search/QelSearchFileGrep.h"
#include "search/QelSearchLists.h"
#include "search/QelWalkSink.h"
#include "source/QelInsideText.h"
#include "source/QelSourceProblem.h"
#include "text/QelPathText.h"

namespace qel {

namespace {

const std::function<bool()> Interrupted = [] { return TInterruptWatcher::Interrupted(); };

// The run is the walk's sink: it prints what the walk reports, in walk
// order, on the walking thread.
class TSearchRun : public TQelWalkSink {
 public:
  TSearchRun(const TCliOptions& Options, TOutputBuffer& Out, TStatusLine& Err, bool OutIsTerminal)
      : O(Options),
        FOut(Out),
        FErr(Err),
        FOutIsTerminal(OutIsTerminal),
        FWipeBeforeRecord(OutIsTerminal && Err.Enabled() && Options.Format != TOutputFormat::Count &&
                          Options.Format != TOutputFormat::Quiet) {}
  int Run();

  unsigned Needs() override { return RecordNeeds(FNeeds); }
  TQelWalkReply DirectoryEntered(const TQelWalkDir& Dir) override {
    if (FErr.Enabled()) FErr.Show(Dir.Path, FCount);
    return TQelWalkReply::Continue;
  }
  TQelWalkReply DirectoryError(const TQelWalkDir& Dir, int Error) override;
  TQelWalkReply EntryVisited(const TQelWalkEntry&) override { return TQelWalkReply::Continue; }
  TQelWalkReply EntryStatError(const TQelWalkEntry& Entry, int Error) override {
    Message(StringToFileName(Entry.Path()) + ": " + ToUtf8(SysErrorMessage(Error)));
    return TQelWalkReply::Continue;
  }
  TQelWalkReply FileError(const TQelWalkEntry& Entry, int Error) override {
    Message("cannot read " + StringToFileName(Entry.Path()) + ": " + ContentErrorText(Error));
    return TQelWalkReply::Continue;
  }
  TQelWalkReply Found(const TQelWalkEntry& Entry) override;

 private:
  bool SetDirs();
  bool SetExpression();
  void UseIndex();
  void Wire();
  void Message(const std::string& Text) {
    if (!O.NoMessages) FErr.Message(Text);
  }

  const TCliOptions& O;
  TOutputBuffer& FOut;
  TStatusLine& FErr;
  const bool FOutIsTerminal;
  const bool FWipeBeforeRecord;
  TQelSearchFileGrep FSearch;
  // The expression, compiled once for the walk, the index and the printers.
  std::shared_ptr<const TQelQuery> FQuery;
  std::unique_ptr<TFoundPrinter> FPrinter;
  THitLinePrinter* FLinePrinter = nullptr;  // FPrinter with -n and --count-matches
  // The match details of --details inside containers (the walk's content
  // test reports those of a plain file).
  std::unique_ptr<THitLinePass> FDetailPass;
  TQelFileLines FDetailFile;
  TQelFileLines FDetailStream;     // a stream inside FDetailFile
  std::vector<String> FStartDirs;  // as given, in the order of O.Dirs
  TQelFsResults FNeeds;            // the record fields the printer prints
  TQelFsFileRecord FRecord;
  const TQelWalkEntry* FEntry = nullptr;  // the entry being printed, during Found
  std::int64_t FCount = 0;
  bool FStartDirFailed = false;
  std::shared_ptr<TQelServiceSource> FService;
  std::shared_ptr<TQelDeferredIndexFilter> FDeferred;

  std::mutex FEndLock;
  std::condition_variable FEnded;
  bool FEnd = false;
};

// The walk takes the names as a list, exactly as given: ";", blanks and
// bytes that are not UTF-8 reach the system unchanged. An empty name names
// no directory at all.
bool TSearchRun::SetDirs() {
  for (const std::string& given : O.Dirs) {
    if (given.empty()) {
      FErr.Message("an empty directory name cannot be searched");
      return false;
    }
    FStartDirs.push_back(FileNameToString(given));
  }
  return true;
}

// No expression (--files): no content test.
bool TSearchRun::SetExpression() {
  if (O.Expression.empty()) return true;
  FQuery = TQelQuery::Compile(O.Expression, QueryOptions(O));
  if (!FQuery->Valid()) {
    FErr.Message(InvalidExpressionText(*FQuery));
    return false;
  }
  if (O.Details) FDetailPass = std::make_unique<THitLinePass>(FQuery);
  return true;
}

// A search of indexed trees reads only the files the index cannot rule out.
// Without a database, or with start directories outside the indexed trees,
// every file is read as always; a damaged database is reported and the
// search reads every file.
void TSearchRun::UseIndex() {
  if (O.NoIndex) return;
  const bool content = O.Mode == TCliMode::Search && FQuery;
  const TQelContentOptions options = FQuery ? FQuery->Options() : QueryOptions(O);
  TQelSourceOptions sources;
  sources.Archives = O.Archives;
  sources.Documents = O.Documents;
  // The service gives the walk of the trees it watches, with what the index
  // knows of each file; the run takes no entry the index rules out. It
  // serves no search inside archives or documents: those walk, narrowed by
  // the trees indexed with their options.
  if (const std::string socket = QelServiceSocketPath(); !socket.empty() && !sources.Any()) {
    FService = std::make_shared<TQelServiceSource>(socket, content ? O.Expression : String(), options, false);
    FSearch.SetWalkSource(FService);
  }
  // A walked search asks the database, once it reads a file.
  if (content) {
    FDeferred = std::make_shared<TQelDeferredIndexFilter>(FQuery, O.Dirs, sources);
    FSearch.SetContentFilter(FDeferred);
  }
}

void TSearchRun::Wire() {
  if (O.Format == TOutputFormat::Lines || O.Format == TOutputFormat::CountMatches) {
    THitLineStyle style;
    style.Terminal = FOutIsTerminal;
    style.Heading = O.Heading == THeadingMode::On || (O.Heading == THeadingMode::Auto && FOutIsTerminal);
    style.Colors = TColorScheme::Make(UseColor(O.Color, FOutIsTerminal, std::getenv("NO_COLOR")));
    auto printer =
        std::make_unique<THitLinePrinter>(O, FQuery, FOut, style, [this](const std::string& m) { Message(m); });
    FLinePrinter = printer.get();
    FPrinter = std::move(printer);
  } else {
    FPrinter = MakeFoundPrinter(
        O, FOut,
        [this](const TQelFsFileRecord& r) {
          TFoundDetail found;
          if (FEntry && FEntry->Hits && FEntry->Hits->Known) {
            // Found in the one read that answered.
            found.Detail = FEntry->Hits->Detail;
            for (const TQelHitLine& at : FEntry->Hits->Places) found.Places.push_back({at.Line, at.Offset});
            return found;
          }
          // Inside containers the walk's test knows no details: each stream is searched again.
          const std::string path = StringToFileName(r.Directory + r.FileName);
          std::string error;
          try {
            // By its name in its directory: a path of any length opens.
            const bool opened = FEntry && FEntry->DirFd >= 0
                                    ? FDetailFile.Open(FEntry->DirFd, std::string(FEntry->RawName).c_str(), error)
                                    : FDetailFile.Open(path, error);
            if (!opened) {
              Message(path + ": " + error);
            } else if (!ReadInside(FDetailFile, FSearch.SourceBounds(), FDetailStream, &Interrupted, -1,
                                   [&](const std::string& Name, const std::vector<TQelSourcePlace>& Places) {
                                     // The first stream that matches on its own.
                                     if (!FDetailPass->Details(FDetailStream, found.Detail, found.Places)) return false;
                                     found.Inside = Name;
                                     for (TDetailPlace& p : found.Places)
                                       if (const TQelSourcePlace* at = PlaceAt(Places, p.Offset)) p.Place = at->Label;
                                     return true;
                                   })) {
              FDetailPass->Details(FDetailFile, found.Detail, found.Places);
            }
          } catch (const EAbort&) {
            // Ctrl-C while a large file is read again: the run ends with what it has.
          } catch (const EStreamError& e) {
            Message("cannot read " + path + ": " + ToUtf8(SysErrorMessage(e.ErrorCode() ? e.ErrorCode() : EIO)));
          } catch (const Exception& e) {
            Message("cannot read " + path + ": " + ToUtf8(e.Message()));
          }
          FDetailFile.Close();
          return found;
        },
        FOutIsTerminal);
  }
  FNeeds = FPrinter->Needs();
  FSearch.OnEnd = [this](TObject*) {
    std::lock_guard<std::mutex> g(FEndLock);
    FEnd = true;
    FEnded.notify_all();
  };
}

TQelWalkReply TSearchRun::Found(const TQelWalkEntry& Entry) {
  ++FCount;
  if (FWipeBeforeRecord) FErr.Wipe();
  FillFileRecord(FRecord, Entry, FNeeds);
  FEntry = &Entry;
  if (FLinePrinter) {
    FLinePrinter->Found(FRecord, Entry);
  } else {
    FPrinter->Found(FRecord);
  }
  FEntry = nullptr;
  FErr.Show(FCount);
  // -q has its answer; a closed output wants no more.
  const bool done = O.Format == TOutputFormat::Quiet || FOut.Failed();
  return done ? TQelWalkReply::Stop : TQelWalkReply::Continue;
}

TQelWalkReply TSearchRun::DirectoryError(const TQelWalkDir& Dir, int Error) {
  const std::string reason = ToUtf8(SysErrorMessage(Error));
  if (Dir.Depth == 0) {
    // A start directory, named as the user typed it.
    FStartDirFailed = true;
    Message(O.Dirs[Dir.Start] + ": " + reason);
    return TQelWalkReply::Continue;
  }
  String shown = Dir.Path;
  if (shown.size() > 1 && shown.back() == PathDelim) shown.pop_back();
  Message(StringToFileName(shown) + ": " + reason);
  return TQelWalkReply::Continue;
}

int TSearchRun::Run() {
  const auto started = std::chrono::steady_clock::now();
  if (!SetDirs() || !SetExpression()) return 2;
  UseIndex();
  FSearch.SetFileMasks(O.Masks);
  FSearch.SetRecurseSubDirs(O.Recurse);
  FSearch.SetMinSize(O.MinSize);
  FSearch.SetMaxSize(O.MaxSize);
  for (int i = 0; i < kQelFsCheckDateCount; ++i)
    if (O.CheckDates.Contains(TQelFsCheckDate(i))) FSearch.DateBound(i)->SetDateTimeValue(O.Dates[i]);
  FSearch.SetCheckDates(O.CheckDates);
  FSearch.SetAttributes(O.Attributes);
  FSearch.SetThreadedSearch(!O.Sync);
  FSearch.SetThreadPriority(O.Priority);
  FSearch.SetContentThreads(O.Threads);
  FSearch.SetSearchArchives(O.Archives);
  FSearch.SetSearchDocuments(O.Documents);
  Wire();

  bool failed = false;
  TInterruptWatcher::SetAction([this] { FSearch.Cancel(); });
  // The component reads its settings into a request; the lists and the
  // query go in as they are.
  TQelSearchRequest request = FSearch.SearchRequest();
  request.StartDirs = FStartDirs;
  for (const String& value : O.ExcludeDirMasks)
    for (String& mask : SplitMaskText(value)) request.ExcludeDirMasks.push_back(std::move(mask));
  request.Query = FQuery;
  // The lines and counts take the hits the walk's content test found.
  if (FLinePrinter) request.Hits = O.Format == TOutputFormat::CountMatches ? TQelHitMode::Count : TQelHitMode::Lines;
  // And the details theirs.
  if (FDetailPass && O.Format == TOutputFormat::Json) request.Hits = TQelHitMode::Details;
  try {
    FSearch.Execute(*this, std::move(request));
    std::unique_lock<std::mutex> lk(FEndLock);
    FEnded.wait(lk, [this] { return FEnd; });
  } catch (const Exception& e) {
    FErr.Message(ToUtf8(e.Message()));
    failed = true;
  }
  TInterruptWatcher::SetAction(nullptr);
  if (FDeferred && !FDeferred->Error().empty()) Message(FDeferred->Error());

  FErr.Wipe();
  FPrinter->Finish(FCount);
  if (O.Stats) {
    FOut.Flush();  // the lines first, then the totals after them
    // Written as a message is, but without the program's name: it is output.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char time[32];
    std::snprintf(time, sizeof time, "%.3f", seconds);
    std::string line;
    if (FLinePrinter) line = std::to_string(FLinePrinter->Matches()) + " matches in ";
    line += std::to_string(FLinePrinter ? FLinePrinter->FilesWithMatches() : FCount) + " files of " +
            std::to_string(FSearch.ContentFilesSearched()) + " searched (" +
            std::to_string(FSearch.ContentBytesSearched()) + " bytes) in " + time + " s";
    // Whether the index service gave the walk, and why not.
    if (FService) line += FSearch.Served() ? "; served by the index service" : "; walked: " + FService->Why();
    FErr.Output(line);
  }
  // A write error is reported where every mode's output is finished.
  if (TInterruptWatcher::Interrupted()) return 130;
  if (failed) return 2;
  if (FCount > 0 && O.Format == TOutputFormat::Quiet) return 0;
  if (FStartDirFailed) return 2;
  return FCount > 0 ? 0 : 1;
}

}  // namespace

int RunSearch(const TCliOptions& Options, TOutputBuffer& Out, TStatusLine& Err, bool OutIsTerminal) {
  return TSearchRun(Options, Out, Err, OutIsTerminal).Run();
}

}  // namespace qel
