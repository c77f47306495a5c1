#include "search/QelParallelWalker.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <new>
#include <system_error>
#include <thread>

#include "platform/QelDateUtils.h"
#include "platform/QelUnicode.h"
#include "text/QelPathText.h"

namespace qel {

namespace {

// Listings held ahead of the sink before the other threads wait.
constexpr std::size_t kHeldBound = 16 << 20;
// Entries of a directory's file pass per chunk: with content tests, about a
// millisecond of work; with status reads only, about as much.
constexpr std::uint32_t kEntriesPerContentChunk = 64;
constexpr std::uint32_t kEntriesPerStatusChunk = 512;
// Names alone: only a large directory is cut, so that its reports can go to
// the sink while the rest is looked at.
constexpr std::uint32_t kEntriesPerNameChunk = 4096;
constexpr int kPausePollMs = 5;
// How often the releasing thread passes on what a chunk under way on
// another thread has published.
constexpr int kPublishPollMs = 10;
// A descriptor limit reached in spite of the budget (descriptors opened
// elsewhere in the program) is waited out this long before it is reported.
constexpr int kRetryMs = 2;
constexpr int kRetries = 500;

bool IsDotName(std::string_view Name) { return Name == "." || Name == ".."; }
bool TooManyFiles(int Error) { return Error == EMFILE || Error == ENFILE; }

}  // namespace

TQelParallelWalker::TQelParallelWalker(const TQelWalkFilter& Filter, TQelWalkSink& Sink, TQelWalkControl& Control,
                                       unsigned Threads, TQelContentTest* Content, TMakeTest MakeTest)
    : FFilter(Filter),
      FSink(Sink),
      FControl(Control),
      FThreads(Threads ? Threads : 1),
      FContent(Content),
      FMakeTest(std::move(MakeTest)) {}

TQelParallelWalker::~TQelParallelWalker() = default;

// --- Running ---------------------------------------------------------------

bool TQelParallelWalker::Run(const std::vector<String>& StartDirs) {
  FNeeds = FFilter.Needs() | FSink.Needs();
  FLiveNeeds = FSink.LiveNeeds();
  FStopped = false;
  FSinkThrew = false;
  FAbandoned = false;
  FEntered.clear();
  FBudget.emplace(FThreads + 1);
  FQueue.emplace(kHeldBound, FBudget->MaxHeld(), TQelDescriptorBudget::kReleaserHeld);
  FReleaserThread = std::this_thread::get_id();
  FReleaser.Test = FContent;
  FReleaser.Helper = false;
  const unsigned others = FBudget->Threads() - 1;
  if (FContent && FMakeTest)
    while (FOtherTests.size() < others) FOtherTests.push_back(FMakeTest([this] { return HelperStop(); }));

  FRoots.clear();
  FRoots.resize(StartDirs.size());
  for (std::size_t i = 0; i < StartDirs.size(); ++i) {
    if (StartDirs[i].empty()) continue;
    FRoots[i] = FPool.Get(nullptr, std::uint32_t(i), 0, i, false, StringToFileName(StartDirs[i]));
    FQueue->Push(FRoots[i]->Open);
  }

  std::vector<std::thread> threads;
  // Whatever ends the walk (its end, a Stop, a cancel, an exception), no
  // other thread works on it any more once this is gone.
  struct Ender {
    TQelParallelWalker& w;
    std::vector<std::thread>& threads;
    ~Ender() {
      w.Abandon();
      w.FQueue->Quit();
      for (std::thread& t : threads) t.join();
      for (auto& r : w.FRoots) w.Discard(std::move(r));
      w.FRoots.clear();
      w.FQueue.reset();
      w.FBudget.reset();
    }
  } ender{*this, threads};
  try {
    for (unsigned i = 0; i < others; ++i) threads.emplace_back([this, i] { Help(i); });
  } catch (const std::system_error&) {
    // Fewer threads than wanted; the calling thread walks in any case.
  }

  for (std::size_t i = 0; i < StartDirs.size() && !FStopped; ++i) {
    FControl.WaitWhilePaused();
    if (!FRoots[i]) continue;
    if (Cancelled()) {
      if (FEnterStartsWhenCancelled) EnterCancelled(i, StartDirs[i]);
      continue;
    }
    ReleaseTree(i, StartDirs[i]);
  }
  return !FStopped;
}

void TQelParallelWalker::Help(unsigned Index) {
  TWorker w;
  w.Test = FContent ? FOtherTests[Index].get() : nullptr;
  w.Helper = true;
  while (TQelWalkUnit* unit = FQueue->TakeForHelper()) Process(*unit, w);
}

void TQelParallelWalker::Process(TQelWalkUnit& Unit, TWorker& W, TDelivery* D) {
  TQelWalkUnit* next = &Unit;
  bool inherited = false;  // the chunk goes on with its opener's use of the descriptor
  while (next) {
    TQelWalkUnit& u = *next;
    next = nullptr;
    TQelWalkTask& t = *u.Dir;
    try {
      if (u.Chunk < 0) {
        // A helper goes on with the directory's first chunk; the releasing
        // thread reports the directory first.
        next = OpenDirectory(t, W.Helper);
        inherited = next != nullptr;
      } else {
        RunChunk(t, t.Chunk(std::uint32_t(u.Chunk)), W, inherited, D && &u == &D->C->Unit ? D : nullptr);
      }
    } catch (const std::bad_alloc&) {
      if (FSinkThrew) throw;  // an event handler's: it ends the walk
      if (u.Chunk < 0 && !t.SetUp) t.Error = ENOMEM;
    }
    FQueue->Finished(u, W.Helper && !next);
  }
}

bool TQelParallelWalker::HelperStop() {
  // Waits by polling: a thread blocked on the pause lock could not be
  // abandoned by a walking thread that holds it (a search on the main thread).
  for (;;) {
    if (FAbandoned.load(std::memory_order_relaxed)) return true;
    if (!FControl.PausedNow()) return FControl.Cancelled();
    std::this_thread::sleep_for(std::chrono::milliseconds(kPausePollMs));
  }
}

bool TQelParallelWalker::StopNow(const TWorker& W) {
  if (W.Helper) return HelperStop();
  FControl.WaitWhilePaused();
  return FAbandoned.load(std::memory_order_relaxed) || FControl.Cancelled();
}

// Opens and lists the directory; unless it is a directory of its own path
// or was reached through a link, makes its chunks and subdirectories. The
// first chunk is handed back, to be run at once with the descriptor open.
TQelWalkUnit* TQelParallelWalker::OpenDirectory(TQelWalkTask& T, bool RunFirst) {
  int at = AT_FDCWD;
  if (T.Parent) {
    at = AcquireFd(*T.Parent);
    if (at < 0) {
      T.Error = -at;
      ReleaseFd(*T.Parent, false, true);
      return nullptr;
    }
  }
  for (int tries = 0;; ++tries) {
    T.Error = T.Listing.Open(at, T.Name);
    if (!TooManyFiles(T.Error) || tries == kRetries || FAbandoned.load(std::memory_order_relaxed)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMs));
  }
  if (T.Parent) ReleaseFd(*T.Parent, true, true);
  if (T.Error) return nullptr;
  T.Held = T.Listing.Footprint();
  FQueue->AddHeld(T.Held);
  T.Skip = OnItsOwnPath(T);
  if (T.Skip) {
    T.Listing.Close();
    return nullptr;
  }
  if (FNeeds & fnTimes) T.UtcOffset = LocalOffsetNow();
  if (FContent) T.ShortReadsEnd = T.Listing.ShortReadsEnd();
  {
    std::lock_guard<std::mutex> g(T.FdLock);
    T.FdUsers = 1;
    if (T.ViaLink) T.FdPending = 1;  // its setup, at its turn
  }
  if (T.ViaLink) {
    ReleaseFd(T, true, false);
    return nullptr;
  }
  return SetUp(T, RunFirst);
}

