/*
 * Manages the trigram index from the command line. RunIndex opens the database for update, runs
 * one builder per given directory with a shared cancel flag, prints a summary line for each, then
 * asks the index service to watch the trees that finished. RunIndexStatus checks the database and
 * prints a line for it, one for the service and one per indexed tree, adding what the service
 * reports of that tree. RunServe and RunServeStop start the service in the foreground or ask a
 * running one to end.
 */
#include "cli/QelIndexCommands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "cli/QelInterruptWatcher.h"
#include "cli/QelTerminalText.h"
#include "index/QelIndexBuilder.h"
#include "index/QelIndexClient.h"
#include "index/QelIndexDb.h"
#include "index/QelIndexNarrowing.h"
#include "index/QelIndexService.h"
#include "index/QelServiceSocket.h"
#include "platform/QelUnicode.h"

namespace qel {

namespace {

// The cancel flag the builders poll: Stop runs on the interrupt watcher's thread while Cancelled
// is read on the building thread, so the flag is atomic; relaxed order is enough because nothing
// else is published with it.
class TInterruptControl : public TQelWalkControl {
 public:
  bool Cancelled() override { return FStop.load(std::memory_order_relaxed); }
  void Stop() { FStop = true; }

 private:
  std::atomic<bool> FStop{false};
};

// A path for standard output; on a terminal with its control characters
// escaped, as every printer shows names.
std::string Shown(const std::string& Path, bool Terminal) {
  if (!Terminal) return Path;
  std::string out;
  AppendTerminalText(out, Path);
  return out;
}

// Decimal megabytes with one decimal place: 2,345,678 bytes prints as "2.3 MB".
std::string Megabytes(std::int64_t Bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", double(Bytes) / 1e6);
  return text;
}

std::string LocalTime(std::int64_t Seconds) {
  const std::time_t t = std::time_t(Seconds);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

// Each unit starts at twice its size, so no value reads as "1 min": 119 s gives "119 s ago", 5000
// s gives "83 min ago", 7200 s gives "2 h ago", 200000 s gives "2 days ago". A time in the future
// counts as 0 s.
std::string Age(std::int64_t Seconds) {
  const std::int64_t s = std::max<std::int64_t>(0, std::int64_t(std::time(nullptr)) - Seconds);
  if (s < 120) return std::to_string(s) + " s ago";
  if (s < 7200) return std::to_string(s / 60) + " min ago";
  if (s < 172800) return std::to_string(s / 3600) + " h ago";
  return std::to_string(s / 86400) + " days ago";
}

}  // namespace

int RunIndex(const TCliOptions& O, TOutputBuffer& Out, TStatusLine& Err, bool OutIsTerminal) {
  std::unique_ptr<TQelIndexDb> db;
  try {
    std::string rebuilt;
    // The open succeeds with rebuilt non-empty when the database had to be started over, and that
    // reason is reported.
    db = TQelIndexDb::OpenForUpdate(TQelIndexDb::DefaultPath(), rebuilt);
    if (!rebuilt.empty()) Err.Message(rebuilt + "; building the index anew");
  } catch (const EQelIndexError& e) {
    // Busy, locked, read-only, unreadable: the index stays as it is.
    Err.Message(e.what());
    return 2;
  }
  TInterruptControl control;
  // A Ctrl-C that came before this call raises the flag at once, since SetAction runs the action
  // when an interrupt is already counted.
  TInterruptWatcher::SetAction([&control] { control.Stop(); });
  int status = 0;
  std::vector<std::string> indexed;
  for (const std::string& dir : O.Dirs) {
    const std::string root = RealPath(dir);
    struct stat st;
    // A name that cannot be resolved, or is not a directory, makes the status 2, but the other
    // directories are still indexed.
    if (root.empty() || ::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      Err.Message(dir + ": not a directory that can be indexed");
      status = 2;
      continue;
    }
    TQelIndexBuilder builder(*db);
    builder.SetControl(&control);
    const String shown = FileNameToString(root);
    // shown is captured by reference and outlives Update, which is the only time the callback
    // runs.
    builder.SetProgress([&](const TQelIndexProgress& P) { Err.Show(shown, P.FilesSeen); });
    bool finished;
    try {
      finished = builder.Update(root);
    } catch (const EQelIndexError& e) {
      Err.Wipe();
      Err.Message(e.what());
      status = 2;
      continue;
    }
    Err.Wipe();
    const TQelIndexProgress& p = builder.Progress();
    Out.Append(
        Shown(root, OutIsTerminal) + ": " + std::to_string(p.FilesSeen) + " files, " + std::to_string(p.FilesRead) +
        " read (" + Megabytes(p.BytesRead) + "), " + std::to_string(p.FilesRemoved) + " dropped" +
        (p.Racy ? ", " + std::to_string(p.Racy) + " changed too recently (read by the next run)" : std::string()) +
        (p.Errors ? ", " + std::to_string(p.Errors) + " not readable" : std::string()) + "\n");
    // An update that did not finish ends the loop: later directories are skipped and this root is
    // not handed to the service.
    if (!finished) break;
    indexed.push_back(root);
  }
  // Clearing waits for a running action, so the lambda never touches control after this function
  // returns.
  TInterruptWatcher::SetAction(nullptr);
  if (TInterruptWatcher::Interrupted()) return 130;
  // The service watches what was indexed, started when it does not run.
  const std::string socket = QelServiceSocketPath();
  if (!socket.empty() && !indexed.empty()) {
    std::string error;
    // The service is started from this same executable. A failure to start it or to add the roots
    // is only reported, and the status stays as it was.
    if (!QelStartService(RealPath("/proc/self/exe"), socket, error) || !QelServiceWatch(socket, indexed, error))
      Err.Message(error + "; searches of these directories walk them");
  }
  return status;
}

int RunIndexStatus(const TCliOptions&, TOutputBuffer& Out, TStatusLine& Err, bool OutIsTerminal) {
  const std::string path = TQelIndexDb::DefaultPath();
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    Err.Message("no index (" + path + "); qelgrep --index DIR builds one");
    return 2;
  }
  try {
    TQelIndexDb db(path, false);
    // An empty answer from Check means no damage was found. Otherwise the path goes to NoteDamage,
    // as in the catch below, and the message points to --index.
    const std::string damage = db.Check();
    if (!damage.empty()) {
      TQelIndexDb::NoteDamage(path);
      Err.Message("the index " + path + " is damaged (" + damage + "); qelgrep --index DIR builds it anew");
      return 2;
    }
    Out.Append(Shown(path, OutIsTerminal) + ": " + std::to_string(db.FileCount()) + " files, " +
               Megabytes(db.SizeBytes()) + "\n");
    // What the service says of each tree, when it runs.
    const std::string socket = QelServiceSocketPath();
    std::vector<TQelRootStatus> watched;
    std::string serviceError;
    const bool service = !socket.empty() && QelServiceStatus(socket, watched, serviceError);
    Out.Append(service ? "index service: running (" + Shown(socket, OutIsTerminal) + ")\n"
                       : "index service: not running" +
                             (socket.empty() ? std::string(" (no XDG_RUNTIME_DIR)") : std::string()) + "\n");
    // Updated 0 means no run over the tree has finished. Started later than Updated means a run
    // began after the last finished one and did not end.
    for (const TQelIndexRoot& r : db.Roots()) {
      const std::size_t files = db.Files(r.Path, false).size();
      std::string when = r.Updated > 0 ? "updated " + LocalTime(r.Updated) + " (" + Age(r.Updated) + ")"
                                       : "unfinished, started " + LocalTime(r.Started);
      if (r.Updated > 0 && r.Started > r.Updated) when += ", a later run unfinished";
      std::string live;
      if (service) {
        const TQelRootStatus* w = nullptr;
        for (const TQelRootStatus& s : watched)
          if (CoveringRoot({{s.Path, 0, 0}}, r.Path) == s.Path) w = &s;
        if (!w) {
          live = "; not watched";
        } else if (!w->Watched) {
          live = "; not watched: " + w->Why;
        } else {
          live =
              "; watched: " + std::to_string(w->Files) + " files, " + std::to_string(w->Pending) +
              " waiting to be read, " + std::to_string(w->Queued) + " events pending, " + std::to_string(w->Events) +
              " applied" +
              (w->LastEvent ? ", the last " + LocalTime(w->LastEvent) + " (" + Age(w->LastEvent) + ")" : std::string());
        }
      }
      Out.Append(Shown(r.Path, OutIsTerminal) + ": " + std::to_string(files) + " files, " + when +
                 (OutIsTerminal ? Shown(live, true) : live) + "\n");
    }
  } catch (const EQelIndexError& e) {
    if (e.Damaged()) TQelIndexDb::NoteDamage(path);
    Err.Message(std::string(e.what()) + (e.Damaged() ? "; qelgrep --index DIR builds it anew" : ""));
    return 2;
  }
  return 0;
}

int RunServe(const TCliOptions&, TStatusLine& Err) {
  TQelServiceSettings settings;
  settings.SocketPath = QelServiceSocketPath();
  if (settings.SocketPath.empty()) {
    Err.Message("--serve needs XDG_RUNTIME_DIR (an absolute path) for its socket");
    return 2;
  }
  settings.DbPath = TQelIndexDb::DefaultPath();
  settings.Log = [&Err](const std::string& Text) { Err.Message(Text); };
  std::string error;
  const int status = RunIndexService(settings, error);
  // Status 3 means another service already runs. This is reported but counts as success.
  if (status == 3) {
    Err.Message("the index service runs already (" + settings.SocketPath + ")");
    return 0;
  }
  if (status != 0) {
    Err.Message(error);
    return 2;
  }
  return 0;
}

int RunServeStop(const TCliOptions&, TStatusLine& Err) {
  std::string error;
  if (!QelServiceStop(QelServiceSocketPath(), error)) {
    Err.Message(error);
    return 1;
  }
  return 0;
}

}  // namespace qel
