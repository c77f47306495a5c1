/*
 * Runs one user's index service as a single-threaded epoll loop. The loop waits on four
 * descriptors: the listening socket, the mirror's inotify descriptor, an eventfd the indexing
 * pipeline signals, and a signalfd for stop signals. Each turn handles what woke it. It then
 * retries unvouched trees every kRetryMs, settles queued events, deletes the rows of files the
 * mirror reports removed, and hands quiet dirty directories to the pipeline. Files sent to the
 * pipeline are remembered in FTags under a fresh tag, and returning results are matched back to
 * mirror entries through it. Three database handles split the work: FWriteDb feeds the pipeline,
 * FReadDb serves scans and searches, and FMaintDb runs root and removal transactions.
 */
#include "index/QelIndexService.h"

#include <malloc.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "index/QelIndexDb.h"
#include "index/QelIndexNarrowing.h"
#include "index/QelIndexPipeline.h"
#include "index/QelServiceProtocol.h"
#include "index/QelServiceSocket.h"
#include "index/QelTreeMirror.h"
#include "refine/QelRefineUnit.h"

namespace qel {

namespace {

// Bounds of a request's life: reading it (our clients send it whole at once;
// one that does not is dropped before the others' bound runs out), and each
// frame of its answer.
constexpr int kRequestMs = 500;
constexpr int kAnswerMs = 10000;
// A directory's files are read once it has been quiet this long.
constexpr std::int64_t kQuietMs = 300;
// Events are settled at most this often between searches.
constexpr std::int64_t kSettleMs = 100;
// Passed to the pipeline's constructor next to the reader count; 16 << 20 is 16777216 bytes.
constexpr std::size_t kBatchBytes = std::size_t(16) << 20;
// Trees not vouched for are tried again this often.
constexpr std::int64_t kRetryMs = 30000;

// Steady clock, so the differences taken against kQuietMs, kSettleMs and kRetryMs are not moved by
// changes to the wall clock; the value means nothing on its own.
std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class TService {
 public:
  explicit TService(const TQelServiceSettings& S) : FSettings(S) {}
  ~TService();
  int Run(std::string& Error);

 private:
  // Where a file handed to the pipeline came from: the directory node, that node's serial, the
  // entry's name and its generation. They are given back unchanged to FMirror.Indexed once the
  // file's result arrives.
  struct TTag {
    std::int32_t Node;
    std::uint64_t Serial;
    std::string Name;
    std::uint32_t Gen;
  };

  void Log(const std::string& Text) {
    if (FSettings.Log) FSettings.Log(Text);
  }
  void AddRoot(const std::string& Path);
  void ScanRoots();
  void Settle(bool Now);
  void Serve(int Fd);
  void AnswerSearch(int Fd, TQelWireReader& In);
  void AnswerStatus(int Fd);
  void AnswerWatch(int Fd, TQelWireReader& In);
  void Index();
  void ApplyDone();
  void DropRemoved();

  // Held by reference, so the settings must outlive the service; RunIndexService keeps them for
  // the whole run.
  const TQelServiceSettings& FSettings;
  std::unique_ptr<TQelServiceListener> FListener;
  TQelTreeMirror FMirror;
  std::unique_ptr<TQelIndexDb> FReadDb, FMaintDb, FWriteDb;
  std::unique_ptr<TQelIndexPipeline> FPipeline;
  std::unordered_map<std::uint64_t, TTag> FTags;
  // Starts at 1 and grows by one for each file sent, so no two files waiting at once share a tag.
  std::uint64_t FNextTag = 1;
  std::mutex FDoneLock;
  std::vector<TQelIndexPipeline::TDone> FDone;  // under FDoneLock
  // An eventfd the pipeline's callback writes to after queuing results, waking the loop's
  // epoll_wait.
  int FDoneFd = -1;
  int FSignalFd = -1;
  int FEpoll = -1;
  // Time of the last full settle; Settle(false) skips the scan and mirror settle until kSettleMs
  // has passed since it.
  std::int64_t FLastSettle = 0;
  std::int64_t FLastRetry = 0;
  bool FWork = true;  // files may wait to be indexed
  bool FStop = false;
};

TService::~TService() {
  FPipeline.reset();  // its threads end before what they use
  for (const int fd : {FDoneFd, FSignalFd, FEpoll})
    if (fd >= 0) ::close(fd);
}

// Keeps roots disjoint. A live root (one with a node or awaiting a rescan) that equals or encloses
// Path makes this a no-op. Roots that Path encloses are removed before Path is added. With /home/a
// held, adding /home/a/b returns at once, while adding /home first drops /home/a. The check that
// the next character is '/' keeps /home/ab out of /home/a.
void TService::AddRoot(const std::string& Path) {
  // Trees are kept apart: one inside another is part of it.
  const auto& roots = FMirror.Roots();
  for (std::size_t r = 0; r < roots.size(); ++r) {
    const std::string& top = roots[r].Path;
    if (roots[r].Node < 0 && !roots[r].Rescan) continue;
    if (top == "/" || Path == top ||
        (Path.size() > top.size() && Path.compare(0, top.size(), top) == 0 && Path[top.size()] == '/'))
      return;
  }
  for (std::size_t r = 0; r < roots.size(); ++r) {
    const std::string& top = roots[r].Path;
    // "/" encloses every other root, so adding it removes all of them.
    if (Path == "/" || (top.size() > Path.size() && top.compare(0, Path.size(), Path) == 0 && top[Path.size()] == '/'))
      FMirror.RemoveRoot(std::int32_t(r));
  }
  FMirror.AddRoot(Path);
}

// For each root marked for rescan, loads its indexed rows from FReadDb into a map keyed by path
// and lets the mirror scan the tree against them. A database error is only logged, and the scan
// goes on with whatever rows were loaded. FWork is set so that entries the scan left dirty get
// indexed.
void TService::ScanRoots() {
  const auto& roots = FMirror.Roots();
  for (std::size_t r = 0; r < roots.size(); ++r) {
    if (!roots[r].Rescan) continue;
    const std::string path = roots[r].Path;
    TQelTreeMirror::TKnown known;
    try {
      for (TQelIndexedFile& f : FReadDb->Files(path)) {
        // The path moves into the key and the row's copy is cleared, so the map does not hold each
        // path twice.
        std::string p = std::move(f.Path);
        f.Path.clear();
        known.emplace(std::move(p), std::move(f));
      }
    } catch (const EQelIndexError& e) {
      Log(e.what());
    }
    const auto started = NowMs();
    FMirror.Scan(std::int32_t(r), known);
    known = {};
    // The rows were a large, short-lived map: its memory goes back.
    ::malloc_trim(0);
    // Read after the scan, so Vouched and Why are the ones the scan left.
    const auto& root = FMirror.Roots()[r];
    Log(path + ": scanned in " + std::to_string(NowMs() - started) + " ms" +
        (root.Vouched ? std::string() : "; not vouched for: " + root.Why));
    FWork = true;
  }
}

// Always drains inotify events. The scan and the mirror settle run at most every kSettleMs unless
// Now is set, and Now also settles when nothing is pending. Both paths set FWork.
void TService::Settle(bool Now) {
  FMirror.ReadEvents();
  const std::int64_t now = NowMs();
  if (!Now && now - FLastSettle < kSettleMs) return;
  ScanRoots();
  if (FMirror.Pending() > 0 || Now) FMirror.Settle();
  FLastSettle = now;
  FWork = true;
}

// Settles first, so changes made before the request are seen. A non-empty expression is compiled,
// with failure answered as an Error. The index then tries to narrow the search to candidate file
// ids. A null result or an index error leaves narrowed false, and the walk reads every file. A
// refused walk returns the mirror's reason. Otherwise an Ok head is sent, then the items in frames
// of kQelMaxFrame bytes, stopping at the first send that fails.
void TService::AnswerSearch(int Fd, TQelWireReader& In) {
  const TQelServiceSearchRequest r = DecodeSearchRequest(In);
  Settle(true);
  std::vector<bool> candidates;
  bool narrowed = false;
  if (!r.Expression.empty()) {
    TQelRefine refine;
    refine.SetMatchCase(r.MatchCase);
    refine.SetWholeWordsOnly(r.WholeWords);
    refine.SetWordBreaks(TQelWordBreaks(r.WordBreaks));
    refine.SetNearestLength(std::int32_t(r.NearLength));
    refine.SetAnySingleCharacter(r.AnySingle);
    refine.SetAnySequenceCharacter(r.AnySequence);
    if (!refine.ParseTemplate(r.Expression)) {
      QelSendFrame(Fd, EncodeAnswerHead(TQelAnswerStatus::Error, "the expression does not compile"), kAnswerMs);
      return;
    }
    try {
      const TQelIndexDb::TSnapshot snapshot(*FReadDb);
      const auto ids = IndexCandidates(*FReadDb, refine.Code(), refine.ContentOptions());
      if (ids) {
        // A bitmap indexed by file id and sized from the last id: ids {3, 7} give 8 slots, with 3
        // and 7 set. An empty list gives one false slot, so the walk is still narrowed and no file
        // is a candidate.
        candidates.assign(ids->empty() ? 1 : std::size_t(ids->back()) + 1, false);
        for (const TQelFileId id : *ids) candidates[id] = true;
        narrowed = true;
      }
    } catch (const EQelIndexError& e) {
      Log(std::string(e.what()) + "; a search reads every file");
    }
  }
  std::string items, why;
  if (!FMirror.Walk(r, narrowed ? &candidates : nullptr, items, why)) {
    QelSendFrame(Fd, EncodeAnswerHead(TQelAnswerStatus::Refused, why), kAnswerMs);
    return;
  }
  if (!QelSendFrame(Fd, EncodeAnswerHead(TQelAnswerStatus::Ok, {}), kAnswerMs)) return;
  // Items of 2.5 frames' length go out as two full frames and one half frame.
  for (std::size_t at = 0; at < items.size(); at += kQelMaxFrame)
    if (!QelSendFrame(Fd, std::string_view(items).substr(at, kQelMaxFrame), kAnswerMs)) return;
}

// Only drains events and does not settle, so events not yet applied still show as pending. Roots
// are skipped by the same liveness test as in AddRoot. Queued is the mirror's total pending count,
// repeated for every root.
void TService::AnswerStatus(int Fd) {
  FMirror.ReadEvents();
  std::vector<TQelRootStatus> out;
  const auto& roots = FMirror.Roots();
  for (std::size_t r = 0; r < roots.size(); ++r) {
    if (roots[r].Node < 0 && !roots[r].Rescan) continue;
    TQelRootStatus s;
    s.Path = roots[r].Path;
    s.Watched = roots[r].Vouched;
    s.Why = roots[r].Why;
    FMirror.Count(std::int32_t(r), s.Files, s.Pending);
    s.Events = roots[r].Events;
    s.LastEvent = roots[r].LastEvent;
    s.Queued = std::int64_t(FMirror.Pending());
    s.Scans = roots[r].Scans;
    out.push_back(std::move(s));
  }
  if (QelSendFrame(Fd, EncodeAnswerHead(TQelAnswerStatus::Ok, {}), kAnswerMs))
    QelSendFrame(Fd, EncodeStatus(out), kAnswerMs);
}

void TService::AnswerWatch(int Fd, TQelWireReader& In) {
  const std::vector<std::string> dirs = DecodeWatchRequest(In);
  std::string problems;
  for (const std::string& dir : dirs) {
    // Only absolute paths equal to their RealPath are accepted, so links and non-canonical
    // spellings are reported rather than watched.
    if (dir.empty() || dir[0] != '/' || RealPath(dir) != dir) {
      problems += (problems.empty() ? "" : "; ") + dir + ": not a real path";
      continue;
    }
    try {
      bool known = false;
      // A directory already in the database is not written again; a new one is recorded with the
      // current time in its own transaction.
      for (const TQelIndexRoot& r : FMaintDb->Roots()) known = known || r.Path == dir;
      if (!known) {
        FMaintDb->Begin();
        FMaintDb->SetRoot(dir, std::int64_t(std::time(nullptr)), 0);
        FMaintDb->Commit();
      }
    } catch (const EQelIndexError& e) {
      // On a database error the directory is not added as a root; the other directories in the
      // request are still tried.
      FMaintDb->Rollback();
      problems += (problems.empty() ? "" : "; ") + std::string(e.what());
      continue;
    }
    AddRoot(dir);
  }
  // The new roots are scanned before the answer is sent, so the client's reply waits for the scan.
  // Any problem makes the status Error, even though the valid directories were added.
  FMirror.Retry();
  ScanRoots();
  QelSendFrame(Fd, EncodeAnswerHead(problems.empty() ? TQelAnswerStatus::Ok : TQelAnswerStatus::Error, problems),
               kAnswerMs);
}

// Serves one request per connection, read whole within kRequestMs and at most kQelMaxRequest bytes
// long. Only an over-long request gets an answer; a timed-out or closed one is dropped silently. A
// malformed request gets an Error naming the wire fault.
void TService::Serve(int Fd) {
  std::string request;
  bool tooLong = false;
  if (!QelReceiveFrame(Fd, request, kQelMaxRequest, kRequestMs, &tooLong)) {
    if (tooLong) QelSendFrame(Fd, EncodeAnswerHead(TQelAnswerStatus::Error, "the request is too long"), kAnswerMs);
    return;
  }
  try {
    TQelWireReader in(request);
    switch (DecodeRequestKind(in)) {
      case TQelRequestKind::Search: AnswerSearch(Fd, in); break;
      case TQelRequestKind::Status: AnswerStatus(Fd); break;
      case TQelRequestKind::Watch: AnswerWatch(Fd, in); break;
      case TQelRequestKind::Stop:
        // Ok is sent before FStop is set, so the client is told before the loop ends after this
        // turn.
        QelSendFrame(Fd, EncodeAnswerHead(TQelAnswerStatus::Ok, {}), kAnswerMs);
        FStop = true;
        break;
    }
  } catch (const EQelWireError& e) {
    QelSendFrame(Fd, EncodeAnswerHead(TQelAnswerStatus::Error, std::string("a malformed request: ") + e.what()),
                 kAnswerMs);
  }
}

// Does nothing without work or while more than 2048 files wait in the pipeline. Otherwise it takes
// dirty directories that have been quiet for kQuietMs, and FWork becomes TakeDirty's result. For
// each directory it tags the chosen entries and opens the directory. If that fails, each entry is
// reported as indexed with empty results and its tag is dropped. If it succeeds, the descriptor
// and files go to the pipeline.
void TService::Index() {
  if (!FPipeline || !FWork || FPipeline->Waiting() > 2048) return;
  const std::string& db = FSettings.DbPath;
  FWork = FMirror.TakeDirty(kQuietMs, 1024, [&](std::int32_t N, const std::vector<std::size_t>& Entries) {
    const TQelTreeMirror::TNode& node = FMirror.Node(N);
    std::string dir = FMirror.PathOf(N);
    // The root "/" already ends in a slash and must not become "//".
    if (dir.back() != '/') dir += '/';
    std::vector<TQelIndexPipeline::TFile> files;
    for (const std::size_t j : Entries) {
      const TQelTreeMirror::TEntry& e = node.Entries[j];
      const std::string name(node.NameOf(e));
      std::string path = dir + name;
      // The database's own files change as they are read.
      if (path.compare(0, db.size(), db) == 0) {
        FMirror.Indexed(N, node.Serial, name, e.Gen, 0, {}, 0);
        continue;
      }
      const std::uint64_t tag = FNextTag++;
      FTags.emplace(tag, TTag{N, node.Serial, name, e.Gen});
      // A nonzero entry Id is the file's old row, passed as Replaces; zero becomes -1, meaning
      // there is no row to replace.
      files.push_back({name, std::move(path), e.Id ? std::int64_t(e.Id) : -1, tag});
    }
    const int fd = FMirror.Open(N);
    if (fd < 0) {
      // Gone: its events follow.
      for (const auto& f : files) {
        const TTag t = FTags[f.Tag];
        FTags.erase(f.Tag);
        FMirror.Indexed(t.Node, t.Serial, t.Name, t.Gen, 0, {}, 0);
      }
      return;
    }
    FPipeline->Add(fd, std::move(files));
    ::close(fd);
  });
}

// Runs when the pipeline's eventfd fires. One read of an eventfd without EFD_SEMAPHORE resets its
// counter, so several wakeups collapse into one. Results are swapped out under the lock, keeping
// the callback's threads unblocked while the mirror is updated. A tag that is not found is
// skipped.
void TService::ApplyDone() {
  std::uint64_t ignored;
  if (::read(FDoneFd, &ignored, sizeof ignored) < 0) {}
  std::vector<TQelIndexPipeline::TDone> done;
  {
    std::lock_guard<std::mutex> g(FDoneLock);
    done.swap(FDone);
  }
  for (const TQelIndexPipeline::TDone& d : done) {
    const auto it = FTags.find(d.Tag);
    if (it == FTags.end()) continue;
    const TTag t = std::move(it->second);
    FTags.erase(it);
    FMirror.Indexed(t.Node, t.Serial, t.Name, t.Gen, d.Id, d.Stamp, d.Flags);
  }
  FWork = true;
}

// Deletes every id the mirror reports removed in one transaction. On failure it rolls back and
// logs; the ids were already taken from the mirror, so they are not tried again here.
void TService::DropRemoved() {
  const std::vector<TQelFileId> removed = FMirror.TakeRemoved();
  if (removed.empty()) return;
  try {
    FMaintDb->Begin();
    for (const TQelFileId id : removed) FMaintDb->RemoveFile(id);
    FMaintDb->Commit();
  } catch (const EQelIndexError& e) {
    FMaintDb->Rollback();
    Log(e.what());
  }
}

// Startup order matters. Signals are blocked before the pipeline starts its threads, and SIGPIPE
// is ignored so writing to a closed client fails instead of ending the process. The write handle
// is opened first because it may rebuild the database; the read and maintenance handles come
// after. Roots come from the database. The initial scan runs before the first wait. Returns 0
// after a stop, 1 on a start failure, and 3 when the listener reports a running service.
int TService::Run(std::string& Error) {
  if (FMirror.Fd() < 0) {
    Error = std::string("inotify: ") + std::strerror(errno);
    return 1;
  }
  // Signals come as events, on every thread blocked (the pipeline's
  // threads inherit the mask).
  sigset_t signals;
  sigemptyset(&signals);
  for (const int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, s);
  ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  FSignalFd = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
  // A watched tree holds its descriptors while it is scanned.
  rlimit files;
  // Raises the soft descriptor limit to the hard one; a failure leaves the limit as it was.
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }

