// Builds and updates the index of a tree. The tree is walked as a search
// walks it (links followed, cycles and FIFOs never entered or read); a file
// whose size, times, device and inode are those the index holds for its path
// is not read again, every other regular file is read and its trigrams
// (QelTrigrams.h) added, and once the walk has finished the files of the tree
// it did not meet are dropped. Files are named by the walk's directory
// descriptors, so paths of any length are indexed.
//
// The walk runs on the calling thread and hands the files to read, a
// directory at a time, to a pipeline (QelIndexPipeline.h): readers on every
// core, one writer. New files are written in batches, each one transaction
// holding the files' rows and one posting segment per trigram: a build
// killed at any point leaves every committed batch in place and nothing of
// the next one, and the next run goes on from there (what was committed is
// not read again). A batch is written once its posting lists reach a byte
// limit, which bounds the memory of a build whatever the size of the tree.
// Files read too soon after a change, files that change while read and
// files with too many trigrams are handled as QelFileReader.h says.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "index/QelFileReader.h"
#include "index/QelIndexDb.h"
#include "index/QelIndexPipeline.h"
#include "search/QelWalkControl.h"

namespace qel {

struct TQelIndexProgress {
  std::int64_t FilesSeen = 0;  // regular files met by the walk
  std::int64_t FilesRead = 0;  // new or changed files read
  std::int64_t BytesRead = 0;
  std::int64_t FilesRemoved = 0;
  std::int64_t Errors = 0;  // files that could not be read
  std::int64_t Racy = 0;    // read too soon after a change: tested by searches, read again by the next run
};

class TQelIndexBuilder {
 public:
  explicit TQelIndexBuilder(TQelIndexDb& Db);
  ~TQelIndexBuilder();

  // Called now and then during the walk (on its thread), and once at the end.
  void SetProgress(std::function<void(const TQelIndexProgress&)> Progress) { FProgress = std::move(Progress); }
  // The posting bytes a build holds in its batches before they are written.
  void SetBatchBytes(std::size_t Bytes) { FBatchBytes = Bytes; }
  // Reader threads (0, the default: one per processor).
  void SetReaders(unsigned Readers) { FReaders = Readers; }
  // Control: pause and cancel of the walk (nullptr: none); its Cancelled is
  // also asked on the reader threads. A cancelled run keeps what it
  // committed and drops nothing.
  void SetControl(TQelWalkControl* Control) { FControl = Control; }

  // Root: an absolute directory path without a trailing "/" (its real
  // path, as the index matches start directories against it). False when
  // the run was cancelled.
  bool Update(const std::string& Root);
  const TQelIndexProgress& Progress() const { return FCounts; }

 private:
  class TVisitor;
  using TKnown = std::unordered_map<std::string, TQelIndexedFile>;

  void Visit(int DirFd, const char* Name, const std::string& Path, TKnown& Known,
             std::unordered_map<std::string, bool>& Seen);
  void HandOver();
  void Report(bool Force);

  TQelIndexDb& FDb;
  std::function<void(const TQelIndexProgress&)> FProgress;
  TQelWalkControl* FControl = nullptr;
  std::size_t FBatchBytes = std::size_t(64) << 20;
  unsigned FReaders = 0;
  TQelIndexProgress FCounts;
  std::int64_t FLastReport = 0;
  // During Update: the pipeline, and the files of the directory being
  // walked with a duplicate of its descriptor.
  TQelIndexPipeline* FPipeline = nullptr;
  int FDirFd = -1;
  std::vector<TQelIndexPipeline::TFile> FDirFiles;
};

// Builds or updates, in the database at its default place, the index of each
// directory (made real paths); a damaged database is built anew. Answers
// what went wrong, empty when nothing did. Progress, when given, hears each
// directory's counts now and then (on the calling thread); Control, when
// given, pauses and cancels (a cancelled run keeps what it committed and
// leaves the directories after it alone). The window's "Update index" runs
// it on a thread of its own.
std::string UpdateDefaultIndex(
    const std::vector<std::string>& Dirs,
    const std::function<void(const std::string& Dir, const TQelIndexProgress& Progress)>& Progress = {},
    TQelWalkControl* Control = nullptr);

}  // namespace qel
