// The search itself: DoSearch splits the start directories and masks and
// walks each start directory depth-first with ScanDirectory, filtering every
// entry by size, name, attributes, dates and content, then raises the end
// events.
//
// Each directory is read once (TDirListing) and every mask and the
// subdirectory pass filter that listing. Directories are opened relative to
// their parent's open descriptor, so paths of any length work; to bound the
// descriptors held along a deep path, only the first levels and every eighth
// level below keep theirs open during the subdirectory pass, and the others
// reach their children through the nearest ancestor that does (a relative
// path of at most eight names). A directory already on the current path
// (same device and inode) is not entered again, and neither is a directory
// reached through a link when this search has walked it already: links such
// as /proc/*/cwd would otherwise make the walk go through the same trees
// again and again.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <memory>
#include <unordered_set>

#include "platform/QelAppHooks.h"
#include "platform/QelDateUtils.h"
#include "platform/QelFileFind.h"
#include "platform/QelStringList.h"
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

constexpr std::size_t kKeepAllBelow = 64;
constexpr std::size_t kKeepEvery = 8;
constexpr std::int64_t kSliceMs = 4;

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
  void ScanDirectory(const String& part, int atFd, const std::string& rel, std::size_t depth, bool viaLink);
  void FilePass(const String& dir, TDirListing& listing, long offset);
  bool Accept(TDirListing& listing, const TSearchRec& rec, const String& dir, long offset);
  bool ContentMatches(TDirListing& listing, const TSearchRec& rec, const String& dir);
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
  std::vector<std::unique_ptr<TDirListing>> FListings;  // one per depth, reused
  std::vector<std::pair<dev_t, ino_t>> FPath;           // directories being walked
  struct IdHash {
    std::size_t operator()(const std::pair<dev_t, ino_t>& id) const {
      return std::hash<std::uint64_t>()(std::uint64_t(id.second) * 31 + std::uint64_t(id.first));
    }
  };
  std::unordered_set<std::pair<dev_t, ino_t>, IdHash> FEntered;  // every directory walked
  std::int64_t FLastYield = 0;                          // monotonic milliseconds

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
    if (!part.empty() && (!IsCancelled() || !C.FSrchThread.load()))
      ScanDirectory(part, AT_FDCWD, StringToFileName(part), 0, false);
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
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  const std::int64_t ms = std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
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

unsigned TQelSearchFileGrep::TWalk::Needs(const TQelFsResults& results) const {
  unsigned needs = 0;
  if (P.MinSize > 0 || P.MaxSize != 0 || results.Contains(srsSize)) needs |= fnSize;
  if (results.Contains(srsCreateDate) || results.Contains(srsLastAccessDate) ||
      results.Contains(srsLastModifiedDate))
    needs |= fnTimes;
  const TQelFsCheckDates checks = C.FLookFor;
  for (int i = 0; i < 6; ++i)
    if (checks.Contains(TQelFsCheckDate(i)) && P.CheckDate[i] > 0) needs |= fnTimes;
  if (results.Contains(srsAttr) || (P.AttributeMask != faAnyFile && (P.AttributeMask & faReadOnly)))
    needs |= fnReadOnly;
  return needs;
}