// A directory is one of its ancestors (a bind mount of a parent below
// itself): not walked again. Without following a link (those are decided
// at their turn) that can only happen first at the root of a mount.
bool TQelParallelWalker::OnItsOwnPath(const TQelWalkTask& T) {
  if (!T.Listing.MountRoot()) return false;
  for (const TQelWalkTask* a = T.Parent; a; a = a->Parent)
    if (a->Listing.Dev() == T.Listing.Dev() && a->Listing.Ino() == T.Listing.Ino()) return true;
  return false;
}

// The file pass's order (mask by mask, each entry under the first mask its
// name matches), the subdirectories as the subdirectory pass finds them
// after the file pass, and the chunks. The caller holds a use of the
// descriptor; with RunFirst it is handed on to the first chunk, which is
// handed back to be run at once.
TQelWalkUnit* TQelParallelWalker::SetUp(TQelWalkTask& T, bool RunFirst) {
  TDirListing& listing = T.Listing;
  const std::vector<TNameMask>& masks = FFilter.Masks();
  const std::size_t count = listing.Count();
  // The first mask each name matches (masks.size() for none); empty when
  // the one mask takes every name.
  thread_local std::vector<std::uint32_t> first;
  first.clear();
  if (masks.size() == 1 && masks[0].MatchesAll()) {
    T.Visit.resize(count);
    for (std::size_t i = 0; i < count; ++i) T.Visit[i] = std::uint32_t(i);
  } else {
    first.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      std::uint32_t m = 0;
      while (m < masks.size() && !masks[m].Matches(listing.Name(i))) ++m;
      first[i] = m;
      if (masks.size() == 1 && m == 0) T.Visit.push_back(std::uint32_t(i));
    }
    for (std::uint32_t m = 0; masks.size() > 1 && m < masks.size(); ++m)
      for (std::size_t i = 0; i < count; ++i)
        if (first[i] == m) T.Visit.push_back(std::uint32_t(i));
  }

  if (FRecurse) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::string_view name = listing.Name(i);
      const unsigned char type = listing.At(i).DType;
      if (IsDotName(name) || (type != DT_DIR && type != DT_LNK && type != DT_UNKNOWN)) continue;
      // The file pass reads the status it needs before the subdirectory
      // pass looks; an entry whose status could not be read is not entered.
      const bool visited = first.empty() || first[i] < masks.size();
      if (visited) listing.Attributes(i, FNeeds);
      const std::uint32_t attr = listing.Attributes(i, 0);
      const TDirListing::Entry& e = listing.At(i);
      if (e.Stat == 2 || !(attr & faDirectory) || !FFilter.Enters(name)) continue;
      T.Children.push_back(FPool.Get(&T, std::uint32_t(T.Children.size()), T.Depth + 1, T.Start, e.Link, name));
    }
  }

  const std::uint32_t per = FContent ? kEntriesPerContentChunk : FNeeds ? kEntriesPerStatusChunk : kEntriesPerNameChunk;
  const std::size_t visits = T.Visit.size();
  T.MakeChunks(std::uint32_t((visits + per - 1) / per), per);
  const std::uint32_t chunks = T.ChunkCount();
  const bool runFirst = RunFirst && chunks > 0;
  {
    std::lock_guard<std::mutex> g(T.FdLock);
    // Its chunks, subdirectories, and the delivery of its reports (the sink
    // may open a found file by its name in the directory).
    T.FdPending += int(T.Children.size() + chunks) + 1 - (runFirst ? 1 : 0);
  }
  T.SetUp = true;
  if (runFirst) FQueue->TakeAtOnce(T.Chunk(0).Unit);
  for (std::uint32_t c = runFirst ? 1 : 0; c < chunks; ++c) FQueue->Push(T.Chunk(c).Unit);
  for (auto& child : T.Children) FQueue->Push(child->Open);
  if (!runFirst) {
    ReleaseFd(T, true, false);
    return nullptr;
  }
  return &T.Chunk(0).Unit;
}

