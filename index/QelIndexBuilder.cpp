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
#include "platform/QelUnicode.h"
#include "search/QelWalkFilter.h"
#include "search/QelWalker.h"

namespace qel {

namespace {

constexpr std::size_t kChunk = std::size_t(1) << 20;
constexpr std::size_t kAsciiTrigrams = std::size_t(1) << 21;

TQelFileStamp StampOf(const struct stat& St) {
  return {std::int64_t(St.st_size), std::int64_t(St.st_mtim.tv_sec) * 1000000000 + St.st_mtim.tv_nsec,
          std::int64_t(St.st_ctim.tv_sec) * 1000000000 + St.st_ctim.tv_nsec, std::uint64_t(St.st_dev),
          std::uint64_t(St.st_ino)};
}

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class TNoControl : public TQelWalkControl {};

std::int64_t CoarseNowNs() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME_COARSE, &ts);
  return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace

std::size_t QelFileTrigramLimit(std::int64_t Size) {
  return std::min(kQelMaxFileTrigrams, std::max<std::size_t>(4096, std::size_t(Size) / 2));
}

bool QelRacilyClean(const TQelFileStamp& Stamp, std::int64_t ReadStart) {
  // The kernel stamps files from the coarse clock ReadStart comes from,
  // truncated to the file system's granularity: whole seconds (2 s on FAT)
  // when no time of the file has a fraction, else a few ticks of margin.
  const bool wholeSeconds = Stamp.MTime % 1000000000 == 0 && Stamp.CTime % 1000000000 == 0;
  const std::int64_t tick = wholeSeconds ? 2000000000 : 10000000;
  return std::max(Stamp.MTime, Stamp.CTime) + tick > ReadStart;
}

// The walk's sink and its content test: the sink sees every entry's path
// first, the content test then gets it by directory descriptor and name.
// Nothing is ever found; the walk only visits.
class TQelIndexBuilder::TVisitor : public TQelWalkSink, public TQelContentTest {
 public:
  TVisitor(TQelIndexBuilder& B, std::unordered_map<std::string, TQelIndexedFile>& Known,
           std::unordered_map<std::string, bool>& Seen)
      : FB(B), FKnown(Known), FSeen(Seen) {}

