#include "cli/QelSearchRun.h"

#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "cli/QelExpressionTools.h"
#include "cli/QelFoundPrinter.h"
#include "cli/QelInterruptWatcher.h"
#include "platform/QelExceptions.h"
#include "platform/QelStream.h"
#include "platform/QelUnicode.h"
#include "refine/QelRefineUnit.h"
#include "search/QelSearchFileGrep.h"
#include "text/QelPathText.h"

namespace qel {

namespace {

bool IsBlankOrControl(Char c) { return c <= 32; }

class TSearchRun {
 public:
  TSearchRun(const TCliOptions& Options, TOutputBuffer& Out, TStatusLine& Err, bool OutIsTerminal)
      : O(Options),
        FOut(Out),
        FErr(Err),
        FOutIsTerminal(OutIsTerminal),
        FWipeBeforeRecord(OutIsTerminal && Err.Enabled() && Options.Format != TOutputFormat::Count &&
                          Options.Format != TOutputFormat::Quiet) {}
  int Run();

 private:
  bool SetDirs();
  bool SetExpression();
  void Wire();
  void Found(const TQelFsFileRecord& Record);
  void DirError(const String& Dir, int Error);
  void Message(const std::string& Text) {
    if (!O.NoMessages) FErr.Message(Text);
  }

  const TCliOptions& O;
  TOutputBuffer& FOut;
  TStatusLine& FErr;
  const bool FOutIsTerminal;
  const bool FWipeBeforeRecord;
  TQelSearchFileGrep FSearch;
  std::unique_ptr<TFoundPrinter> FPrinter;
  TQelRefine FDetailRefine;  // the match details of --details; the search's own is busy in the walk
  // Start directories as the walk reports them (with the separator) and as given.
  std::vector<std::pair<String, std::string>> FStartDirs;
  std::int64_t FCount = 0;
  bool FStartDirFailed = false;

  std::mutex FEndLock;
  std::condition_variable FEnded;
  bool FEnd = false;
};

// Directories are joined with ";" and each part is trimmed by the walk, so
// a name that holds ";" or starts or ends with a blank or control character
// would search another directory: refused rather than misread.
bool TSearchRun::SetDirs() {
  String joined;
  for (const std::string& given : O.Dirs) {
    const String dir = FileNameToString(given);
    if (dir.empty() || dir.find(u';') != String::npos || IsBlankOrControl(dir.front()) ||
        IsBlankOrControl(dir.back())) {
      FErr.Message("'" + given +
                   "': a directory name that is empty, holds ';' or starts or ends with a blank cannot be searched");
      return false;
    }
    if (!joined.empty()) joined += u';';
    joined += dir;
    FStartDirs.emplace_back(AddTrailingBackslash(dir), given);
  }
  FSearch.SetDirs(joined);
  return true;
}

bool TSearchRun::SetExpression() {
  TQelSearchOptions* options = FSearch.SearchOptions();
  options->BeginUpdate();
  options->SetMatchCase(O.MatchCase);
  options->SetWholeWordsOnly(O.WholeWords);
  options->SetWordBreaks(O.WordBreaks);
  options->SetNearestLength(O.NearLength);
  options->EndUpdate(true);
  bool invalid = false;
  FSearch.OnTemplateInvalid = [&](TObject*) { invalid = true; };
  FSearch.SetSearchString(O.Expression);
  FSearch.OnTemplateInvalid = nullptr;
  if (invalid) {
    FErr.Message(InvalidExpressionText(*FSearch.Refine()));
    return false;
  }
  if (O.Details) {
    ApplyExpressionOptions(FDetailRefine, O);
    FDetailRefine.SetTemplate(O.Expression);
  }
  return true;
}

void TSearchRun::Wire() {
  FPrinter = MakeFoundPrinter(O, FOut, [this](const TQelFsFileRecord& r) {
    TQelRefineDetail detail;
    const String path = r.Directory + r.FileName;
    try {
      TFileStream stream(path);
      stream.SetCancelCheck([] { return TInterruptWatcher::Interrupted(); });
      FDetailRefine.SearchTemplateInStream(stream, detail);
    } catch (const EAbort&) {
      // Ctrl-C while a large file is read again: the run ends with what it has.
    } catch (const Exception&) {
      Message("cannot read " + StringToFileName(path));
    }
    return detail;
  }, FOutIsTerminal);
  FSearch.SetResultValues(FPrinter->Needs());
  FSearch.OnFound = [this](TObject*, PQelFsFileRecord r) { Found(*r); };
  FSearch.OnDirError = [this](TObject*, const String& dir, int error) { DirError(dir, error); };
  FSearch.OnErrorOpenFile = [this](TObject*, const String& path) {
    Message("cannot read " + StringToFileName(path));
  };
  FSearch.OnStatError = [this](TObject*, const String& path, int error) {
    Message(StringToFileName(path) + ": " + ToUtf8(SysErrorMessage(error)));
  };
  if (FErr.Enabled()) FSearch.OnDirChange = [this](TObject*, const String& dir) { FErr.Show(dir, FCount); };
  FSearch.OnEnd = [this](TObject*) {
    std::lock_guard<std::mutex> g(FEndLock);
    FEnd = true;
    FEnded.notify_all();
  };
}

void TSearchRun::Found(const TQelFsFileRecord& Record) {
  ++FCount;
  if (FWipeBeforeRecord) FErr.Wipe();
  FPrinter->Found(Record);
  FErr.Show(FCount);
  // -q has its answer; a closed output wants no more.
  if (O.Format == TOutputFormat::Quiet || FOut.Failed()) FSearch.Cancel();
}

void TSearchRun::DirError(const String& Dir, int Error) {
  const std::string reason = ToUtf8(SysErrorMessage(Error));
  for (const auto& [dir, given] : FStartDirs) {
    if (dir == Dir) {
      FStartDirFailed = true;
      Message(given + ": " + reason);
      return;
    }
  }
  String shown = Dir;
  if (shown.size() > 1 && shown.back() == PathDelim) shown.pop_back();
  Message(StringToFileName(shown) + ": " + reason);
}

int TSearchRun::Run() {
  if (!SetDirs() || !SetExpression()) return 2;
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
  // The paths are printed as they come; the component's own list of them
  // would only cost memory.
  FSearch.SetInternalFoundList(false);
  Wire();

  bool failed = false;
  TInterruptWatcher::SetAction([this] { FSearch.Cancel(); });
  try {
    FSearch.Execute();
    std::unique_lock<std::mutex> lk(FEndLock);
    FEnded.wait(lk, [this] { return FEnd; });
  } catch (const Exception& e) {
    FErr.Message(ToUtf8(e.Message()));
    failed = true;
  }
  TInterruptWatcher::SetAction(nullptr);

  FErr.Wipe();
  FPrinter->Finish(FCount);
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