void TQelSearchFileGrep::TWalk::ScanDirectory(const String& part, int atFd, const std::string& rel,
                                              std::size_t depth, bool viaLink) {
  const String dir = AddTrailingBackslash(part);
  if (FListings.size() <= depth) FListings.push_back(std::make_unique<TDirListing>());
  TDirListing& listing = *FListings[depth];
  const int error = listing.Open(atFd, rel);
  if (!error) {
    const std::pair<dev_t, ino_t> id{listing.Dev(), listing.Ino()};
    const bool onPath = std::find(FPath.begin(), FPath.end(), id) != FPath.end();
    // A link cycle, or a link to a directory this search has walked already.
    if (onPath || (viaLink && FEntered.count(id))) {
      listing.Close();
      return;
    }
    FEntered.insert(id);
  }

  if (C.FSrchThread.load()) {
    YieldTimeSlice();
  } else {
    ProcessMessages();
  }
  Raise(C.OnDirChange, &C, dir);
  if (error) {
    Raise(C.OnDirError, &C, dir, error);
    return;
  }
  FPath.emplace_back(listing.Dev(), listing.Ino());
  struct PathGuard {
    std::vector<std::pair<dev_t, ino_t>>& path;
    TDirListing& listing;
    ~PathGuard() {
      path.pop_back();
      listing.Close();
    }
  } guard{FPath, listing};

  // The offset in force now, not the one at each file's date.
  const long offset = LocalOffsetNow();
  FilePass(dir, listing, offset);

  WaitWhilePaused();
  if (IsCancelled() || !P.RecurseSubDirs) return;

  const bool keepFd = depth < kKeepAllBelow || depth % kKeepEvery == 0;
  if (!keepFd) {
    // Resolve what the subdirectory pass needs while the directory is open.
    for (std::size_t i = 0; i < listing.Count(); ++i) listing.Attributes(i, 0);
    listing.Close();
  }
  TFileFind find(listing, FAllNames, faDirectory | faHidden | faSysFile, 0);
  TSearchRec rec;
  for (bool more = find.First(rec); more; more = find.Next(rec)) {
    if (rec.RawName != "." && rec.RawName != ".." && (rec.Attr & faDirectory)) {
      const String name = FileNameToString(rec.RawName);
      if (keepFd) {
        ScanDirectory(dir + name, listing.Fd(), std::string(rec.RawName), depth + 1, rec.Link);
      } else {
        ScanDirectory(dir + name, atFd, rel + "/" + std::string(rec.RawName), depth + 1, rec.Link);
      }
    }
    WaitWhilePaused();
    if (IsCancelled()) break;
  }
}

void TQelSearchFileGrep::TWalk::FilePass(const String& dir, TDirListing& listing, long offset) {
  for (const TNameMask& mask : FMasks) {
    TFileFind find(listing, mask, P.AttributeMask, Needs(C.FReturnVals));
    TSearchRec rec;
    for (bool more = find.First(rec); more; more = find.Next(rec)) {
      WaitWhilePaused();
      if (IsCancelled()) break;
      String name;
      if (C.OnFileChange) {
        name = FileNameToString(rec.RawName);
        C.OnFileChange(&C, name);
      }
      if (!Accept(listing, rec, dir, offset)) continue;
      if (name.empty()) name = FileNameToString(rec.RawName);
      Report(dir, name, rec, offset);
    }
  }
}

bool TQelSearchFileGrep::TWalk::Accept(TDirListing& listing, const TSearchRec& rec, const String& dir,
                                       long offset) {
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
      options.NearLength = P.Refine->NearestLength();
      options.AnySingleCharacter = P.Refine->AnySingleCharacter();
      options.AnySequenceCharacter = P.Refine->AnySequenceCharacter();
      FFastContent = FMatcher.Prepare(P.Refine->Code(), options);
    }
  }
  if (!FTemplateValid) return false;

  const auto failed = [&] {
    Raise(P.OnErrorOpenFile, &C, dir + FileNameToString(rec.RawName));
    return false;
  };
  // Regular files only, opened without waiting: never a FIFO or a device.
  // The listing already knows an entry that is a regular file; only others
  // are checked (and refused) here.
  FRawName.assign(rec.RawName);
  const int fd = ::openat(listing.Fd(), FRawName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return failed();
  struct stat st;
  if (!(rec.Attr & faArchive) && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    return failed();
  }
  try {
    if (FFastContent) {
      struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
      } closer{fd};
      return FMatcher.MatchesFile(fd, -1);
    }
    TFileStream stream(fd, dir + FileNameToString(rec.RawName));
    TQelRefineDetail detail;
    return P.Refine->SearchTemplateInStream(stream, detail);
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
  if (results.Contains(srsSize)) FRecord.FileSize = rec.Size;
  if (results.Contains(srsCreateDate)) FRecord.CreateDate = Local(rec.CreationTime, offset);
  if (results.Contains(srsLastAccessDate)) FRecord.LastAccess = Local(rec.LastAccessTime, offset);
  if (results.Contains(srsLastModifiedDate)) FRecord.LastModified = Local(rec.LastWriteTime, offset);
  if (C.FCreateFoundList) {
    const String path = dir + name;
    if (C.FFound->IndexOf(path) < 0) C.FFound->Add(path);
  }
  Raise(C.OnFound, &C, &FRecord);
}

}  // namespace qel
