// The search itself: DoSearch splits the start directories and masks and
// walks each start directory depth-first, filtering every entry by size,
// name, attributes, dates and content, then raises the end events.
//
// Each directory is read once (TDirListing) and every mask and the
// subdirectory pass filter that listing; an entry taken by one mask is not
// examined again under a later one. The walk is a loop over a stack of
// levels, not a recursion, and the path text is one string that grows and
// shrinks with it, so memory grows with the depth and the stack does not.
// Directories are opened relative to their parent's descriptor, so paths of
// any length work. The descriptors held stay bounded whatever the depth:
// the first levels keep theirs, and below them only the deepest few of every
// eighth level; any other directory closes its descriptor while its
// subdirectories are walked and gets it back through ".." of the child it
// returns from, checked to be the same directory. Where a link makes ".."
// lead elsewhere, it is reopened from the nearest ancestor still held, by
// relative paths of at most eight names. A directory already on the current
// path (same device and inode) is not entered again, and neither is a
// directory reached through a link when this search has walked it already:
// links such as /proc/*/cwd would otherwise make the walk go through the
// same trees again and again.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <climits>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>

#include "platform/QelAppHooks.h"
#include "platform/QelDateUtils.h"
#include "platform/QelFileFind.h"
#include "component/QelStringList.h"
#include "platform/QelExceptions.h"
#include "platform/QelStream.h"
#include "platform/QelUnicode.h"
#include "refine/QelContentMatcher.h"
#include "refine/QelRefineUnit.h"
#include "search/QelSearchFileGrep.h"
#include "search/QelSearchThread.h"
#include "text/QelPathText.h"

namespace qel {

namespace {

// Descriptors held along the current path: the first kHeldAtTop levels,
// and of the levels below whose depth is a multiple of kStep (counted from
// kHeldAtTop) the deepest kCheckpoints.
constexpr std::size_t kHeldAtTop = 16;
constexpr std::size_t kStep = 8;
constexpr std::size_t kCheckpoints = 16;
constexpr std::int64_t kSliceMs = 4;
constexpr std::int64_t kMessagesInFileMs = 10;

std::int64_t CoarseMilliseconds() {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool IsBlankOrControl(Char c) { return c <= 32; }

String Trim(StringView s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlankOrControl(s[b])) ++b;
  while (e > b && IsBlankOrControl(s[e - 1])) --e;
  return String(s.substr(b, e - b));
}

String AttributeLetters(std::uint32_t attr) {
  String s;
  if (attr & faReadOnly) s += u'r';
  if (attr & faArchive) s += u'a';
  if (attr & faSysFile) s += u's';
  if (attr & faVolumeID) s += u'v';
  if (attr & faDirectory) s += u'd';
  if (attr & faHidden) s += u'h';
  return s;
}

TQelFsFileAttributes AttributeSet(std::uint32_t attr) {
  TQelFsFileAttributes a;
  if (attr & faReadOnly) a.Include(fmReadOnly);
  if (attr & faArchive) a.Include(fmArchive);
  if (attr & faSysFile) a.Include(fmSystem);
  if (attr & faHidden) a.Include(fmHidden);
  return a;
}

}  // namespace

class TQelSearchFileGrep::TWalk {
 public:
  TWalk(TQelSearchFileGrep& Owner, const TQelFileSearchParameters& Params) : C(Owner), P(Params) {}
  void Run();

 private:
  using Id = std::pair<dev_t, ino_t>;
  struct IdHash {
    std::size_t operator()(const Id& id) const {
      return std::hash<std::uint64_t>()(std::uint64_t(id.second) * 31 + std::uint64_t(id.first));
    }
  };
  // One directory of the current path.
  struct TLevel {
    TDirListing Listing;
    std::size_t DirLength = 0;  // FDir's length at this level, separator included
    std::optional<TFileFind> Subdirs;  // the subdirectory pass, where it stands
    std::size_t Child = 0;             // listing index of the subdirectory being walked
    bool Checkpoint = false;           // holds its descriptor as one of the deepest checkpoints
  };