// The file pass over one chunk: the reports a walk on one thread would give
// for these entries, in its order.
void TQelParallelWalker::RunChunk(TQelWalkTask& T, TQelWalkChunk& C, TWorker& W, bool Inherited, TDelivery* D) {
  int fd = Inherited ? T.Listing.Fd() : AcquireFd(T);
  const bool used = Inherited || fd >= 0;
  const int dirError = fd < 0 ? -fd : 0;
  TDirListing& listing = T.Listing;
  TSearchRec rec;
  // The releasing thread passes on what it publishes at once.
  const auto publish = [&] {
    C.Publish();
    return !D || Pass(*D);
  };
  for (std::uint32_t k = C.From; k < C.To; ++k) {
    if (k > C.From && !publish()) break;
    if (StopNow(W)) {
      C.Add({TQelWalkReport::Cancelled, 0, 0, 0});
      break;
    }
    const std::uint32_t i = T.Visit[k];
    const std::uint32_t attr = listing.Attributes(i, FNeeds);
    const TDirListing::Entry& e = listing.At(i);
    if (e.Stat == 2 && e.Error == ENOENT) continue;  // gone since the listing
    if (attr & (faHidden | faSysFile | faDirectory) & ~FFilter.AttributeMask) continue;
    C.Add({TQelWalkReport::Visited, i, attr, 0});
    if (e.Stat == 2 && !IsDotName(listing.Name(i))) C.Add({TQelWalkReport::StatError, i, attr, e.Error});
    listing.Record(i, attr, rec);
    if (!FFilter.Accepts(rec, T.UtcOffset)) continue;
    if (!W.Test) {
      C.Add({TQelWalkReport::Found, i, attr, 0});
      continue;
    }
    if (attr & faDirectory) continue;
    if (dirError) {
      C.Add({TQelWalkReport::FileError, i, attr, dirError});
      continue;
    }
    // Its name first: a file that takes long shows where the walk is.
    if (!publish()) break;
    const TQelContentFile file{fd, listing.CName(i), (attr & faArchive) && !e.Link, T.ShortReadsEnd};
    if (FHitMode != TQelHitMode::None && !W.Hits) W.Hits = std::make_unique<TQelFoundHits>();
    if (W.Hits) W.Hits->Mode = FHitMode;
    const TQelContentResult result = TestFile(W, file);
    if (result.Verdict == TQelContentVerdict::Match) {
      const TQelFoundHits* hits = W.Hits.get();
      if (hits) C.Hits.push_back(std::move(W.Hits));
      C.Add({TQelWalkReport::Found, i, attr, 0, hits});
    } else if (result.Verdict == TQelContentVerdict::Error) {
      C.Add({TQelWalkReport::FileError, i, attr, result.Error});
    } else if (result.Verdict == TQelContentVerdict::Cancelled) {
      C.Add({TQelWalkReport::Cancelled, i, attr, 0});
      break;
    }
  }
  publish();
  ReleaseFd(T, used, !Inherited);
}

