#include "search/QelWalker.h"

#include <fcntl.h>

#include <algorithm>
#include <climits>
#include <optional>

#include "platform/QelDateUtils.h"
#include "platform/QelUnicode.h"
#include "text/QelPathText.h"

namespace qel {

namespace {

// Descriptors held along the current path: the first kHeldAtTop levels,
// and of the levels below whose depth is a multiple of kStep (counted from
// kHeldAtTop) the deepest kCheckpoints.
constexpr std::size_t kHeldAtTop = 16;
constexpr std::size_t kStep = 8;
constexpr std::size_t kCheckpoints = 16;

bool IsDotName(std::string_view Name) { return Name == "." || Name == ".."; }

}  // namespace

String TQelWalkEntry::Path() const { return Directory + FileNameToString(RawName); }

// One directory of the current path.
struct TQelWalker::TLevel {
  TDirListing Listing;
  std::size_t DirLength = 0;         // FDir's length at this level, separator included
  std::optional<TFileFind> Subdirs;  // the subdirectory pass, where it stands
  std::size_t Child = 0;             // listing index of the subdirectory being walked
  bool Checkpoint = false;           // holds its descriptor as one of the deepest checkpoints
};

TQelWalker::TQelWalker(const TQelWalkFilter& Filter, TQelWalkSink& Sink, TQelWalkControl& Control,
                       TQelContentTest* Content)
    : FFilter(Filter), FSink(Sink), FControl(Control), FContent(Content) {}

TQelWalker::~TQelWalker() = default;

bool TQelWalker::Held(std::size_t Depth) const { return Depth < kHeldAtTop || FLevels[Depth]->Checkpoint; }

std::string_view TQelWalker::NameOf(std::size_t Depth) const {
  const TLevel& parent = *FLevels[Depth - 1];
  return parent.Listing.Name(parent.Child);
}

bool TQelWalker::Run(const std::vector<String>& StartDirs) {
  FLiveNeeds = FSink.LiveNeeds();
  for (std::size_t i = 0; i < StartDirs.size() && !FStopped; ++i) {
    FControl.WaitWhilePaused();
    const String& part = StartDirs[i];
    if (!part.empty() && (!Cancelled() || FEnterStartsWhenCancelled)) {
      FStart = i;
      WalkTree(part);
    }
  }
  return !FStopped;
}

// Depth-first over one start directory. A level is active from its Enter
// (its files done) until its subdirectories are; the deepest active level
// is the one being walked.
void TQelWalker::WalkTree(const String& Part) {
  FDir = AddTrailingBackslash(Part);
  if (!Enter(0, AT_FDCWD, StringToFileName(Part), false)) return;
  std::size_t depth = 0;
  TSearchRec rec;
  for (;;) {
    if (NextSubdirectory(depth, rec)) {
      TLevel& level = *FLevels[depth];
      level.Child = rec.Index;
      FDir.resize(level.DirLength);
      FDir += FileNameToString(rec.RawName);
      FDir += PathDelim;
      if (Enter(depth + 1, level.Listing.Fd(), std::string(rec.RawName), rec.Link)) {
        if (!Held(depth)) level.Listing.Close();
        ++depth;
        continue;
      }
    } else {
      // This level is done. Its parent gets its descriptor back first,
      // while this one can still lead to it.
      if (depth == 0) {
        Leave(0);
        return;
      }
      const bool restored = Cancelled() || FLevels[depth - 1]->Listing.IsOpen() || Restore(depth - 1);
      Leave(depth);
      --depth;
      if (!restored) FLevels[depth]->Subdirs.reset();  // its other subdirectories cannot be reached
    }
    FControl.WaitWhilePaused();
    if (Cancelled()) FLevels[depth]->Subdirs.reset();
  }
}

// Opens the directory named FDir (at Depth, as Name relative to AtFd),
// reports it and runs its file pass. True when it has become the deepest
// active level, its subdirectories still to walk.
bool TQelWalker::Enter(std::size_t Depth, int AtFd, const std::string& Name, bool ViaLink) {
  if (FLevels.size() <= Depth) FLevels.push_back(std::make_unique<TLevel>());
  TLevel& level = *FLevels[Depth];
  level.Subdirs.reset();
  level.Checkpoint = false;
  TDirListing& listing = level.Listing;
  const int error = listing.Open(AtFd, Name);
  if (!error) {
    const auto [it, fresh] = FEntered.try_emplace(Id{listing.Dev(), listing.Ino()}, false);
    // A link cycle, or a link to a directory this walk has walked already.
    if (it->second || (ViaLink && !fresh)) {
      listing.Close();
      return false;
    }
  }

  FControl.EnteringDirectory();
  if (!Reply(FSink.DirectoryEntered(DirAt(Depth, FDir)))) {
    listing.Close();
    return false;
  }
  if (error) {
    Reply(FSink.DirectoryError(DirAt(Depth, FDir), error));
    return false;
  }
  FEntered[Id{listing.Dev(), listing.Ino()}] = true;
  level.DirLength = FDir.size();
  bool active = false;
  struct Guard {  // leaves the level unless it became active (or an exception passes)
    TQelWalker& w;
    std::size_t depth;
    bool& active;
    ~Guard() {
      if (!active) w.Leave(depth);
    }
  } guard{*this, Depth, active};

  // The offset in force now, not the one at each file's date.
  FilePass(listing, LocalOffsetNow());

  FControl.WaitWhilePaused();
  if (Cancelled() || !FRecurse) return false;
  static const TNameMask kAllNames{u"*.*"};
  level.Subdirs.emplace(listing, kAllNames, faDirectory | faHidden | faSysFile, 0);
  if (Depth >= kHeldAtTop && (Depth - kHeldAtTop) % kStep == 0) AddCheckpoint(Depth);
  active = true;
  return true;
}

bool TQelWalker::NextSubdirectory(std::size_t Depth, TSearchRec& Rec) {
  TLevel& level = *FLevels[Depth];
  if (!level.Subdirs) return false;
  // A directory that could not be examined has been reported already; it
  // cannot be opened either. An excluded one is not opened at all.
  for (bool more = level.Subdirs->Next(Rec); more; more = level.Subdirs->Next(Rec)) {
    if (!IsDotName(Rec.RawName) && (Rec.Attr & faDirectory) && !Rec.StatError && FFilter.Enters(Rec.RawName))
      return true;
  }
  level.Subdirs.reset();
  return false;
}

void TQelWalker::Leave(std::size_t Depth) {
  TLevel& level = *FLevels[Depth];
  FEntered[Id{level.Listing.Dev(), level.Listing.Ino()}] = false;
  if (level.Checkpoint) {
    // The deepest held checkpoint: deeper ones were left before.
    FCheckpoints.erase(std::find(FCheckpoints.begin(), FCheckpoints.end(), Depth));
    level.Checkpoint = false;
  }
  level.Subdirs.reset();
  level.Listing.Close();
  FDir.resize(Depth > 0 ? FLevels[Depth - 1]->DirLength : 0);
}

// A checkpoint keeps its descriptor while it is among the deepest ones.
void TQelWalker::AddCheckpoint(std::size_t Depth) {
  const auto at = std::upper_bound(FCheckpoints.begin(), FCheckpoints.end(), Depth);
  FCheckpoints.insert(at, Depth);
  FLevels[Depth]->Checkpoint = true;
  if (FCheckpoints.size() > kCheckpoints) {
    TLevel& oldest = *FLevels[FCheckpoints.front()];
    FCheckpoints.pop_front();
    oldest.Checkpoint = false;
    // Not the level being walked (its descriptor is in use): that one is
    // closed by the walk when it descends, as any level that is not held.
    if (&oldest != FLevels[Depth].get()) oldest.Listing.Close();
  }
}

// Gives the level at Depth its descriptor back: through ".." of the level
// below, which is open, or, when that leads elsewhere (the level below was
// reached through a link), down from the nearest ancestor still open, a few
// names at a time. Directories opened on the way that are checkpoints stay
// open. On failure the level's DirectoryError is reported.
bool TQelWalker::Restore(std::size_t Depth) {
  TLevel& level = *FLevels[Depth];
  const TLevel& below = *FLevels[Depth + 1];
  int error = below.Listing.IsOpen() ? level.Listing.Reopen(below.Listing.Fd(), "..") : ESTALE;
  if (error) {
    std::size_t from = Depth;
    while (!FLevels[from]->Listing.IsOpen()) --from;  // the first level is always open
    std::string rel;
    while (from < Depth) {
      std::size_t to = from;
      rel.clear();
      // At most kStep names, and never more than a path can hold.
      while (to < Depth && to - from < kStep) {
        const std::string_view name = NameOf(to + 1);
        if (!rel.empty() && rel.size() + 1 + name.size() >= PATH_MAX) break;
        if (!rel.empty()) rel += '/';
        rel += name;
        ++to;
      }
      TLevel& next = *FLevels[to];
      error = next.Listing.Reopen(FLevels[from]->Listing.Fd(), rel.c_str());
      if (!Held(from)) FLevels[from]->Listing.Close();
      if (error) break;
      if (to < Depth && to >= kHeldAtTop && (to - kHeldAtTop) % kStep == 0) AddCheckpoint(to);
      from = to;
    }
  }
  if (error) {
    const String path = FDir.substr(0, level.DirLength);
    Reply(FSink.DirectoryError(DirAt(Depth, path), error));
    return false;
  }
  if (!level.Checkpoint && Depth >= kHeldAtTop && (Depth - kHeldAtTop) % kStep == 0) AddCheckpoint(Depth);
  return true;
}

void TQelWalker::FilePass(TDirListing& Listing, long Offset) {
  const std::vector<TNameMask>& masks = FFilter.Masks();
  const unsigned filterNeeds = FFilter.Needs();
  for (const TNameMask& mask : masks) {
    // An entry taken by an earlier mask is not examined again.
    TFileFind find(Listing, mask, FFilter.AttributeMask, filterNeeds | FSink.Needs(), masks.size() > 1);
    TSearchRec rec;
    const auto next = [&] {
      if (FLiveNeeds) find.SetNeeds(filterNeeds | FLiveNeeds->load(std::memory_order_relaxed));
      return find.Next(rec);
    };
    for (bool more = find.First(rec); more; more = next()) {
      FControl.WaitWhilePaused();
      if (Cancelled()) break;
      Listing.Take(rec.Index);
      TQelWalkEntry entry{FDir, rec.RawName, rec, Offset, Listing.Fd()};
      if (!Reply(FSink.EntryVisited(entry))) return;
      if (rec.StatError && !IsDotName(rec.RawName) && !Reply(FSink.EntryStatError(entry, rec.StatError))) return;
      if (!Accept(Listing, entry)) {
        if (FStopped) return;
        continue;
      }
      if (!Reply(FSink.Found(entry))) return;
    }
  }
}

bool TQelWalker::Accept(TDirListing& Listing, TQelWalkEntry& Entry) {
  if (!FFilter.Accepts(Entry.Rec, Entry.UtcOffset)) return false;
  if (!FContent) return true;
  if (Entry.Rec.Attr & faDirectory) return false;
  const TQelContentFile file{Listing.Fd(), Listing.CName(Entry.Rec.Index),
                             (Entry.Rec.Attr & faArchive) && !Entry.Rec.Link, Listing.ShortReadsEnd()};
  TQelFoundHits* hits = nullptr;
  if (FHitMode != TQelHitMode::None) {
    FHits.Mode = FHitMode;
    hits = &FHits;
    Entry.Hits = &FHits;
  }
  const TQelContentResult result = FContent->TestListed(file, hits);
  switch (result.Verdict) {
    case TQelContentVerdict::Match: return true;
    case TQelContentVerdict::Error: Reply(FSink.FileError(Entry, result.Error)); return false;
    case TQelContentVerdict::NoMatch:
    case TQelContentVerdict::Cancelled: break;  // cancelled: the walk stops at its next check
  }
  return false;
}

}  // namespace qel