  void WalkTree(const String& part);
  bool Enter(std::size_t depth, int atFd, const std::string& name, bool viaLink);
  bool NextSubdirectory(std::size_t depth, TSearchRec& rec);
  void Leave(std::size_t depth);
  bool Held(std::size_t depth) const { return depth < kHeldAtTop || FLevels[depth]->Checkpoint; }
  void AddCheckpoint(std::size_t depth);
  bool Restore(std::size_t depth);
  std::string_view NameOf(std::size_t depth) const {
    const TLevel& parent = *FLevels[depth - 1];
    return parent.Listing.Name(parent.Child);
  }
  void FilePass(const String& dir, TDirListing& listing, long offset);
  bool Accept(TDirListing& listing, const TSearchRec& rec, const String& dir, long offset);
  bool ContentMatches(TDirListing& listing, const TSearchRec& rec, const String& dir);
  bool StopInFile();
  void Report(const String& dir, const String& name, const TSearchRec& rec, long offset);
  bool IsCancelled() const;
  void WaitWhilePaused();
  void YieldTimeSlice();
  unsigned Needs(const TQelFsResults& results) const;
  TDateTime Local(const TFileTime& t, long offset) const { return UnixToDateTime(t.Seconds, t.Nanoseconds, offset); }

  TQelSearchFileGrep& C;
  const TQelFileSearchParameters& P;
  TStringList FMaskList;
  std::vector<TNameMask> FMasks;
  TNameMask FAllNames{u"*.*"};
  TQelFsFileRecord FRecord;
  bool FInWorker = false;
  TQelSSearchThread* FWorker = nullptr;  // the thread running this walk, if any
  std::vector<std::unique_ptr<TLevel>> FLevels;  // by depth, reused
  std::deque<std::size_t> FCheckpoints;          // depths of the held checkpoints, shallowest first
  String FDir;                                   // the directory being walked, with its separator
  // Every directory walked, and whether it is on the current path now.
  std::unordered_map<Id, bool, IdHash> FEntered;
  std::int64_t FLastYield = 0;     // monotonic milliseconds
  std::int64_t FLastMessages = 0;  // monotonic milliseconds

  // The content test compiles the search string once per search.
  bool FCompiled = false;
  bool FTemplateValid = false;
  bool FFastContent = false;  // the matcher took the code; else the component evaluates
  TQelContentMatcher FMatcher;
  std::string FRawName;
};

void TQelSearchFileGrep::DoSearch(const TQelFileSearchParameters& Params) {
  {
    TWalk walk(*this, Params);
    walk.Run();
  }
  EndEvents();
}

void TQelSearchFileGrep::TWalk::Run() {
  // Masks: each part trimmed, empty parts and repeats (without regard to
  // case) dropped; the last part is taken as it stands.
  String text = P.FileMasks.empty() ? String(u"*.*") : P.FileMasks;
  for (std::size_t semi; (semi = text.find(u';')) != String::npos;) {
    const String part = Trim(StringView(text).substr(0, semi));
    if (!part.empty() && FMaskList.IndexOf(part) < 0) FMaskList.Add(part);
    text = Trim(StringView(text).substr(semi + 1));
  }
  text = Trim(text);
  if (!text.empty()) FMaskList.Add(text);
  for (const String& m : FMaskList) FMasks.emplace_back(m);

  FInWorker = !IsMainThread();
  if (FInWorker) FWorker = C.FSrchThread.load();

  const auto scan = [this](const String& part) {
    if (!part.empty() && (!IsCancelled() || !C.FSrchThread.load())) WalkTree(part);
  };
  String dirs = P.Dirs;
  for (std::size_t semi; (semi = dirs.find(u';')) != String::npos;) {
    const String part = Trim(StringView(dirs).substr(0, semi));
    WaitWhilePaused();
    scan(part);
    dirs = Trim(StringView(dirs).substr(semi + 1));
  }
  WaitWhilePaused();
  scan(dirs);
}

// The worker gives up its time slice between directories so that other
// threads get the processor. A yield per directory would cost a whole slice
// of the scheduler each time another task is runnable (tens of seconds over
// a large tree on a busy machine), so it yields once it has run for about a
// slice since the last time.
void TQelSearchFileGrep::TWalk::YieldTimeSlice() {
  const std::int64_t ms = CoarseMilliseconds();
  if (ms - FLastYield < kSliceMs) return;
  TThread::Yield();
  FLastYield = ms;
}

bool TQelSearchFileGrep::TWalk::IsCancelled() const {
  if (C.FCancelling.load(std::memory_order_relaxed)) return true;
  if (FWorker && FWorker->Terminated()) return true;
  return ApplicationTerminated();
}

void TQelSearchFileGrep::TWalk::WaitWhilePaused() {
  if (FInWorker) {
    // The main thread takes the lock before it sets the flag, so a worker
    // that sees no flag has simply checked a moment earlier.
    if (!C.FPaused.load(std::memory_order_acquire)) return;
    C.FPauseMutex->GraspIt();
    C.FPauseMutex->ReleaseIt();
    return;
  }
  while (C.FPaused.load() && !ApplicationTerminated()) {
    ProcessMessages();
    TThread::Yield();
  }
}

// Asked between the chunks of one file: a large file must not keep Stop
// and Pause waiting. A search on the main thread also lets the window
// process its messages now and then, or Stop could not be clicked.
bool TQelSearchFileGrep::TWalk::StopInFile() {
  if (!FInWorker) {
    const std::int64_t ms = CoarseMilliseconds();
    if (ms - FLastMessages >= kMessagesInFileMs) {
      ProcessMessages();
      FLastMessages = ms;
    }
  }
  WaitWhilePaused();
  return IsCancelled();
}

unsigned TQelSearchFileGrep::TWalk::Needs(const TQelFsResults& results) const {
  unsigned needs = 0;
  if (P.MinSize > 0 || P.MaxSize != 0 || results.Contains(srsSize)) needs |= fnSize;
  if (results.Contains(srsCreateDate) || results.Contains(srsLastAccessDate) ||
      results.Contains(srsLastModifiedDate))
    needs |= fnTimes;
  const TQelFsCheckDates checks = C.FLookFor;
  for (int i = 0; i < kQelFsCheckDateCount; ++i)
    if (checks.Contains(TQelFsCheckDate(i)) && P.CheckDate[i] > 0) needs |= fnTimes;
  if (results.Contains(srsAttr) || (P.AttributeMask != faAnyFile && (P.AttributeMask & faReadOnly)))
    needs |= fnReadOnly;
  return needs;
}

// Depth-first over one start directory. A level is active from its Enter
// (its files done) until its subdirectories are; the deepest active level
// is the one being walked.
void TQelSearchFileGrep::TWalk::WalkTree(const String& part) {
  FDir = AddTrailingBackslash(part);
  if (!Enter(0, AT_FDCWD, StringToFileName(part), false)) return;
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
      const bool restored = IsCancelled() || FLevels[depth - 1]->Listing.IsOpen() || Restore(depth - 1);
      Leave(depth);
      --depth;
      if (!restored) FLevels[depth]->Subdirs.reset();  // its other subdirectories cannot be reached
    }
    WaitWhilePaused();
    if (IsCancelled()) FLevels[depth]->Subdirs.reset();
  }
}