TQelContentResult TQelParallelWalker::TestFile(TWorker& W, const TQelContentFile& File) {
  for (int tries = 0;; ++tries) {
    TQelContentResult r;
    try {
      r = W.Test->TestListed(File, W.Hits.get());
    } catch (const std::bad_alloc&) {
      r = {TQelContentVerdict::Error, ENOMEM};
    } catch (...) {
      r = {TQelContentVerdict::Error, EIO};
    }
    if (r.Verdict != TQelContentVerdict::Error || !TooManyFiles(r.Error) || tries == kRetries) return r;
    if (StopNow(W)) return {TQelContentVerdict::Cancelled};
    std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMs));
  }
}

// --- Descriptors -----------------------------------------------------------

// A use of the directory's descriptor, opened again when it was closed; the
// descriptor, or minus the errno.
int TQelParallelWalker::AcquireFd(TQelWalkTask& T) {
  std::lock_guard<std::mutex> g(T.FdLock);
  if (!T.Listing.IsOpen()) {
    const int error = Reopen(T);
    if (error) return -error;
  }
  ++T.FdUsers;
  return T.Listing.Fd();
}

// Ends a use (Used) or a use to come that will not come (PendingDone). The
// last user closes the descriptor, unless users are still to come and the
// budget lets it be held for them.
void TQelParallelWalker::ReleaseFd(TQelWalkTask& T, bool Used, bool PendingDone) {
  std::lock_guard<std::mutex> g(T.FdLock);
  if (Used) --T.FdUsers;
  if (PendingDone) --T.FdPending;
  if (T.FdUsers > 0 || !T.Listing.IsOpen()) return;
  if (T.FdPending > 0 && (T.FdHeld || FQueue->TryHoldFd(std::this_thread::get_id() == FReleaserThread))) {
    T.FdHeld = true;
    return;
  }
  T.Listing.Close();
  if (T.FdHeld) {
    FQueue->UnholdFd();
    T.FdHeld = false;
  }
}