  FListener = std::make_unique<TQelServiceListener>(FSettings.SocketPath);
  if (!FListener->Ok()) {
    Error = FListener->Error();
    // A listener error beginning with "running" means this user's service already runs, and the
    // exit code is 3.
    return Error.rfind("running", 0) == 0 ? 3 : 1;
  }
  try {
    std::string rebuilt;
    FWriteDb = TQelIndexDb::OpenForUpdate(FSettings.DbPath, rebuilt);
    if (!rebuilt.empty()) Log(rebuilt + "; built anew");
    FReadDb = std::make_unique<TQelIndexDb>(FSettings.DbPath, false);
    FMaintDb = std::make_unique<TQelIndexDb>(FSettings.DbPath, false);
    for (const TQelIndexRoot& r : FReadDb->Roots()) AddRoot(r.Path);
  } catch (const EQelIndexError& e) {
    Error = e.what();
    return 1;
  }
  FDoneFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  FPipeline = std::make_unique<TQelIndexPipeline>(*FWriteDb, true, FSettings.Readers, kBatchBytes, true);
  // This callback may run on the pipeline's threads, hence the lock. Each write adds 1 to the
  // eventfd counter, so several batches finishing before the loop reads them wake it once.
  FPipeline->SetOnDone([this](const std::vector<TQelIndexPipeline::TDone>& Done) {
    {
      std::lock_guard<std::mutex> g(FDoneLock);
      FDone.insert(FDone.end(), Done.begin(), Done.end());
    }
    const std::uint64_t one = 1;
    if (::write(FDoneFd, &one, sizeof one) < 0) {}
  });