// Opens the directory named FDir (at depth, as name relative to atFd),
// raises its OnDirChange and runs its file pass. True when it has become the
// deepest active level, its subdirectories still to walk.
bool TQelSearchFileGrep::TWalk::Enter(std::size_t depth, int atFd, const std::string& name, bool viaLink) {
  if (FLevels.size() <= depth) FLevels.push_back(std::make_unique<TLevel>());
  TLevel& level = *FLevels[depth];
  level.Subdirs.reset();
  level.Checkpoint = false;
  TDirListing& listing = level.Listing;
  const int error = listing.Open(atFd, name);
  if (!error) {
    const auto [it, fresh] = FEntered.try_emplace(Id{listing.Dev(), listing.Ino()}, false);
    // A link cycle, or a link to a directory this search has walked already.
    if (it->second || (viaLink && !fresh)) {
      listing.Close();
      return false;
    }
  }

  if (C.FSrchThread.load()) {
    YieldTimeSlice();
  } else {
    ProcessMessages();
  }
  Raise(C.OnDirChange, &C, FDir);
  if (error) {
    Raise(C.OnDirError, &C, FDir, error);
    return false;
  }
  FEntered[Id{listing.Dev(), listing.Ino()}] = true;
  level.DirLength = FDir.size();
  bool active = false;
  struct Guard {  // leaves the level unless it became active (or an exception passes)
    TWalk& w;
    std::size_t depth;
    bool& active;
    ~Guard() {
      if (!active) w.Leave(depth);
    }
  } guard{*this, depth, active};

  // The offset in force now, not the one at each file's date.
  const long offset = LocalOffsetNow();
  FilePass(FDir, listing, offset);

  WaitWhilePaused();
  if (IsCancelled() || !P.RecurseSubDirs) return false;
  level.Subdirs.emplace(listing, FAllNames, faDirectory | faHidden | faSysFile, 0);
  if (depth >= kHeldAtTop && (depth - kHeldAtTop) % kStep == 0) AddCheckpoint(depth);
  active = true;
  return true;
}

bool TQelSearchFileGrep::TWalk::NextSubdirectory(std::size_t depth, TSearchRec& rec) {
  TLevel& level = *FLevels[depth];
  if (!level.Subdirs) return false;
  // A directory that could not be examined has been reported already; it
  // cannot be opened either.
  for (bool more = level.Subdirs->Next(rec); more; more = level.Subdirs->Next(rec)) {
    if (rec.RawName != "." && rec.RawName != ".." && (rec.Attr & faDirectory) && !rec.StatError) return true;
  }
  level.Subdirs.reset();
  return false;
}