// Opens T's directory again (T.FdLock held): down from the nearest ancestor
// whose descriptor is open (or from the start directory's name), at most
// eight names at a time, each directory reached checked to be the one
// listed. Answers 0 or an errno.
int TQelParallelWalker::Reopen(TQelWalkTask& T) {
  std::vector<TQelWalkTask*> way{&T};  // T and the closed ancestors above it
  TQelWalkTask* base = nullptr;
  int fd = AT_FDCWD;
  for (TQelWalkTask* a = T.Parent; a; a = a->Parent) {
    std::lock_guard<std::mutex> g(a->FdLock);
    if (a->Listing.IsOpen()) {
      ++a->FdUsers;
      base = a;
      fd = a->Listing.Fd();
      break;
    }
    way.push_back(a);
  }
  int error = 0;
  bool own = false;  // fd is this call's to close
  std::size_t i = way.size();
  std::string rel;
  while (i > 0 && !error) {
    rel.clear();
    std::size_t j = i;
    while (j > 0 && i - j < 8) {
      const std::string& name = way[j - 1]->Name;
      if (!rel.empty() && rel.size() + 1 + name.size() >= PATH_MAX) break;
      if (!rel.empty()) rel += '/';
      rel += name;
      --j;
    }
    TQelWalkTask& to = *way[j];
    int next = -1;
    for (int tries = 0;; ++tries) {
      if (j == 0) {
        error = to.Listing.Reopen(fd, rel.c_str());
      } else {
        next = to.Listing.OpenAgain(fd, rel.c_str());
        error = next < 0 ? -next : 0;
      }
      if (!TooManyFiles(error) || tries == kRetries) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMs));
    }
    if (own) ::close(fd);
    if (base) {
      ReleaseFd(*base, true, false);
      base = nullptr;
    }
    fd = next;
    own = next >= 0;
    i = j;
  }
  if (own) ::close(fd);
  if (base) ReleaseFd(*base, true, false);
  return error;
}

// --- Releasing -------------------------------------------------------------

bool TQelParallelWalker::Cancelled() {
  if (FStopped) return true;
  if (!FControl.Cancelled()) return false;
  Abandon();
  return true;
}

void TQelParallelWalker::Abandon() {
  if (FAbandoned.exchange(true)) return;
  FQueue->Abandon();
}

