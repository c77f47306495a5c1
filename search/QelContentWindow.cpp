#include "search/QelContentWindow.h"

#include <fcntl.h>
#include <unistd.h>

namespace qel {

namespace {

// Reports held at most, whatever the pending tests: a directory of a
// million names that all wait behind one large file stays bounded.
constexpr std::size_t kMaxItems = 8192;
// Tests pending per content thread: enough that no thread runs dry between
// two of the walk's listings.
constexpr std::size_t kTestsPerThread = 32;
// How long the walk waits for a test before it asks the control again.
constexpr int kWaitMs = 10;

}  // namespace

struct TQelContentWindow::TDirFd {
  int Fd;
  explicit TDirFd(int F) : Fd(F) {}
  ~TDirFd() { ::close(Fd); }
  TDirFd(const TDirFd&) = delete;
  TDirFd& operator=(const TDirFd&) = delete;
  static std::shared_ptr<TDirFd> Dup(int Fd) {
    const int fd = ::fcntl(Fd, F_DUPFD_CLOEXEC, 3);
    return fd < 0 ? nullptr : std::make_shared<TDirFd>(fd);
  }
};

struct TQelContentWindow::TItem {
  TKind Kind = TKind::Dir;
  int Error = 0;
  std::size_t Depth = 0;
  std::size_t Start = 0;
  std::shared_ptr<const String> Directory;  // the directory's path, or the entry's directory
  std::string Name;                         // the entry's raw name
  TSearchRec Rec;                           // its RawName points at Name
  long UtcOffset = 0;
  std::shared_ptr<TDirFd> DirFd;  // Test: keeps the directory open until the test is done
  TQelContentPool::TJob Job;
  std::unique_ptr<TQelFoundHits> Hits;  // Test, when hits are asked for
};

TQelContentWindow::TQelContentWindow(TQelWalkSink& Sink, TQelContentPool& Pool, TQelWalkControl& Control)
    : FSink(Sink), FPool(Pool), FControl(Control), FMaxTests(kTestsPerThread * Pool.Threads()) {}

TQelContentWindow::~TQelContentWindow() { Discard(); }

void TQelContentWindow::Discard() {
  if (FItems.empty()) return;
  FPool.Abandon();  // no thread reads a held name after this
  FItems.clear();
  FTests = 0;
}

TQelWalkReply TQelContentWindow::Pass(TQelWalkReply Reply) {
  if (Reply == TQelWalkReply::Stop) FStopped = true;
  return Reply;
}

TQelWalkReply TQelContentWindow::Deliver(TItem& Item) {
  if (Item.Kind == TKind::Dir || Item.Kind == TKind::DirError) {
    const TQelWalkDir dir{*Item.Directory, Item.Depth, Item.Start};
    return Item.Kind == TKind::Dir ? FSink.DirectoryEntered(dir) : FSink.DirectoryError(dir, Item.Error);
  }
  const TQelWalkEntry entry{*Item.Directory, Item.Name, Item.Rec, Item.UtcOffset, Item.DirFd ? Item.DirFd->Fd : -1,
                            Item.Hits.get()};
  switch (Item.Kind) {
    case TKind::Visited: return FSink.EntryVisited(entry);
    case TKind::StatError: return FSink.EntryStatError(entry, Item.Error);
    case TKind::FileError: return FSink.FileError(entry, Item.Error);
    case TKind::Found: return FSink.Found(entry);
    case TKind::Test:
      if (Item.Job.Result.Verdict == TQelContentVerdict::Match) return FSink.Found(entry);
      if (Item.Job.Result.Verdict == TQelContentVerdict::Error) return FSink.FileError(entry, Item.Job.Result.Error);
      return TQelWalkReply::Continue;
    default: return TQelWalkReply::Continue;
  }
}

bool TQelContentWindow::Flush() {
  while (!FItems.empty()) {
    TItem& front = FItems.front();
    if (front.Kind == TKind::Test) {
      if (!front.Job.Done.load(std::memory_order_acquire)) return true;
      if (front.Job.Result.Verdict == TQelContentVerdict::Cancelled) {
        // The walk was cancelled; it stops at its next check.
        Discard();
        return true;
      }
    }
    if (Pass(Deliver(front)) == TQelWalkReply::Stop) {
      Discard();
      return false;
    }
    if (front.Kind == TKind::Test) --FTests;
    FItems.pop_front();
  }
  return true;
}

TQelWalkReply TQelContentWindow::Wait(std::size_t TestLimit, std::size_t ItemLimit) {
  for (;;) {
    if (!Flush()) return TQelWalkReply::Stop;
    if (FTests <= TestLimit && FItems.size() <= ItemLimit) return TQelWalkReply::Continue;
    if (FControl.Cancelled() || (!FPool.WaitDone(FItems.front().Job, kWaitMs) && FControl.StopInFile())) {
      Discard();
      return TQelWalkReply::Continue;  // the walk sees the cancel itself
    }
  }
}

TQelWalkReply TQelContentWindow::Drain() {
  if (FStopped) return TQelWalkReply::Stop;
  return Wait(0, 0);
}

TQelWalkReply TQelContentWindow::HoldDir(TKind Kind, const TQelWalkDir& Dir, int Error) {
  if (Kind == TKind::Dir) {
    // A new directory: its entries and tests come next; the last one's
    // tests should not wait for a full batch.
    FDirFd.reset();
    FDirectory.reset();
    if (FTests) FPool.Kick();
  }
  if (FStopped || !Flush()) return TQelWalkReply::Stop;
  if (FItems.empty()) return Pass(Kind == TKind::Dir ? FSink.DirectoryEntered(Dir) : FSink.DirectoryError(Dir, Error));
  TItem& item = FItems.emplace_back();
  item.Kind = Kind;
  item.Error = Error;
  item.Depth = Dir.Depth;
  item.Start = Dir.Start;
  item.Directory = std::make_shared<const String>(Dir.Path);
  if (Kind == TKind::Dir) FDirectory = item.Directory;
  return Bound();
}

TQelContentWindow::TItem& TQelContentWindow::Add(TKind Kind, const TQelWalkEntry& Entry, int Error) {
  TItem& item = FItems.emplace_back();
  item.Kind = Kind;
  item.Error = Error;
  if (!FDirectory || FDirectory->size() != Entry.Directory.size())
    FDirectory = std::make_shared<const String>(Entry.Directory);
  item.Directory = FDirectory;
  item.Name.assign(Entry.RawName);
  item.Rec = Entry.Rec;
  item.Rec.RawName = item.Name;
  item.UtcOffset = Entry.UtcOffset;
  return item;
}

TQelWalkReply TQelContentWindow::Bound() {
  return FTests > FMaxTests || FItems.size() > kMaxItems ? Wait(FMaxTests, kMaxItems) : TQelWalkReply::Continue;
}

TQelWalkReply TQelContentWindow::Hold(TKind Kind, const TQelWalkEntry& Entry, int Error) {
  if (FStopped || !Flush()) return TQelWalkReply::Stop;
  if (FItems.empty()) {
    switch (Kind) {
      case TKind::Visited: return Pass(FSink.EntryVisited(Entry));
      case TKind::StatError: return Pass(FSink.EntryStatError(Entry, Error));
      case TKind::FileError: return Pass(FSink.FileError(Entry, Error));
      default: return Pass(FSink.Found(Entry));
    }
  }
  Add(Kind, Entry, Error);
  return Bound();
}

TQelWalkReply TQelContentWindow::DirectoryEntered(const TQelWalkDir& Dir) { return HoldDir(TKind::Dir, Dir, 0); }
TQelWalkReply TQelContentWindow::DirectoryError(const TQelWalkDir& Dir, int Error) {
  return HoldDir(TKind::DirError, Dir, Error);
}
TQelWalkReply TQelContentWindow::EntryVisited(const TQelWalkEntry& Entry) { return Hold(TKind::Visited, Entry, 0); }
TQelWalkReply TQelContentWindow::EntryStatError(const TQelWalkEntry& Entry, int Error) {
  return Hold(TKind::StatError, Entry, Error);
}
TQelWalkReply TQelContentWindow::FileError(const TQelWalkEntry& Entry, int Error) {
  return Hold(TKind::FileError, Entry, Error);
}
TQelWalkReply TQelContentWindow::Found(const TQelWalkEntry& Entry) { return Hold(TKind::Found, Entry, 0); }

TQelWalkReply TQelContentWindow::Test(const TQelWalkEntry& Entry, int DirFd, TQelHitMode Hits) {
  if (FStopped || !Flush()) return TQelWalkReply::Stop;
  bool alone = false;
  if (!FDirFd) {
    FDirFd = TDirFd::Dup(DirFd);
    if (!FDirFd) {
      // No descriptor left: the held tests give theirs back, and failing
      // that this file is tested through the walk's own while it waits.
      if (Wait(0, 0) == TQelWalkReply::Stop) return TQelWalkReply::Stop;
      FDirFd = TDirFd::Dup(DirFd);
      alone = !FDirFd;
    }
  }
  TItem& item = Add(TKind::Test, Entry, 0);
  ++FTests;
  item.DirFd = FDirFd;
  item.Job.DirFd = FDirFd ? FDirFd->Fd : DirFd;
  item.Job.Name = item.Name.c_str();
  if (Hits != TQelHitMode::None) {
    item.Hits = std::make_unique<TQelFoundHits>();
    item.Hits->Mode = Hits;
    item.Job.Hits = item.Hits.get();
  }
  FPool.Submit(item.Job);
  return alone ? Wait(0, 0) : Bound();
}

}  // namespace qel
