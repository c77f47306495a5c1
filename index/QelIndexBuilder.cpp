/*
 * Updates one root's index. Update saves the root, loads its known files, and walks the tree with
 * TVisitor as both sink and content test, so each regular file reaches Visit by directory
 * descriptor and name. Visit skips unchanged files and queues the rest per directory. HandOver
 * passes each directory's queue to the pipeline when the walk moves on. After the walk, known
 * paths not met are removed unless the run was cancelled.
 */
#include "index/QelIndexBuilder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "index/QelIndexNarrowing.h"
#include "platform/QelThread.h"
#include "platform/QelUnicode.h"
#include "search/QelWalkFilter.h"
#include "search/QelWalker.h"

namespace qel {

namespace {

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class TNoControl : public TQelWalkControl {};

}  // namespace

// The walk's sink and its content test: the sink sees every entry's path
// first, the content test then gets it by directory descriptor and name.
// Nothing is ever found; the walk only visits.
class TQelIndexBuilder::TVisitor : public TQelWalkSink, public TQelContentTest {
 public:
  TVisitor(TQelIndexBuilder& B, TKnown& Known, std::unordered_map<std::string, bool>& Seen)
      : FB(B), FKnown(Known), FSeen(Seen) {}

  TQelWalkReply DirectoryEntered(const TQelWalkDir&) override {
    FB.HandOver();
    return TQelWalkReply::Continue;
  }
  TQelWalkReply DirectoryError(const TQelWalkDir&, int) override { return TQelWalkReply::Continue; }
  TQelWalkReply EntryVisited(const TQelWalkEntry& Entry) override {
    if (Entry.Rec.Attr & faDirectory) return TQelWalkReply::Continue;
    // The byte path is rebuilt only when the directory changes, and that change hands over the
    // previous directory's files.
    if (Entry.Directory != FDirText) {
      FB.HandOver();
      FDirText = Entry.Directory;
      FDir = StringToFileName(FDirText);
    }
    FPath.assign(FDir);
    FPath.append(Entry.RawName);
    return TQelWalkReply::Continue;
  }
  TQelWalkReply EntryStatError(const TQelWalkEntry&, int) override { return TQelWalkReply::Continue; }
  TQelWalkReply FileError(const TQelWalkEntry&, int) override { return TQelWalkReply::Continue; }
  TQelWalkReply Found(const TQelWalkEntry&) override { return TQelWalkReply::Continue; }

  TQelContentResult Test(int DirFd, const char* Name) override {
    FB.Visit(DirFd, Name, FPath, FKnown, FSeen);
    // Every file answers no match; the test serves only to reach Visit.
    return {TQelContentVerdict::NoMatch};
  }