void TQelSearchFileGrep::TWalk::Leave(std::size_t depth) {
  TLevel& level = *FLevels[depth];
  FEntered[Id{level.Listing.Dev(), level.Listing.Ino()}] = false;
  if (level.Checkpoint) {
    // The deepest held checkpoint: deeper ones were left before.
    FCheckpoints.erase(std::find(FCheckpoints.begin(), FCheckpoints.end(), depth));
    level.Checkpoint = false;
  }
  level.Subdirs.reset();
  level.Listing.Close();
  FDir.resize(depth > 0 ? FLevels[depth - 1]->DirLength : 0);
}

// A checkpoint keeps its descriptor while it is among the deepest ones.
void TQelSearchFileGrep::TWalk::AddCheckpoint(std::size_t depth) {
  const auto at = std::upper_bound(FCheckpoints.begin(), FCheckpoints.end(), depth);
  FCheckpoints.insert(at, depth);
  FLevels[depth]->Checkpoint = true;
  if (FCheckpoints.size() > kCheckpoints) {
    TLevel& oldest = *FLevels[FCheckpoints.front()];
    FCheckpoints.pop_front();
    oldest.Checkpoint = false;
    // Not the level being walked (its descriptor is in use): that one is
    // closed by the walk when it descends, as any level that is not held.
    if (&oldest != FLevels[depth].get()) oldest.Listing.Close();
  }
}