  TQelWalkReply DirectoryEntered(const TQelWalkDir&) override { return TQelWalkReply::Continue; }
  TQelWalkReply DirectoryError(const TQelWalkDir&, int) override { return TQelWalkReply::Continue; }
  TQelWalkReply EntryVisited(const TQelWalkEntry& Entry) override {
    if (Entry.Rec.Attr & faDirectory) return TQelWalkReply::Continue;
    if (Entry.Directory != FDirText) {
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
    return {TQelContentVerdict::NoMatch};
  }

 private:
  TQelIndexBuilder& FB;
  std::unordered_map<std::string, TQelIndexedFile>& FKnown;
  std::unordered_map<std::string, bool>& FSeen;
  String FDirText;
  std::string FDir, FPath;
};

TQelIndexBuilder::TQelIndexBuilder(TQelIndexDb& Db) : FDb(Db), FBuffer(kChunk) {}

TQelIndexBuilder::~TQelIndexBuilder() = default;

void TQelIndexBuilder::Visit(int DirFd, const char* Name, const std::string& Path,
                             std::unordered_map<std::string, TQelIndexedFile>& Known,
                             std::unordered_map<std::string, bool>& Seen) {
  // The database's own files (a home directory holds the cache) change
  // while they are read and would only ever be reported unreadable.
  if (Path.compare(0, FDb.Path().size(), FDb.Path()) == 0) return;
  struct stat st;
  if (::fstatat(DirFd, Name, &st, 0) != 0 || !S_ISREG(st.st_mode)) return;
  ++FCounts.FilesSeen;
  const auto known = Known.find(Path);
  if (known != Known.end()) {
    Seen[Path] = true;
    if (known->second.Stamp == StampOf(st) && !(known->second.Flags & TQelIndexedFile::Racy)) {
      Report(false);
      return;
    }
  }
  const int fd = ::openat(DirFd, Name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    ++FCounts.Errors;
    return;
  }
  AddFile(Path, fd, known != Known.end() ? std::int64_t(known->second.Id) : -1);
  ::close(fd);
  Report(false);
}

void TQelIndexBuilder::AddFile(const std::string& Path, int Fd, std::int64_t Replaces) {
  const std::int64_t readStart = CoarseNowNs();
  struct stat before, after;
  if (::fstat(Fd, &before) != 0 || !S_ISREG(before.st_mode)) {
    ++FCounts.Errors;
    return;
  }
  const TQelFileStamp stamp = StampOf(before);
  if (QelRacilyClean(stamp, readStart)) {
    // Its content would prove nothing: not read now.
    ++FCounts.Racy;
    FPending.push_back({Path, stamp, TQelIndexedFile::Racy, Replaces});
    FBatchSize += Path.size() + 64;
    return;
  }
  FCollector.Begin(QelFileTrigramLimit(before.st_size));
  std::int64_t total = 0;
  while (!FCollector.Overflowed()) {
    const ssize_t n = ::read(Fd, FBuffer.data(), FBuffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ++FCounts.Errors;
      return;
    }
    if (n == 0) break;
    FCollector.Feed(std::string_view(FBuffer.data(), std::size_t(n)));
    total += n;
    if (FControl && FControl->StopInFile()) return;
  }
  FCollector.End();
  const bool any = FCollector.Overflowed();
  if (::fstat(Fd, &after) != 0 || !(stamp == StampOf(after)) || (!any && total != before.st_size)) {
    ++FCounts.Errors;  // changed while read: left for the next run
    return;
  }
  ++FCounts.FilesRead;
  FCounts.BytesRead += total;
  // A batch holds at least one file, and a file's lists go into one batch:
  // a large file starts a batch of its own.
  const std::size_t adds = Path.size() + 64 + (any ? 0 : FCollector.Trigrams().size() * 48);
  if (!FPending.empty() && FBatchSize + adds > FBatchBytes) Flush();
  const std::uint32_t local = std::uint32_t(FPending.size());
  FPending.push_back({Path, stamp, any ? TQelIndexedFile::AnyContent : 0, Replaces});
  FBatchSize += Path.size() + 64;
  if (!any) AddTrigrams(local);
  if (FBatchSize >= FBatchBytes) Flush();
}

void TQelIndexBuilder::AddTrigrams(std::uint32_t Local) {
  for (const TQelTrigram t : FCollector.Trigrams()) {
    std::int32_t* slot;
    if ((t >> 32) < 0x80 && ((t >> 16) & 0xFFFF) < 0x80 && (t & 0xFFFF) < 0x80) {
      if (FAsciiList.empty()) FAsciiList.assign(kAsciiTrigrams, -1);
      slot = &FAsciiList[((t >> 32) << 14) | (((t >> 16) & 0x7F) << 7) | (t & 0x7F)];
    } else {
      slot = &FOtherList.try_emplace(t, -1).first->second;
    }
    if (*slot < 0) {
      *slot = std::int32_t(FLists.size());
      FLists.push_back({Local, Local, {}});
      FListTrigram.push_back(t);
      FBatchSize += 48;
      continue;
    }
    TList& list = FLists[std::size_t(*slot)];
    const std::size_t had = list.Gaps.size();
    AppendVarint(list.Gaps, Local - list.Last);
    FBatchSize += list.Gaps.size() - had;
    list.Last = Local;
  }
}

void TQelIndexBuilder::Flush() {
  if (FPending.empty()) return;
  FDb.Begin();
  try {
    const TQelFileId base = FDb.TakeIds(std::uint32_t(FPending.size()));
    for (std::size_t i = 0; i < FPending.size(); ++i) {
      const TPending& p = FPending[i];
      if (p.Replaces >= 0) FDb.RemoveFile(TQelFileId(p.Replaces));
      FDb.RemoveFile(p.Path);  // another run may have added it meanwhile
      FDb.AddFile({TQelFileId(base + i), p.Path, p.Stamp, p.Flags});
    }
    // In trigram order, so the inserts walk the table's tree in order.
    std::vector<std::int32_t> order(FLists.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = std::int32_t(i);
    std::sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
      return FListTrigram[std::size_t(a)] < FListTrigram[std::size_t(b)];
    });
    std::string blob;
    for (const std::int32_t i : order) {
      const TList& list = FLists[std::size_t(i)];
      blob.clear();
      AppendVarint(blob, base + list.First);
      blob += list.Gaps;
      FDb.AddSegment(FListTrigram[std::size_t(i)], base + list.First, blob, FUpdating);
    }
    FDb.Commit();
  } catch (...) {
    FDb.Rollback();
    throw;
  }
  FPending.clear();
  FLists.clear();
  FListTrigram.clear();
  FOtherList.clear();
  if (!FAsciiList.empty()) std::fill(FAsciiList.begin(), FAsciiList.end(), -1);
  FBatchSize = 0;
}

void TQelIndexBuilder::Report(bool Force) {
  if (!FProgress) return;
  const std::int64_t now = NowMs();
  if (!Force && now - FLastReport < 100) return;
  FLastReport = now;
  FProgress(FCounts);
}

bool TQelIndexBuilder::Update(const std::string& Root) {
  FCounts = {};
  const std::int64_t started = std::int64_t(std::time(nullptr));
  std::int64_t updated = 0;
  for (const TQelIndexRoot& r : FDb.Roots())
    if (r.Path == Root) updated = r.Updated;
  FDb.Begin();
  FDb.SetRoot(Root, started, updated);
  FDb.Commit();

  std::unordered_map<std::string, TQelIndexedFile> known;
  for (TQelIndexedFile& f : FDb.Files(Root)) {
    std::string path = f.Path;
    known.emplace(std::move(path), std::move(f));
  }
  std::unordered_map<std::string, bool> seen;
  // A tree indexed before is updated: its batches are small and go to the
  // table of recent segments.
  FUpdating = !known.empty();

  const TQelFsCheckDates noDates;
  TQelWalkFilter filter({String(u"*")}, noDates);
  TNoControl none;
  TQelWalkControl& control = FControl ? *FControl : none;
  TVisitor visitor(*this, known, seen);
  TQelWalker walker(filter, visitor, control, &visitor);
  walker.Run({FileNameToString(Root)});
  Flush();
  const bool cancelled = control.Cancelled();
  if (!cancelled) {
    FDb.Begin();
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

std::string UpdateDefaultIndex(const std::vector<std::string>& Dirs) {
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
    const std::string root = RealPath(dir);
    if (root.empty()) {
      note(dir + ": " + std::strerror(errno));
      continue;
    }
    try {
      TQelIndexBuilder(*db).Update(root);
    } catch (const EQelIndexError& e) {
      note(e.what());
    }
  }
  return problems;
}

}  // namespace qel