 private:
  TQelIndexBuilder& FB;
  TKnown& FKnown;
  std::unordered_map<std::string, bool>& FSeen;
  String FDirText;
  std::string FDir, FPath;
};

TQelIndexBuilder::TQelIndexBuilder(TQelIndexDb& Db) : FDb(Db) {}

TQelIndexBuilder::~TQelIndexBuilder() {
  if (FDirFd >= 0) ::close(FDirFd);
}

void TQelIndexBuilder::Visit(int DirFd, const char* Name, const std::string& Path, TKnown& Known,
                             std::unordered_map<std::string, bool>& Seen) {
  // The database's own files (a home directory holds the cache) change
  // while they are read and would only ever be reported unreadable.
  if (Path.compare(0, FDb.Path().size(), FDb.Path()) == 0) return;
  struct stat st;
  // Flags 0 follow a final link, so a link to a regular file is indexed under the link's path.
  if (::fstatat(DirFd, Name, &st, 0) != 0 || !S_ISREG(st.st_mode)) return;
  ++FCounts.FilesSeen;
  const auto known = Known.find(Path);
  if (known != Known.end()) {
    // Only known paths enter Seen, and those absent from it are removed after the walk; a changed
    // known file is still present.
    Seen[Path] = true;
    // Unchanged status and not Racy: the stored trigrams still hold.
    if (known->second.Stamp == QelStampOf(st) && !(known->second.Flags & TQelIndexedFile::Racy)) {
      Report(false);
      return;
    }
  }
  // One duplicate per directory, taken at its first queued file; if it fails, FDirFd stays -1 and
  // HandOver counts the directory's files as errors.
  if (FDirFd < 0) FDirFd = ::fcntl(DirFd, F_DUPFD_CLOEXEC, 0);
  FDirFiles.push_back({Name, Path, known != Known.end() ? std::int64_t(known->second.Id) : -1, 0});
  Report(false);
}

// The files of a directory go to the readers together, once the walk has
// left it.
void TQelIndexBuilder::HandOver() {
  if (FDirFiles.empty() || !FPipeline) return;
  if (FDirFd >= 0) {
    FPipeline->Add(FDirFd, std::move(FDirFiles));
    ::close(FDirFd);
  } else {
    FCounts.Errors += std::int64_t(FDirFiles.size());
  }
  FDirFd = -1;
  FDirFiles.clear();
}

void TQelIndexBuilder::Report(bool Force) {
  if (!FProgress) return;
  const std::int64_t now = NowMs();
  // Unforced reports come at most every 100 ms: a call 40 ms after the last returns at once.
  if (!Force && now - FLastReport < 100) return;
  FLastReport = now;
  if (FPipeline) {
    const TQelIndexPipeline::TCounts& c = FPipeline->Counts();
    FCounts.FilesRead = c.FilesRead;
    FCounts.BytesRead = c.BytesRead;
  }
  FProgress(FCounts);
}

bool TQelIndexBuilder::Update(const std::string& Root) {
  FCounts = {};
  // The root is saved first with its previous Updated time, so a killed run leaves that time as it
  // was.
  const std::int64_t started = std::int64_t(std::time(nullptr));
  std::int64_t updated = 0;
  for (const TQelIndexRoot& r : FDb.Roots())
    if (r.Path == Root) updated = r.Updated;
  FDb.Begin();
  FDb.SetRoot(Root, started, updated);
  FDb.Commit();

  TKnown known;
  for (TQelIndexedFile& f : FDb.Files(Root)) {
    std::string path = f.Path;
    known.emplace(std::move(path), std::move(f));
  }
  std::unordered_map<std::string, bool> seen;
  // The pipeline below gets FBatchBytes divided by the reader count, at least 1: 64 MiB over 8
  // readers gives 8 MiB.
  const unsigned readers = FReaders ? FReaders : ProcessorCount();
  {
    // A tree indexed before is updated: its batches are small and go to
    // the table of recent segments.
    TQelIndexPipeline pipeline(FDb, !known.empty(), readers, std::max<std::size_t>(FBatchBytes / readers, 1), false);
    pipeline.SetControl(FControl);
    FPipeline = &pipeline;
    // Runs also when the walk or pipeline throws, so neither FPipeline nor a directory descriptor
    // outlives the pipeline.
    struct Clear {
      TQelIndexBuilder& b;
      ~Clear() {
        b.FPipeline = nullptr;
        b.FDirFiles.clear();
        if (b.FDirFd >= 0) ::close(b.FDirFd);
        b.FDirFd = -1;
      }
    } clear{*this};
    const TQelFsCheckDates noDates;
    TQelWalkFilter filter({String(u"*")}, noDates);
    TNoControl none;
    TQelWalkControl& control = FControl ? *FControl : none;
    TVisitor visitor(*this, known, seen);
    TQelWalker walker(filter, visitor, control, &visitor);
    walker.Run({FileNameToString(Root)});
    // The last directory has no later entry to trigger its handover.
    HandOver();
    pipeline.Finish();
    const TQelIndexPipeline::TCounts& c = pipeline.Counts();
    FCounts.FilesRead = c.FilesRead;
    FCounts.BytesRead = c.BytesRead;
    FCounts.Errors += c.Errors;
    FCounts.Racy = c.Racy;
  }
  // A cancelled walk may have stopped before meeting files that still exist, so nothing is
  // removed.
  const bool cancelled = FControl && FControl->Cancelled();
  if (!cancelled) {
    FDb.Begin();
    // Removals and the new Updated time commit together or, on any exception, not at all.
    try {
      for (const auto& [path, file] : known)
        if (!seen.count(path)) {
          FDb.RemoveFile(file.Id);
          ++FCounts.FilesRemoved;
        }
      FDb.SetRoot(Root, started, std::int64_t(std::time(nullptr)));
      FDb.Commit();
    } catch (...) {
      FDb.Rollback();
      throw;
    }
  }
  Report(true);
  return !cancelled;
}

std::string UpdateDefaultIndex(
    const std::vector<std::string>& Dirs,
    const std::function<void(const std::string& Dir, const TQelIndexProgress& Progress)>& Progress,
    TQelWalkControl* Control) {
  std::string problems;
  auto note = [&](const std::string& Text) { problems += (problems.empty() ? "" : "\n") + Text; };
  std::unique_ptr<TQelIndexDb> db;
  try {
    std::string rebuilt;
    db = TQelIndexDb::OpenForUpdate(TQelIndexDb::DefaultPath(), rebuilt);
    if (!rebuilt.empty()) note(rebuilt + "; built anew");
  } catch (const EQelIndexError& e) {
    return e.what();
  }
  for (const std::string& dir : Dirs) {
    if (Control && Control->Cancelled()) break;
    // Update needs a real path; when it fails, errno gives the reason.
    const std::string root = RealPath(dir);
    if (root.empty()) {
      note(dir + ": " + std::strerror(errno));
      continue;
    }
    // An index error is noted and the next directory still runs.
    try {
      TQelIndexBuilder builder(*db);
      if (Progress) builder.SetProgress([&](const TQelIndexProgress& p) { Progress(root, p); });
      builder.SetControl(Control);
      builder.Update(root);
    } catch (const EQelIndexError& e) {
      note(e.what());
    }
  }
  return problems;
}

}  // namespace qel