// Gives the level at depth its descriptor back: through ".." of the level
// below, which is open, or, when that leads elsewhere (the level below was
// reached through a link), down from the nearest ancestor still open, a few
// names at a time. Directories opened on the way that are checkpoints stay
// open. On failure OnDirError is raised for the level.
bool TQelSearchFileGrep::TWalk::Restore(std::size_t depth) {
  TLevel& level = *FLevels[depth];
  const TLevel& below = *FLevels[depth + 1];
  int error = below.Listing.IsOpen() ? level.Listing.Reopen(below.Listing.Fd(), "..") : ESTALE;
  if (error) {
    std::size_t from = depth;
    while (!FLevels[from]->Listing.IsOpen()) --from;  // the first level is always open
    std::string rel;
    while (from < depth) {
      std::size_t to = from;
      rel.clear();
      // At most kStep names, and never more than a path can hold.
      while (to < depth && to - from < kStep) {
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
      if (to < depth && to >= kHeldAtTop && (to - kHeldAtTop) % kStep == 0) AddCheckpoint(to);
      from = to;
    }
  }
  if (error) {
    Raise(C.OnDirError, &C, FDir.substr(0, level.DirLength), error);
    return false;
  }
  if (!level.Checkpoint && depth >= kHeldAtTop && (depth - kHeldAtTop) % kStep == 0) AddCheckpoint(depth);
  return true;
}

void TQelSearchFileGrep::TWalk::FilePass(const String& dir, TDirListing& listing, long offset) {
  for (const TNameMask& mask : FMasks) {
    // An entry taken by an earlier mask is not examined again.
    TFileFind find(listing, mask, P.AttributeMask, Needs(C.FReturnVals), FMasks.size() > 1);
    TSearchRec rec;
    for (bool more = find.First(rec); more; more = find.Next(rec)) {
      WaitWhilePaused();
      if (IsCancelled()) break;
      listing.Take(rec.Index);
      String name;
      if (C.OnFileChange) {
        name = FileNameToString(rec.RawName);
        C.OnFileChange(&C, name);
      }
      if (rec.StatError && rec.RawName != "." && rec.RawName != "..")
        Raise(C.OnStatError, &C, dir + FileNameToString(rec.RawName), rec.StatError);
      if (!Accept(listing, rec, dir, offset)) continue;
      if (name.empty()) name = FileNameToString(rec.RawName);
      Report(dir, name, rec, offset);
    }
  }
}

bool TQelSearchFileGrep::TWalk::Accept(TDirListing& listing, const TSearchRec& rec, const String& dir,
                                       long offset) {
  // An entry that could not be examined has no size or dates to compare.
  if (rec.StatError && (P.MinSize > 0 || P.MaxSize != 0)) return false;
  if (rec.Size < P.MinSize) return false;
  if (P.MaxSize != 0 && rec.Size > P.MaxSize) return false;
  if (rec.RawName == "." || rec.RawName == "..") return false;
  if (P.AttributeMask != faAnyFile) {
    for (std::uint32_t bit : {faArchive, faReadOnly, faSysFile, faHidden})
      if ((P.AttributeMask & bit) && !(rec.Attr & bit)) return false;
  }
  const TQelFsCheckDates checks = C.FLookFor;
  const auto outside = [&](const TFileTime& t, TQelFsCheckDate after, TQelFsCheckDate before) {
    const bool useAfter = checks.Contains(after) && P.CheckDate[after] > 0;
    const bool useBefore = checks.Contains(before) && P.CheckDate[before] > 0;
    if (!useAfter && !useBefore) return false;
    if (rec.StatError) return true;
    const TDateTime v = Local(t, offset);
    return (useBefore && v > P.CheckDate[before]) || (useAfter && v < P.CheckDate[after]);
  };
  if (outside(rec.CreationTime, scdCreateAfter, scdCreateBefore)) return false;
  if (outside(rec.LastAccessTime, scdAccessedAfter, scdAccessedBefore)) return false;
  if (outside(rec.LastWriteTime, scdModifiedAfter, scdModifiedBefore)) return false;
  if (!P.SearchString.empty()) {
    if (rec.Attr & faDirectory) return false;
    return ContentMatches(listing, rec, dir);
  }
  return true;
}

bool TQelSearchFileGrep::TWalk::ContentMatches(TDirListing& listing, const TSearchRec& rec, const String& dir) {
  if (!FCompiled) {
    // The search string and the options cannot change while a search runs,
    // so one compile answers for every file.
    FCompiled = true;
    FTemplateValid = P.Refine && P.Refine->ParseTemplate(P.SearchString);
    if (FTemplateValid) {
      TQelContentOptions options;
      options.MatchCase = P.Refine->MatchCase();
      options.WholeWordsOnly = P.Refine->WholeWordsOnly();
      options.WordBreaks = P.Refine->WordBreaks();
      options.NearLength = P.Refine->NearestLength();
      options.AnySingleCharacter = P.Refine->AnySingleCharacter();
      options.AnySequenceCharacter = P.Refine->AnySequenceCharacter();
      FFastContent = FMatcher.Prepare(P.Refine->Code(), options);
      FMatcher.SetCancelCheck([this] { return StopInFile(); });
    }
  }
  if (!FTemplateValid) return false;

  const auto failed = [&] {
    Raise(P.OnErrorOpenFile, &C, dir + FileNameToString(rec.RawName));
    return false;
  };
  // Regular files only, opened without waiting, and checked after the open:
  // the entry may have been replaced since the listing (by a link to a
  // device that never ends, by a FIFO).
  FRawName.assign(rec.RawName);
  const int fd = ::openat(listing.Fd(), FRawName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return failed();
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return failed();
  }
  try {
    if (FFastContent) {
      struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
      } closer{fd};
      return FMatcher.MatchesFile(fd, st.st_size);
    }
    TFileStream stream(fd, dir + FileNameToString(rec.RawName));
    stream.SetCancelCheck([this] { return StopInFile(); });
    TQelRefineDetail detail;
    return P.Refine->SearchTemplateInStream(stream, detail);
  } catch (const EAbort&) {
    return false;  // cancelled within the file: the walk stops at its next check
  } catch (const Exception&) {
    return failed();
  }
}

void TQelSearchFileGrep::TWalk::Report(const String& dir, const String& name, const TSearchRec& rec, long offset) {
  const TQelFsResults results = C.FReturnVals;
  FRecord.Clear();
  if (results.Contains(srsDir)) FRecord.Directory = dir;
  if (results.Contains(srsFilename)) FRecord.FileName = name;
  if (results.Contains(srsAttr)) {
    FRecord.Attributes = AttributeSet(rec.Attr);
    FRecord.AttributeString = AttributeLetters(rec.Attr);
  }
  FRecord.StatError = rec.StatError;
  if (!rec.StatError) {  // else size and dates are not known: they stay 0
    if (results.Contains(srsSize)) FRecord.FileSize = rec.Size;
    if (results.Contains(srsCreateDate)) FRecord.CreateDate = Local(rec.CreationTime, offset);
    if (results.Contains(srsLastAccessDate)) FRecord.LastAccess = Local(rec.LastAccessTime, offset);
    if (results.Contains(srsLastModifiedDate)) FRecord.LastModified = Local(rec.LastWriteTime, offset);
  }
  if (C.FCreateFoundList) {
    const String path = dir + name;
    if (C.FFound->IndexOf(path) < 0) C.FFound->Add(path);
  }
  Raise(C.OnFound, &C, &FRecord);
}

}  // namespace qel