void TQelParallelWalker::WaitFor(TQelWalkUnit& Unit) {
  while (!Unit.Done.load(std::memory_order_acquire))
    if (TQelWalkUnit* u = FQueue->TakeForReleaser(Unit, kPublishPollMs)) Process(*u, FReleaser, nullptr);
}

// Depth first over one start directory, as TQelWalker::WalkTree: a level is
// on the stack from its Enter (its files released) until its
// subdirectories are.
void TQelParallelWalker::ReleaseTree(std::size_t Start, const String& Part) {
  struct TLevel {
    TQelWalkTask* Task;
    std::size_t DirLength;
    std::size_t Next;
  };
  std::vector<TLevel> levels;
  FDir = AddTrailingBackslash(Part);
  TQelWalkTask* root = FRoots[Start].get();
  if (!Enter(*root)) {
    if (!FAbandoned) Discard(std::move(FRoots[Start]));
    return;
  }
  levels.push_back({root, FDir.size(), 0});
  while (!levels.empty()) {
    TLevel& top = levels.back();
    TQelWalkTask& t = *top.Task;
    if (top.Next < t.Children.size()) {
      const std::size_t at = top.Next++;
      TQelWalkTask& child = *t.Children[at];
      FDir.resize(top.DirLength);
      FDir += FileNameToString(child.Name);
      FDir += PathDelim;
      if (Enter(child)) {
        levels.push_back({&child, FDir.size(), 0});
        continue;
      }
      if (FAbandoned) return;
      Discard(std::move(t.Children[at]));
    } else {
      Leave(t);
      levels.pop_back();
      if (levels.empty()) {
        Discard(std::move(FRoots[Start]));
      } else {
        TLevel& parent = levels.back();
        Discard(std::move(parent.Task->Children[parent.Next - 1]));
        FDir.resize(parent.DirLength);
      }
    }
    FControl.WaitWhilePaused();
    if (Cancelled()) return;
  }
}

// Reports the directory and its files. True when its subdirectories are
// to be walked.
bool TQelParallelWalker::Enter(TQelWalkTask& T) {
  WaitFor(T.Open);
  if (!T.Error) {
    const auto [it, fresh] = FEntered.try_emplace(Id{T.Listing.Dev(), T.Listing.Ino()}, false);
    // A cycle, or a link to a directory this walk has walked already.
    if (T.Skip || it->second || (T.ViaLink && !fresh)) {
      if (T.SetUp) FQueue->Drop(T);
      return false;
    }
  }
  FControl.EnteringDirectory();
  if (!Reply(FSink.DirectoryEntered(DirAt(T)))) return false;
  if (T.Error) {
    Reply(FSink.DirectoryError(DirAt(T), T.Error));
    return false;
  }
  FEntered[Id{T.Listing.Dev(), T.Listing.Ino()}] = true;
  if (!T.SetUp) {
    // Reached through a link, and walked: its turn is now.
    const int fd = AcquireFd(T);
    ReleaseFd(T, false, true);
    if (fd < 0) {
      Reply(FSink.DirectoryError(DirAt(T), -fd));
      Leave(T);
      return false;
    }
    SetUp(T, false);
  }
  int dirFd = AcquireFd(T);
  ReleaseFd(T, false, true);  // the delivery's use to come is here
  for (std::uint32_t c = 0; c < T.ChunkCount(); ++c) {
    if (!DeliverChunk(T, T.Chunk(c), dirFd)) {
      if (dirFd >= 0) ReleaseFd(T, true, false);
      Leave(T);
      return false;
    }
  }
  if (dirFd >= 0) ReleaseFd(T, true, false);
  FQueue->SubHeld(T.Held);
  T.Held = 0;
  FControl.WaitWhilePaused();
  if (Cancelled() || T.Children.empty()) {
    Leave(T);
    return false;
  }
  return true;
}

