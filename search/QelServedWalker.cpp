/*
 * Run pulls items from the source, Enter rebuilds the path text and per-depth slots, Entry
 * examines and filters each entry, and Accept runs the content test inline or through the reorder
 * window. DirFd opens directory descriptors lazily, and CloseFrom closes them again when Run ends.
 */
#include "search/QelServedWalker.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/QelDateUtils.h"
#include "platform/QelUnicode.h"
#include "text/QelPathText.h"

namespace qel {

namespace {

// Descriptors kept for the first levels of the path; below them only the
// parent's and the current directory's.
constexpr std::size_t kHeldAtTop = 16;
constexpr std::size_t kNamesPerStep = 8;
// Path-only descriptors, used only as bases for openat and for examining entries.
constexpr int kDirFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

bool IsDotName(std::string_view Name) { return Name == "." || Name == ".."; }

}  // namespace

TQelServedWalker::TQelServedWalker(const TQelWalkFilter& Filter, TQelWalkSink& Sink, TQelWalkControl& Control,
                                   TQelContentTest* Content)
    : FFilter(Filter), FSink(Sink), FControl(Control), FContent(Content), FOut(&Sink) {}

TQelServedWalker::~TQelServedWalker() { CloseFrom(0); }

// FStopped stays set once set; the window's pending tests are discarded when the control reports a
// cancel.
bool TQelServedWalker::Cancelled() {
  if (FStopped) return true;
  if (!FControl.Cancelled()) return false;
  if (FWindow) FWindow->Discard();
  return true;
}

void TQelServedWalker::CloseFrom(std::size_t Depth) {
  for (std::size_t d = Depth; d < FFds.size(); ++d)
    if (FFds[d] >= 0) ::close(FFds[d]);
  if (FFds.size() > Depth) FFds.resize(Depth);
}

// Example: at depth 20 with only the start directory open, names 1–8, 9–16 and 17–20 are opened in
// three openat calls, and then level 16 is closed, leaving levels 0, 8 and 20 open.
int TQelServedWalker::DirFd() {
  if (FFds[FDepth] >= 0) return FFds[FDepth];
  // Down from the deepest level open on the path (the start directory is
  // opened as given), at most a few names and never more than a path can
  // hold at a time.
  std::size_t from = FDepth;
  while (from > 0 && FFds[from] < 0) --from;
  // Not even the start directory is open, so it is reopened from its text, with errno kept in
  // FOpenError.
  if (FFds[from] < 0) {
    FFds[0] = ::open(StringToFileName((*FStartDirs)[FStart]).c_str(), kDirFlags);
    if (FFds[0] < 0) {
      FOpenError = errno;
      return -1;
    }
  }
  std::string rel;
  while (from < FDepth) {
    std::size_t to = from;
    rel.clear();
    while (to < FDepth && to - from < kNamesPerStep) {
      const std::string& name = FNames[to + 1];
      // The first name of a step is always taken, so each step advances even when a single name is
      // near PATH_MAX.
      if (!rel.empty() && rel.size() + 1 + name.size() >= PATH_MAX) break;
      if (!rel.empty()) rel += '/';
      rel += name;
      ++to;
    }
    const int fd = ::openat(FFds[from], rel.c_str(), kDirFlags);
    if (fd < 0) {
      FOpenError = errno;
      return -1;
    }
    FFds[to] = fd;
    from = to;
  }
  // Bounded whatever the depth: the first levels, the parent and this one.
  for (std::size_t d = kHeldAtTop; d + 1 < FDepth; ++d)
    if (FFds[d] >= 0) {
      ::close(FFds[d]);
      FFds[d] = -1;
    }
  return FFds[FDepth];
}

// The parent at Depth-1 must have been entered first, since its text length is reused. Example:
// parent "/a/" (length 3) plus "b" gives "/a/b/".
void TQelServedWalker::Enter(const TQelServedItem& Item) {
  if (Item.Depth == 0) {
    CloseFrom(0);
    FStart = Item.Start;
    FDir = AddTrailingBackslash((*FStartDirs)[FStart]);
  } else {
    // Descriptors of the previous sibling and of anything below it are closed; the ancestors stay
    // open for reuse.
    CloseFrom(Item.Depth);
    FDir.resize(FDirLengths[Item.Depth - 1]);
    FDir += FileNameToString(Item.Name);
    FDir += PathDelim;
  }
  FDepth = Item.Depth;
  FDirLengths.resize(FDepth + 1);
  FDirLengths[FDepth] = FDir.size();
  FNames.resize(FDepth + 1);
  FNames[FDepth].assign(Item.Name);
  FFds.resize(FDepth + 1, -1);
  FInDir = true;
  FControl.EnteringDirectory();
  Reply(FOut->DirectoryEntered({FDir, FDepth, FStart}));
  // The offset in force now, not the one at each file's date.
  FOffset = LocalOffsetNow();
}

void TQelServedWalker::Entry(const TQelServedItem& Item) {
  // Entries that follow a failed or skipped directory are dropped until the next Enter.
  if (!FInDir) return;
  const std::string_view name = Item.Name;
  TDirListing::Entry e{};
  e.DType = Item.DType;
  e.Link = Item.DType == DT_LNK;
  // The directory is opened only if the filters or the sink need fields that the listing type
  // cannot give.
  if (EntryNeedsStat(e.DType, FNeeds)) {
    const int fd = DirFd();
    if (fd < 0) {
      // Gone since the source saw it: as a walk that could not open it.
      FInDir = false;
      Reply(FOut->DirectoryError({FDir, FDepth, FStart}, FOpenError));
      return;
    }
    FName.assign(name);
    ExamineEntry(fd, FName.c_str(), e);
  } else {
    e.Attr = TypeAttributes(e.DType);
  }
  const std::uint32_t attr = e.Attr | NameAttributes(name);
  // Vanished entries are skipped silently, without any report.
  if (e.Stat == 2 && e.Error == ENOENT) return;  // gone since
  // Hidden, system or directory entries whose bits the attribute mask lacks are dropped before any
  // event.
  if (attr & (faHidden | faSysFile | faDirectory) & ~FFilter.AttributeMask) return;
  TSearchRec rec;
  FillSearchRec(rec, name, attr, e);
  TQelWalkEntry entry{FDir, name, rec, FOffset};
  if (!Reply(FOut->EntryVisited(entry))) return;
  if (rec.StatError && !IsDotName(name) && !Reply(FOut->EntryStatError(entry, rec.StatError))) return;
  if (Accept(entry, Item.MayMatch)) Reply(FOut->Found(entry));
}

// The filter runs first and the content test second; directories and entries the source marked as
// unable to match never reach the content test.
bool TQelServedWalker::Accept(TQelWalkEntry& Entry, bool MayMatch) {
  if (!FFilter.Accepts(Entry.Rec, Entry.UtcOffset)) return false;
  if (!FContent && !FPool) return true;
  if ((Entry.Rec.Attr & faDirectory) || !MayMatch) return false;
  const int fd = DirFd();
  if (fd < 0) {
    Reply(FOut->FileError(Entry, FOpenError));
    return false;
  }
  Entry.DirFd = fd;
  // With a pool, the verdict arrives later through the window, so nothing is reported as found
  // here.
  if (FWindow) {
    Reply(FWindow->Test(Entry, fd, FHitMode));
    return false;
  }
  FName.assign(Entry.RawName);
  TQelContentResult result;
  if (FHitMode == TQelHitMode::None) {
    result = FContent->Test(fd, FName.c_str());
  } else {
    FHits.Mode = FHitMode;
    result = FContent->TestWithHits(fd, FName.c_str(), FHits);
    Entry.Hits = &FHits;
  }
  switch (result.Verdict) {
    case TQelContentVerdict::Match: return true;
    case TQelContentVerdict::Error: Reply(FOut->FileError(Entry, result.Error)); return false;
    case TQelContentVerdict::NoMatch:
    case TQelContentVerdict::Cancelled: break;
  }
  return false;
}

bool TQelServedWalker::Run(const std::vector<String>& StartDirs, TQelWalkSource& Source) {
  FStartDirs = &StartDirs;
  if (FPool) FWindow.emplace(FSink, *FPool, FControl);
  FOut = FWindow ? &*FWindow : &FSink;
  // Closes the descriptors and restores the sink on every exit, exceptions included.
  struct Reset {
    TQelServedWalker& w;
    ~Reset() {
      w.CloseFrom(0);
      w.FWindow.reset();
      w.FOut = &w.FSink;
    }
  } reset{*this};
  FNeeds = FFilter.Needs() | FOut->Needs();
  bool cancelled = false;
  TQelServedItem item;
  while (!FStopped && Source.Next(item)) {
    if (!cancelled) {
      FControl.WaitWhilePaused();
      cancelled = Cancelled();
    }
    // After a cancel, pause and cancel are not checked again. With enter-starts on, only start
    // directories are entered and only their errors are reported; every other item leaves the walk
    // outside any directory.
    if (cancelled) {
      // A search on the caller's thread still enters every start directory.
      if (!FEnterStartsWhenCancelled || FStopped) break;
      if (item.Kind == TQelServedItem::TKind::Enter && item.Depth == 0) {
        Enter(item);
      } else if (item.Kind == TQelServedItem::TKind::DirError && FDepth == 0 && FInDir) {
        FInDir = false;
        Reply(FOut->DirectoryError({FDir, FDepth, FStart}, item.Error));
      } else {
        FInDir = false;
      }
      continue;
    }
    switch (item.Kind) {
      case TQelServedItem::TKind::Enter: Enter(item); break;
      case TQelServedItem::TKind::DirError:
        if (FInDir) Reply(FOut->DirectoryError({FDir, FDepth, FStart}, item.Error));
        FInDir = false;
        break;
      case TQelServedItem::TKind::Entry: Entry(item); break;
    }
  }
  // Pending tests are flushed only on a normal end.
  if (FWindow && !FStopped && !cancelled) Reply(FWindow->Drain());
  // A cancel still returns true; only a Stop from the sink gives false.
  return !FStopped;
}

}  // namespace qel