  FMirror.SetMaxWatches(FSettings.MaxWatches);
  FEpoll = ::epoll_create1(EPOLL_CLOEXEC);
  for (const int fd : {FListener->Fd(), FMirror.Fd(), FDoneFd, FSignalFd}) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    ::epoll_ctl(FEpoll, EPOLL_CTL_ADD, fd, &ev);
  }
  Log("serving at " + FSettings.SocketPath);
  ScanRoots();
  while (!FStop) {
    // With events pending the wait is 100 ms; with files that may wait, 300 ms; otherwise 30000
    // ms, which matches the retry period.
    const int timeout = FMirror.Pending() > 0 ? int(kSettleMs) : FWork ? int(kQuietMs) : int(kRetryMs);
    epoll_event events[8];
    const int n = ::epoll_wait(FEpoll, events, 8, timeout);
    for (int i = 0; i < n && !FStop; ++i) {
      const int fd = events[i].data.fd;
      if (fd == FSignalFd) {
        FStop = true;
      } else if (fd == FDoneFd) {
        ApplyDone();
      } else if (fd == FMirror.Fd()) {
        FMirror.ReadEvents();
      } else if (fd == FListener->Fd()) {
        // Accepts every client waiting, serving each in turn and closing it, until Accept fails or
        // a Stop request arrives.
        for (int client; !FStop && (client = FListener->Accept()) >= 0;) {
          Serve(client);
          ::close(client);
        }
      }
    }
    if (FStop) break;
    // Runs on every turn, whether or not an event woke it, so unvouched trees are retried at least
    // every kRetryMs.
    if (NowMs() - FLastRetry > kRetryMs) {
      FLastRetry = NowMs();
      FMirror.Retry();
    }
    Settle(false);
    DropRemoved();
    Index();
  }
  Log("stopped");
  return 0;
}

}  // namespace

// The service lives on the stack; its destructor stops the pipeline before the descriptors are
// closed.
int RunIndexService(const TQelServiceSettings& Settings, std::string& Error) {
  TService service(Settings);
  return service.Run(Error);
}

}  // namespace qel
