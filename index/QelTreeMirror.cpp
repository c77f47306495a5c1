/*
 * Keeps an in-memory copy of watched directory trees, kept current by inotify, so that searches
 * can be walked and files queued for indexing without listing the disk. Each directory is a TNode
 * in FNodes, reused through a free list and found by watch descriptor in FByWd. Its entries pack
 * their names into one string and carry a stamp, an index id and dirty/queued state. Scan fills a
 * root and matches files against the database's Known rows. ReadEvents then marks nodes stale and
 * entries dirty, Settle relists stale nodes, TakeDirty hands quiet dirty files out, and Indexed
 * records each result. Ids of files that left collect for TakeRemoved, and Walk encodes the mirror
 * as protocol items.
 */
#include "index/QelTreeMirror.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>
#include <unordered_set>

#include "platform/QelFileFind.h"

namespace qel {

namespace {

// IN_ONLYDIR makes adding a watch fail on anything but a directory, and IN_EXCL_UNLINK stops
// events from children already unlinked.
constexpr std::uint32_t kWatchMask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE |
                                     IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
// Deeper trees are walked: the scan holds a descriptor per level.
constexpr std::size_t kMaxDepth = 256;
// How many names Open joins into one relative path for each openat.
constexpr std::size_t kNamesPerStep = 8;
// List asks for every attribute, so each entry's stamp is complete whatever a later walk needs.
constexpr unsigned kAllNeeds = fnSize | fnTimes | fnReadOnly;

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool IsDotName(std::string_view Name) { return Name == "." || Name == ".."; }

// Nanoseconds as one number, so two stamps compare exactly.
std::int64_t Ns(const TFileTime& T) { return T.Seconds * 1000000000 + T.Nanoseconds; }

// File systems whose every change goes through this kernel's inotify: not
// network ones (another client's writes send nothing), not overlays (a
// change to a lower layer sends nothing), not the kernel's own.
bool Notifies(long Type) {
  switch (static_cast<unsigned long>(Type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0x858458F6:  // ramfs
    case 0xF2F52010:  // f2fs
    case 0x3153464A:  // jfs
    case 0x52654973:  // reiserfs
    case 0x4D44:      // vfat
    case 0x2011BAB0:  // exfat
    case 0x7366746E:  // ntfs3
    case 0x2FC12FC1:  // zfs
    case 0xCA451A4E:  // bcachefs
    case 0x3434:      // nilfs
      return true;
    default: return false;
  }
}

}  // namespace

TQelTreeMirror::TQelTreeMirror() { FFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC); }

TQelTreeMirror::~TQelTreeMirror() {
  if (FFd >= 0) ::close(FFd);
}

// Takes a freed slot if there is one, otherwise appends. The new serial lets Indexed tell this
// node from an earlier one that used the same slot.
std::int32_t TQelTreeMirror::NewNode(std::int32_t Parent, std::int32_t Root, std::string Name) {
  std::int32_t n;
  if (!FFree.empty()) {
    n = FFree.back();
    FFree.pop_back();
    *FNodes[std::size_t(n)] = TNode{};
  } else {
    n = std::int32_t(FNodes.size());
    FNodes.push_back(std::make_unique<TNode>());
  }
  TNode& node = *FNodes[std::size_t(n)];
  node.Parent = Parent;
  node.Root = Root;
  node.Name = std::move(Name);
  node.Live = true;
  node.Serial = ++FSerial;
  return n;
}

// Frees the subtree depth first and queues every entry's id as removed. The watch is removed only
// while FByWd still maps its descriptor to this node, because Watch may have handed that
// descriptor to another node after a move. Freeing a node twice does nothing, since a freed node
// is not Live.
void TQelTreeMirror::FreeNode(std::int32_t N) {
  TNode& node = *FNodes[std::size_t(N)];
  if (!node.Live) return;
  for (const TEntry& e : node.Entries) {
    if (e.Child >= 0) FreeNode(e.Child);
    if (e.Id) FRemoved.push_back(e.Id);
  }
  if (node.Wd >= 0) {
    const auto it = FByWd.find(node.Wd);
    if (it != FByWd.end() && it->second == N) {
      FByWd.erase(it);
      ::inotify_rm_watch(FFd, node.Wd);
    }
  }
  node = TNode{};
  FFree.push_back(N);
}

std::int32_t TQelTreeMirror::AddRoot(const std::string& Path) {
  // A path that is already a root returns its index. Roots are never erased, so indexes stay
  // valid.
  for (std::size_t r = 0; r < FRoots.size(); ++r)
    if (FRoots[r].Path == Path) return std::int32_t(r);
  FRoots.push_back({Path, -1, false, true, "not scanned yet", 0, 0, 0});
  return std::int32_t(FRoots.size() - 1);
}

void TQelTreeMirror::Retry() {
  // Only roots that have a tree but lost their vouch are marked for a rescan.
  for (TRoot& r : FRoots)
    if (r.Node >= 0 && !r.Vouched) r.Rescan = true;
}

void TQelTreeMirror::RemoveRoot(std::int32_t Root) {
  TRoot& r = FRoots[std::size_t(Root)];
  // The root keeps its slot; only its tree goes, and its ids go to FRemoved.
  if (r.Node >= 0) FreeNode(r.Node);
  r.Node = -1;
  r.Vouched = false;
  r.Rescan = false;
  r.Why = "not indexed";
}

void TQelTreeMirror::Unvouch(std::int32_t Root, const std::string& Why) {
  TRoot& r = FRoots[std::size_t(Root)];
  // Scan clears Why and sets Vouched, so the first failure during a scan is recorded and later
  // ones keep it.
  if (!r.Vouched && !r.Why.empty() && r.Why != "scanning") return;  // the first reason stays
  r.Vouched = false;
  r.Why = Why;
}

// Walks up to the root, whose name is its full path, then joins the names. A root "/" with "home"
// and "u" below gives "/home/u"; the check avoids a second slash.
std::string TQelTreeMirror::PathOf(std::int32_t N) const {
  std::vector<const std::string*> names;
  for (std::int32_t n = N; n >= 0; n = FNodes[std::size_t(n)]->Parent) names.push_back(&FNodes[std::size_t(n)]->Name);
  std::string path = *names.back();
  for (auto it = names.rbegin() + 1; it != names.rend(); ++it) {
    if (path.empty() || path.back() != '/') path += '/';
    path += **it;
  }
  return path;
}

// Opens the directory from its root's absolute path downward, with one openat for each group of up
// to eight names, and never builds a relative path of PATH_MAX or more. The result is an O_PATH
// descriptor.
int TQelTreeMirror::Open(std::int32_t N) const {
  std::vector<const std::string*> names;
  std::int32_t top = N;
  for (; FNodes[std::size_t(top)]->Parent >= 0; top = FNodes[std::size_t(top)]->Parent)
    names.push_back(&FNodes[std::size_t(top)]->Name);
  int fd = ::open(FNodes[std::size_t(top)]->Name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  // Down a few names at a time: paths of any length.
  for (std::size_t i = names.size(); fd >= 0 && i > 0;) {
    std::string rel;
    for (std::size_t k = 0; i > 0 && k < kNamesPerStep; ++k) {
      const std::string& name = *names[i - 1];
      if (!rel.empty() && rel.size() + 1 + name.size() >= PATH_MAX) break;
      if (!rel.empty()) rel += '/';
      rel += name;
      --i;
    }
    const int next = ::openat(fd, rel.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // errno is saved across close, so a caller that sees -1 reads the error of the failed openat.
    const int error = errno;
    ::close(fd);
    fd = next;
    errno = error;
  }
  return fd;
}

bool TQelTreeMirror::Watch(std::int32_t N, int Fd) {
  TNode& node = *FNodes[std::size_t(N)];
  char proc[48];
  // Watching through /proc/self/fd watches the directory already open, not whatever the path names
  // by now.
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", Fd);
  const int wd =
      FMaxWatches && FByWd.size() >= FMaxWatches ? (errno = ENOSPC, -1) : ::inotify_add_watch(FFd, proc, kWatchMask);
  if (wd < 0) {
    Unvouch(node.Root, errno == ENOSPC
                           ? std::string("the limit of inotify watches is reached (fs.inotify.max_user_watches)")
                           : "cannot watch " + PathOf(N) + ": " + std::strerror(errno));
    return false;
  }
  // The same directory under another node: that one has gone (a move), and
  // must not take the watch with it.
  const auto it = FByWd.find(wd);
  if (it != FByWd.end() && it->second != N) FNodes[std::size_t(it->second)]->Wd = -1;
  FByWd[wd] = N;
  node.Wd = wd;
  return true;
}

// A linear search of the entries by name.
TQelTreeMirror::TEntry* TQelTreeMirror::Find(TNode& Node, std::string_view Name) {
  for (TEntry& e : Node.Entries)
    if (Node.NameOf(e) == Name) return &e;
  return nullptr;
}

void TQelTreeMirror::Scan(std::int32_t Root, const TKnown& Known) {
  TRoot& r = FRoots[std::size_t(Root)];
  if (r.Node >= 0) FreeNode(r.Node);
  // The root is vouched before the walk, so any failure during it unvouches the root and records
  // the first reason.
  r.Vouched = true;
  r.Why.clear();
  r.Rescan = false;
  ++r.Scans;
  r.Node = NewNode(-1, Root, r.Path);
  FScanned.clear();
  FScanning = true;
  std::unordered_set<TQelFileId> seen;
  // The root opens by its absolute path, relative to AT_FDCWD, at depth 0.
  ScanNode(r.Node, AT_FDCWD, r.Path, r.Path, &Known, 0);
  FScanning = false;
  FScanned.clear();
  // The rows whose files the scan did not meet, or met changed.
  for (const std::unique_ptr<TNode>& node : FNodes)
    if (node->Live && node->Root == Root)
      for (const TEntry& e : node->Entries)
        if (e.Id) seen.insert(e.Id);
  // Every Known row whose id no entry of this root now holds is reported as removed.
  for (const auto& [path, row] : Known)
    if (!seen.count(row.Id)) FRemoved.push_back(row.Id);
}

void TQelTreeMirror::ScanNode(std::int32_t N, int AtFd, const std::string& Name, const std::string& Path,
                              const TKnown* Known, std::size_t Depth) {
  const std::int32_t root = FNodes[std::size_t(N)]->Root;
  // Beyond the limit the tree is left partial and the root unvouched. Relist counts depth from the
  // parents, so the limit also holds there.
  if (Depth > kMaxDepth) {
    Unvouch(root, Path + ": deeper than " + std::to_string(kMaxDepth) + " levels");
    return;
  }
  const int fd = ::openat(AtFd, Name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    FNodes[std::size_t(N)]->Error = errno;
    // Only a root that cannot be opened unvouches. A subdirectory keeps its error, which a walk
    // sends as a DirError item.
    if (Depth == 0) Unvouch(root, Path + ": " + std::strerror(errno));
    return;
  }
  struct stat st;
  struct statfs fs;
  const std::int32_t parent = FNodes[std::size_t(N)]->Parent;
  if (::fstat(fd, &st) != 0) {
    FNodes[std::size_t(N)]->Error = errno;
  } else if (FScanning && !FScanned.emplace(st.st_dev, st.st_ino).second) {
    Unvouch(root, Path + ": a directory met twice (mounted twice)");
  } else if ((parent < 0 || FNodes[std::size_t(parent)]->Dev != st.st_dev) &&
             (::fstatfs(fd, &fs) != 0 || !Notifies(long(fs.f_type)))) {
    Unvouch(root, Path + ": a file system whose changes are not all notified");
  } else {
    TNode& node = *FNodes[std::size_t(N)];
    node.Dev = st.st_dev;
    node.Ino = st.st_ino;
    // Watched before it is listed: a change after the listing is an event.
    if (Watch(N, fd)) List(N, fd, Path, {}, {}, Known, Depth);
  }
  ::close(fd);
}

// Rebuilds node N's entries from a listing of Fd and merges the old ones by name. An old entry
// passes its child, id and indexing state on only when its type, link flag, device and inode all
// match; otherwise the entry counts as a new file.
void TQelTreeMirror::List(std::int32_t N, int Fd, const std::string& Path, std::vector<TEntry> Old,
                          std::string OldNames, const TKnown* Known, std::size_t Depth) {
  const std::int32_t root = FNodes[std::size_t(N)]->Root;
  TDirListing listing;
  const int error = listing.Open(Fd, ".");
  std::vector<char> used(Old.size());
  std::unordered_map<std::string_view, std::size_t> before;
  for (std::size_t i = 0; i < Old.size(); ++i)
    before.emplace(std::string_view(OldNames.data() + Old[i].NameOffset, Old[i].NameLength), i);
  std::vector<TEntry> entries;
  std::string names;
  if (!error) {
    entries.reserve(listing.Count());
    for (std::size_t i = 0; i < listing.Count(); ++i) {
      listing.Attributes(i, kAllNeeds);
      const TDirListing::Entry& le = listing.At(i);
      if (le.Stat == 2 && le.Error == ENOENT) continue;  // gone since: its event is queued
      const std::string_view name = listing.Name(i);
      TEntry e;
      e.NameOffset = std::uint32_t(names.size());
      e.NameLength = std::uint32_t(name.size());
      names.append(name);
      e.DType = le.DType;
      e.Link = le.Link;
      e.StatError = le.Stat == 2 ? le.Error : 0;
      e.Attr = le.Attr;
      // Without a stat, the link count is taken as 1.
      e.Links = le.Stat == 1 ? le.Links : 1;
      if (le.Stat == 1)
        e.Stamp = {le.Size, Ns(le.LastWrite), Ns(le.Change), std::uint64_t(le.Dev), std::uint64_t(le.Ino)};
      if (le.DType == DT_UNKNOWN) Unvouch(root, Path + ": a file system that does not give the types of entries");
      const auto was = before.find(name);
      // used lets each old entry match at most one new entry.
      if (was != before.end() && !used[was->second]) {
        const TEntry& o = Old[was->second];
        if (o.DType == e.DType && o.Link == e.Link && o.Stamp.Dev == e.Stamp.Dev && o.Stamp.Ino == e.Stamp.Ino) {
          used[was->second] = 1;
          e.Child = o.Child;
          e.Id = o.Id;
          e.Flags = o.Flags;
          e.Gen = o.Gen;
          e.Dirty = o.Dirty;
          e.Queued = o.Queued;
          e.Failed = o.Failed;
          e.NotBefore = o.NotBefore;
          // The same file with a changed stamp or stat result becomes dirty again and forgets any
          // earlier failure. The Gen bump makes a read already queued report a stale result to
          // Indexed.
          if (!(o.Stamp == e.Stamp) || o.StatError != e.StatError) {
            e.Dirty = true;
            e.Failed = false;
            ++e.Gen;
          }
        }
      } else if (Known && le.DType == DT_REG && !e.Link && !e.StatError) {
        const auto row = Known->find(Path + "/" + std::string(name));
        if (row != Known->end()) {
          e.Id = row->second.Id;  // replaced when read again
          if (row->second.Stamp == e.Stamp && !(row->second.Flags & TQelIndexedFile::Racy)) {
            e.Flags = row->second.Flags;
            e.Dirty = false;
          }
        }
      }
      entries.push_back(e);
    }
  }
  // Old entries that matched nothing have their subtree freed and their id reported removed.
  for (std::size_t i = 0; i < Old.size(); ++i)
    if (!used[i]) {
      if (Old[i].Child >= 0) FreeNode(Old[i].Child);
      if (Old[i].Id) FRemoved.push_back(Old[i].Id);
    }
  {
    TNode& node = *FNodes[std::size_t(N)];
    node.Error = error;
    node.Entries = std::move(entries);
    node.Names = std::move(names);
  }
  // The new subdirectories.
  for (std::size_t j = 0; j < FNodes[std::size_t(N)]->Entries.size(); ++j) {
    TNode& node = *FNodes[std::size_t(N)];
    const TEntry& e = node.Entries[j];
    const std::string name(node.NameOf(e));
    // Only directories without a node get one and are scanned; matched ones keep their subtree.
    if (e.DType != DT_DIR || e.Child >= 0 || IsDotName(name)) continue;
    const std::int32_t child = NewNode(N, root, name);
    FNodes[std::size_t(N)]->Entries[j].Child = child;
    ScanNode(child, Fd, name, Path + "/" + name, Known, Depth + 1);
  }
}

// Relists a stale directory in place. Its depth is counted from the parents so that ScanNode's
// limit holds for new subdirectories.
void TQelTreeMirror::Relist(std::int32_t N) {
  TNode& node = *FNodes[std::size_t(N)];
  node.Stale = false;
  std::size_t depth = 0;
  for (std::int32_t p = node.Parent; p >= 0; p = FNodes[std::size_t(p)]->Parent) ++depth;
  const int fd = Open(N);
  if (fd < 0) {
    const int error = errno;
    // A root that cannot be opened only unvouches, and its entries stay.
    if (node.Parent < 0) {
      Unvouch(node.Root, node.Name + ": " + std::strerror(error));
      return;
    }
    // Gone or closed to us: as a walk, which cannot open it.
    List(N, -1, PathOf(N), std::move(node.Entries), std::move(node.Names), nullptr, depth);
    // Set after List, which stores the listing's own error, so a walk reports the opening error.
    FNodes[std::size_t(N)]->Error = error;
    return;
  }
  // A node whose watch was dropped (IN_IGNORED) is watched again before it is listed. If that
  // fails, Watch has already unvouched the root, and the old entries stay.
  if (node.Wd < 0 && !Watch(N, fd)) {
    ::close(fd);
    return;
  }
  std::vector<TEntry> old = std::move(node.Entries);
  std::string oldNames = std::move(node.Names);
  List(N, fd, PathOf(N), std::move(old), std::move(oldNames), nullptr, depth);
  ::close(fd);
}

std::size_t TQelTreeMirror::ReadEvents() {
  // Each event is its header plus len name bytes, so the loop steps over both.
  alignas(inotify_event) char buffer[65536];
  std::size_t count = 0;
  const std::int64_t now = NowMs();
  const std::int64_t wall = std::int64_t(std::time(nullptr));
  for (;;) {
    // The descriptor is non-blocking, so reading stops once the queue is empty.
    const ssize_t n = ::read(FFd, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buffer + at);
      at += ssize_t(sizeof(inotify_event) + ev->len);
      ++count;
      // Events were lost, so every root with a tree is unvouched and marked for a full rescan.
      if (ev->mask & IN_Q_OVERFLOW) {
        for (std::size_t r = 0; r < FRoots.size(); ++r)
          if (FRoots[r].Node >= 0) {
            FRoots[r].Vouched = false;
            FRoots[r].Why = "events were lost (the queue overflowed); scanning again";
            FRoots[r].Rescan = true;
          }
        continue;
      }
      const auto it = FByWd.find(ev->wd);
      // Events for a descriptor already dropped from FByWd are skipped.
      if (it == FByWd.end()) continue;
      const std::int32_t n32 = it->second;
      TNode& node = *FNodes[std::size_t(n32)];
      TRoot& root = FRoots[std::size_t(node.Root)];
      ++root.Events;
      root.LastEvent = wall;
      node.LastEvent = now;
      ++FPending;
      // The kernel dropped the watch, for example because the directory was deleted. Its parent is
      // relisted, which frees or rescans this node. A root has no parent, so it is unvouched
      // instead.
      if (ev->mask & IN_IGNORED) {
        FByWd.erase(it);
        node.Wd = -1;
        if (node.Parent >= 0)
          FNodes[std::size_t(node.Parent)]->Stale = true;
        else
          Unvouch(node.Root, node.Name + ": no longer watched");
        continue;
      }
      // An event that names a child makes Settle relist this directory.
      if (ev->len > 0 && ev->name[0]) {
        node.Stale = true;
        if (ev->mask & (IN_MODIFY | IN_CLOSE_WRITE))
          if (TEntry* e = Find(node, ev->name)) {
            // Known changed at once, whatever its status shows.
            e->Dirty = true;
            e->Failed = false;
            ++e->Gen;
          }
        continue;
      }
      // The directory itself.
      if ((ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) && node.Parent < 0)
        Unvouch(node.Root, node.Name + ": removed, moved or unmounted");
      // The directory itself changed, so it and its parent, which holds its entry, are both
      // relisted.
      node.Stale = true;
      if (node.Parent >= 0) FNodes[std::size_t(node.Parent)]->Stale = true;
    }
  }
  return count;
}

// Relists the stale nodes found in one pass over the slots. The second check skips a node that an
// earlier Relist in the same pass freed or already relisted.
void TQelTreeMirror::Settle() {
  std::vector<std::int32_t> stale;
  for (std::size_t n = 0; n < FNodes.size(); ++n)
    if (FNodes[n]->Live && FNodes[n]->Stale) stale.push_back(std::int32_t(n));
  // Parents first: a directory that went takes its stale children with it.
  for (const std::int32_t n : stale)
    if (FNodes[std::size_t(n)]->Live && FNodes[std::size_t(n)]->Stale) Relist(n);
  FPending = 0;
}

// Emits one directory as walk items: Enter, then DirError or its entries grouped by the first mask
// each one matches, then its subdirectories, recursively. Depth 0 is a start directory with an
// empty name, as DecodeItem requires.
void TQelTreeMirror::WalkNode(const TQelServiceSearchRequest& R, const std::vector<bool>* Candidates, std::int32_t N,
                              std::size_t Start, std::size_t Depth, std::string_view Name, std::string& Items) {
  AppendEnter(Items, Start, Depth, Name);
  const TNode& node = *FNodes[std::size_t(N)];
  if (node.Error) {
    AppendDirError(Items, node.Error);
    return;
  }
  const std::size_t count = node.Entries.size();
  std::vector<char> taken(count), examined(count);
  for (const TNameMask& mask : FMasks)
    for (std::size_t j = 0; j < count; ++j) {
      if (taken[j]) continue;
      const TEntry& e = node.Entries[j];
      const std::string_view name = node.NameOf(e);
      if (!mask.Matches(name)) continue;
      taken[j] = 1;
      examined[j] = EntryNeedsStat(e.DType, R.Walk.Needs);
      bool may = true;
      // Only a clean, indexed, single-link plain file can be ruled out, by the bit at its id in
      // Candidates. An id beyond the vector counts as ruled out.
      if (Candidates && e.DType == DT_REG && !e.Link && !e.Dirty && e.Flags == 0 && e.Links <= 1 && !e.StatError &&
          e.Id)
        may = e.Id < Candidates->size() && (*Candidates)[e.Id];
      // With EveryEntry false, ruled-out entries are not sent at all.
      if (!may && !R.EveryEntry) continue;
      AppendEntry(Items, name, e.DType, may);
    }
  if (!R.Walk.Recurse) return;
  for (std::size_t j = 0; j < count; ++j) {
    const TEntry& e = node.Entries[j];
    const std::string_view name = node.NameOf(e);
    if (IsDotName(name)) continue;
    // As the subdirectory pass sees it: what the file pass examined, or
    // what examining for nothing gives.
    const bool seen = examined[j] || EntryNeedsStat(e.DType, 0);
    // An entry counts as a directory by its attributes when it was stat'ed, otherwise by its
    // listed type. It must also have a node.
    const bool dir = seen ? (e.Attr & faDirectory) && !e.StatError : e.DType == DT_DIR;
    if (!dir || e.Child < 0) continue;
    bool excluded = false;
    // A matching exclude mask prunes the whole subtree.
    for (const TNameMask& m : FExclude) excluded = excluded || m.Matches(name);
    if (!excluded) WalkNode(R, Candidates, e.Child, Start, Depth + 1, name, Items);
  }
}

// Resolves each requested path to a node. It refuses when a path lies in no tree, the tree is not
// vouched, a component is unknown, or a link below points to a directory. Otherwise it writes
// every start's items, with Start as its index, and ends with End. On refusal Why says why and
// Items is unchanged.
bool TQelTreeMirror::Walk(const TQelServiceSearchRequest& R, const std::vector<bool>* Candidates, std::string& Items,
                          std::string& Why) {
  std::vector<std::int32_t> starts;
  for (const std::string& path : R.Roots) {
    std::int32_t root = -1;
    for (std::size_t r = 0; r < FRoots.size(); ++r) {
      const std::string& top = FRoots[r].Path;
      // The last root in FRoots that equals or contains the path is chosen; "/" contains every
      // path.
      if (FRoots[r].Node >= 0 &&
          (path == top || top == "/" ||
           (path.size() > top.size() && path.compare(0, top.size(), top) == 0 && path[top.size()] == '/')))
        root = std::int32_t(r);
    }
    if (root < 0) {
      Why = path + ": not in a tree the index service watches";
      return false;
    }
    const TRoot& r = FRoots[std::size_t(root)];
    if (!r.Vouched) {
      Why = r.Path + ": " + r.Why;
      return false;
    }
    std::int32_t node = r.Node;
    // Components begin after the root's path and its slash: for root "/home/u" and
    // "/home/u/src/a", at is 8, which gives "src" and then "a".
    std::size_t at = r.Path == "/" ? 1 : r.Path.size() + 1;
    while (at < path.size()) {
      std::size_t end = path.find('/', at);
      if (end == std::string::npos) end = path.size();
      const TEntry* e = Find(*FNodes[std::size_t(node)], std::string_view(path).substr(at, end - at));
      // Each component must be a mirrored subdirectory reached without a symlink.
      if (!e || e->Child < 0 || e->Link) {
        Why = path + ": not a directory the index service knows";
        return false;
      }
      node = e->Child;
      at = end + 1;
    }
    starts.push_back(node);
  }
  // A link that pointed to a file may point to a directory now (its target
  // sends no event here): the walk would enter it.
  for (const std::int32_t start : starts) {
    // Depth-first over each start's subtree; a node's directory is opened only when one of its
    // entries is a link to check.
    std::vector<std::int32_t> todo{start};
    while (!todo.empty()) {
      const std::int32_t n = todo.back();
      todo.pop_back();
      const TNode& node = *FNodes[std::size_t(n)];
      int fd = -1;
      for (const TEntry& e : node.Entries) {
        if (e.Child >= 0) todo.push_back(e.Child);
        if (!e.Link) continue;
        if (fd < 0) fd = Open(n);
        struct stat st;
        if (fd >= 0 && ::fstatat(fd, std::string(node.NameOf(e)).c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode)) {
          ::close(fd);
          Why = PathOf(n) + "/" + std::string(node.NameOf(e)) + ": a link to a directory (walked, not watched)";
          return false;
        }
      }
      if (fd >= 0) ::close(fd);
    }
  }
  // Masks are compiled once per walk into members that WalkNode reads.
  FMasks.clear();
  for (const String& m : R.Walk.Masks) FMasks.emplace_back(m);
  FExclude.clear();
  for (const String& m : R.Walk.ExcludeDirMasks) FExclude.emplace_back(m);
  for (std::size_t i = 0; i < starts.size(); ++i) WalkNode(R, Candidates, starts[i], i, 0, {}, Items);
  AppendEnd(Items);
  return true;
}

// Marks dirty files Queued and hands them to Take node by node, as a slot and entry indexes. It
// starts no new node once Max is reached, so one node may go past Max. A file is taken only when
// its directory is not stale, has had no event for QuietMs, and the file's NotBefore has passed.
// Returns true when files were held back or Max was reached.
bool TQelTreeMirror::TakeDirty(std::int64_t QuietMs, std::size_t Max,
                               const std::function<void(std::int32_t, const std::vector<std::size_t>&)>& Take) {
  const std::int64_t now = NowMs();
  std::vector<std::size_t> picked;
  std::size_t taken = 0;
  bool waiting = false;
  for (std::size_t n = 0; n < FNodes.size() && taken < Max; ++n) {
    TNode& node = *FNodes[n];
    if (!node.Live || !FRoots[std::size_t(node.Root)].Vouched) continue;
    const bool quiet = !node.Stale && now - node.LastEvent >= QuietMs;
    picked.clear();
    for (std::size_t j = 0; j < node.Entries.size(); ++j) {
      TEntry& e = node.Entries[j];
      // Links, hard-linked files, stat failures, failed reads and entries already queued are never
      // taken.
      if (!e.Dirty || e.Queued || e.Failed || e.DType != DT_REG || e.Link || e.StatError || e.Links > 1) continue;
      if (!quiet || e.NotBefore > now) {
        waiting = true;
        continue;
      }
      e.Queued = true;
      picked.push_back(j);
    }
    if (!picked.empty()) Take(std::int32_t(n), picked);
    taken += picked.size();
  }
  return waiting || taken >= Max;
}

// Records the read of entry Name of node N, taken under Serial and Gen. A freed or reused slot, a
// missing entry or a newer Gen drops the result; the last case leaves the entry dirty. Id 0 marks
// the read failed until a change clears Failed. A different stamp keeps the new id but leaves the
// entry dirty.
void TQelTreeMirror::Indexed(std::int32_t N, std::uint64_t Serial, std::string_view Name, std::uint32_t Gen,
                             TQelFileId Id, const TQelFileStamp& Stamp, std::uint32_t Flags) {
  TNode& node = *FNodes[std::size_t(N)];
  if (!node.Live || node.Serial != Serial) return;
  TEntry* e = Find(node, Name);
  if (!e) return;
  e->Queued = false;
  if (e->Gen != Gen) return;  // changed since: queued again later
  if (!Id) {
    e->Failed = true;
    return;
  }
  e->Id = Id;
  if (!(Stamp == e->Stamp)) return;
  e->Flags = Flags;
  // Read too soon after a change: read again once its time is safely past.
  e->Dirty = (Flags & TQelIndexedFile::Racy) != 0;
  // TakeDirty skips the entry until now plus 2100 ms.
  if (e->Dirty) e->NotBefore = NowMs() + 2100;
}

// Hands over the ids collected since the last call and leaves the list empty.
std::vector<TQelFileId> TQelTreeMirror::TakeRemoved() {
  std::vector<TQelFileId> out;
  out.swap(FRemoved);
  return out;
}

// Files counts the root's plain regular files; Unknown counts the dirty ones among them.
void TQelTreeMirror::Count(std::int32_t Root, std::int64_t& Files, std::int64_t& Unknown) const {
  Files = Unknown = 0;
  for (const std::unique_ptr<TNode>& node : FNodes) {
    if (!node->Live || node->Root != Root) continue;
    for (const TEntry& e : node->Entries)
      if (e.DType == DT_REG && !e.Link) {
        ++Files;
        Unknown += e.Dirty;
      }
  }
}

}  // namespace qel
