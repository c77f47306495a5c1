// Builds and updates the index of a tree. The tree is walked as a search
// walks it (links followed, cycles and FIFOs never entered or read); a file
// whose size, times, device and inode are those the index holds for its path
// is not read again, every other regular file is read and its trigrams
// (QelTrigrams.h) added, and once the walk has finished the files of the tree
// it did not meet are dropped. Files are named by the walk's directory
// descriptors, so paths of any length are indexed.
//
// New files are written in batches, each one transaction holding the files'
// rows and one posting segment per trigram: a build killed at any point
// leaves every committed batch in place and nothing of the next one, and
// the next run goes on from there (what was committed is not read again). A
// batch is written once its posting lists reach a byte limit, which bounds
// the memory of a build whatever the size of the tree. A file that changes
// while it is read (its status after the read differs from before) is left
// out, so the index never holds content under a status it did not have.
//
// A file whose timestamps are not safely older than the moment its reading
// began (by the file system's granularity) is "racily clean": a write right
// after the read could leave its status as it was. It is kept without its
// trigrams, marked so that searches test it and the next run reads it
// again. A file with more distinct trigrams than its lists are worth
// (random or compressed bytes, huge texts) is kept without them too, as one
// that may hold anything: reading it stops there, and memory and the
// database stay bounded whatever the files hold.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "index/QelIndexDb.h"
#include "index/QelTrigrams.h"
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

// A file holding more distinct trigrams than this, or more than half its
// size in bytes (and above a small floor), is indexed as one that may hold
// anything.
constexpr std::size_t kQelMaxFileTrigrams = std::size_t(1) << 20;
std::size_t QelFileTrigramLimit(std::int64_t Size);

// True when a file of this status, read from ReadStart (nanoseconds of
// CLOCK_REALTIME_COARSE) on, could change again without its status
// showing it.
bool QelRacilyClean(const TQelFileStamp& Stamp, std::int64_t ReadStart);

class TQelIndexBuilder {
 public:
  explicit TQelIndexBuilder(TQelIndexDb& Db);
  ~TQelIndexBuilder();

  // Called now and then during the walk, and once at the end.
  void SetProgress(std::function<void(const TQelIndexProgress&)> Progress) { FProgress = std::move(Progress); }
  // The posting bytes a batch collects before it is written.
  void SetBatchBytes(std::size_t Bytes) { FBatchBytes = Bytes; }
  // Control: pause and cancel of the walk (nullptr: none). A cancelled run
  // keeps what it committed and drops nothing.
  void SetControl(TQelWalkControl* Control) { FControl = Control; }

  // Root: an absolute directory path without a trailing "/" (its real
  // path, as the index matches start directories against it). False when
  // the run was cancelled.
  bool Update(const std::string& Root);
  const TQelIndexProgress& Progress() const { return FCounts; }

 private:
  class TVisitor;
  struct TPending {
    std::string Path;
    TQelFileStamp Stamp;
    std::uint32_t Flags = 0;
    std::int64_t Replaces = -1;  // the id of the file's old row
  };
  struct TList {
    std::uint32_t First = 0, Last = 0;  // batch-local indices
    std::string Gaps;                   // varints after the first
  };

  void Visit(int DirFd, const char* Name, const std::string& Path,
             std::unordered_map<std::string, TQelIndexedFile>& Known, std::unordered_map<std::string, bool>& Seen);
  void AddFile(const std::string& Path, int Fd, std::int64_t Replaces);
  void AddTrigrams(std::uint32_t Local);
  void Flush();
  void Report(bool Force);

  TQelIndexDb& FDb;
  std::function<void(const TQelIndexProgress&)> FProgress;
  TQelWalkControl* FControl = nullptr;
  std::size_t FBatchBytes = std::size_t(64) << 20;
  TQelIndexProgress FCounts;
  std::int64_t FLastReport = 0;

  TQelTrigramCollector FCollector;
  std::vector<char> FBuffer;
  // The batch: its files and the lists of its trigrams; ASCII trigrams find
  // their list through a table, the others through a map.
  std::vector<TPending> FPending;
  std::vector<TList> FLists;
  std::vector<std::int32_t> FAsciiList;
  std::unordered_map<TQelTrigram, std::int32_t> FOtherList;
  std::vector<TQelTrigram> FListTrigram;
  std::size_t FBatchSize = 0;
  bool FUpdating = false;
};

// Builds or updates, in the database at its default place, the index of each
// directory (made real paths); a damaged database is built anew. Answers
// what went wrong, empty when nothing did. For front ends that show no
// progress (the window's "Update index").
std::string UpdateDefaultIndex(const std::vector<std::string>& Dirs);

}  // namespace qel