// Passes the chunk's reports on as they are published, taking the chunk
// when nobody has, waiting meanwhile otherwise.
bool TQelParallelWalker::DeliverChunk(TQelWalkTask& T, TQelWalkChunk& C, int DirFd) {
  TDelivery d{&T, &C, DirFd, 0, {}};
  for (;;) {
    const bool done = C.Unit.Done.load(std::memory_order_acquire);
    if (!Pass(d)) return false;
    if (done) break;
    if (TQelWalkUnit* u = FQueue->TakeForReleaser(C.Unit, kPublishPollMs)) Process(*u, FReleaser, &d);
  }
  C.Hits.clear();
  return true;
}

// What the chunk has published and the sink has not heard yet. False once
// the walk ends (a Stop, a cancel).
bool TQelParallelWalker::Pass(TDelivery& D) {
  if (FStopped || FAbandoned.load(std::memory_order_relaxed)) return false;
  TQelWalkTask& t = *D.T;
  const std::uint32_t published = D.C->Published.load(std::memory_order_acquire);
  for (; D.K < published; ++D.K) {
    const TQelWalkReport& r = D.C->Room[D.K];
    if (r.Kind == TQelWalkReport::Visited) {
      FControl.WaitWhilePaused();
      if (Cancelled()) return false;
      std::uint32_t attr = r.Attr;
      // Fields a handler asked for since the chunk ran: read here, as the
      // walk on one thread reads them for the next entry.
      if (FLiveNeeds && D.DirFd >= 0) {
        const unsigned live = FFilter.Needs() | FLiveNeeds->load(std::memory_order_relaxed);
        if (live & ~FNeeds) attr = t.Listing.Attributes(r.Index, live);
      }
      t.Listing.Record(r.Index, attr, D.Rec);
    }
    const TQelWalkEntry entry{FDir, D.Rec.RawName, D.Rec, t.UtcOffset, D.DirFd, r.Hits};
    if (r.Kind == TQelWalkReport::Cancelled) {
      // The walk was cancelled while this chunk ran.
      Abandon();
      return false;
    }
    TQelWalkReply reply = TQelWalkReply::Continue;
    try {
      switch (r.Kind) {
        case TQelWalkReport::Visited: reply = FSink.EntryVisited(entry); break;
        case TQelWalkReport::StatError: reply = FSink.EntryStatError(entry, r.Error); break;
        case TQelWalkReport::FileError: reply = FSink.FileError(entry, r.Error); break;
        case TQelWalkReport::Found: reply = FSink.Found(entry); break;
        case TQelWalkReport::Cancelled: break;
      }
    } catch (...) {
      FSinkThrew = true;
      throw;
    }
    if (!Reply(reply)) return false;
  }
  return true;
}

void TQelParallelWalker::Leave(TQelWalkTask& T) {
  if (T.Error || T.Skip) return;
  FEntered[Id{T.Listing.Dev(), T.Listing.Ino()}] = false;
}

// Frees a directory that will not be released (any more), with what lies
// below it; its units are no thread's any more.
void TQelParallelWalker::Discard(std::unique_ptr<TQelWalkTask> T) {
  if (!T) return;
  std::vector<TQelWalkTask*> stack{T.get()};
  while (!stack.empty()) {
    TQelWalkTask* t = stack.back();
    stack.pop_back();
    if (t->Held) FQueue->SubHeld(t->Held);
    if (t->FdHeld) FQueue->UnholdFd();
    for (auto& c : t->Children)
      if (c) stack.push_back(c.get());
  }
  FPool.Put(std::move(T));
}

void TQelParallelWalker::EnterCancelled(std::size_t Start, const String& Part) {
  TDirListing listing;
  const int error = listing.Open(AT_FDCWD, StringToFileName(Part));
  FDir = AddTrailingBackslash(Part);
  const TQelWalkDir dir{FDir, 0, Start};
  FControl.EnteringDirectory();
  if (Reply(FSink.DirectoryEntered(dir)) && error) Reply(FSink.DirectoryError(dir, error));
}

}  // namespace qel
