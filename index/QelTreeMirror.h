// A copy of the indexed trees, kept up to date by inotify, from which the
// index service serves searches without listing a directory.
//
// Each directory is a node: its entries in the order its listing gives
// them ("." and ".." included), each examined as a listing examines it
// (type, link, status or its error), and for a regular file the id of its
// content in the index, if that content is known to be the file's. A node
// has a watch (IN_CREATE, IN_DELETE, IN_MOVED_*, IN_MODIFY, IN_CLOSE_WRITE,
// IN_ATTRIB, and the directory's own removal or move). An event marks its
// directory stale, and a write marks its file's content unknown at once;
// Settle lists every stale directory again (the new order is the listing's)
// and examines its entries, keeping what it knew of the entries that are
// the same file (name, device, inode, type), dropping the subtrees of the
// directories that went and scanning the ones that came.
//
// The mirror vouches for a tree only while it can: every directory watched,
// no event lost (IN_Q_OVERFLOW: the tree is scanned again), every file
// system one whose changes inotify reports (local ones), no directory
// twice, a depth the scan can hold. Otherwise the root is not vouched for,
// with the reason, and searches of it are walked. A link is examined anew
// by every search that meets it (its target sends no event here); one that
// leads to a directory (a walk would enter it) refuses that search.
//
// What a walk would report is decided here only as far as a listing
// decides it (Walk): which directories are entered, in which order, and
// which names each file mask takes. The searching side examines the entries
// itself (QelServedWalker.h). Content is vouched for by the index only for
// regular files with one link (a write through another name in another
// directory sends no event here), not racily clean, with no event since
// they were read.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "index/QelIndexDb.h"
#include "platform/QelFileFind.h"
#include "index/QelServiceProtocol.h"

namespace qel {

class TQelTreeMirror {
 public:
  struct TEntry {
    std::uint32_t NameOffset = 0, NameLength = 0;
    unsigned char DType = 0;
    bool Link = false;
    bool Dirty = true;    // content not (or no longer) the indexed one
    bool Queued = false;  // given to the indexer
    bool Failed = false;  // could not be indexed; not again until it changes
    int StatError = 0;
    std::uint32_t Attr = 0;  // of its examination: type bits and read-only
    std::uint32_t Links = 1;
    TQelFileStamp Stamp;
    TQelFileId Id = 0;  // its row in the index (the content's when not Dirty)
    std::uint32_t Flags = 0;
    std::uint32_t Gen = 0;       // moves with every change seen
    std::int64_t NotBefore = 0;  // not indexed before this (ms, monotonic)
    std::int32_t Child = -1;     // a subdirectory's node
  };
  struct TNode {
    std::int32_t Parent = -1;
    std::int32_t Root = -1;
    std::string Name;  // in its parent; a root's: its path
    int Wd = -1;
    int Error = 0;  // of opening or listing it
    dev_t Dev = 0;
    ino_t Ino = 0;
    std::vector<TEntry> Entries;
    std::string Names;
    std::int64_t LastEvent = 0;  // ms, monotonic
    bool Stale = false;
    bool Live = false;
    std::uint64_t Serial = 0;  // tells a reused node from the one it was
    std::string_view NameOf(const TEntry& E) const { return {Names.data() + E.NameOffset, E.NameLength}; }
  };
  struct TRoot {
    std::string Path;
    std::int32_t Node = -1;
    bool Vouched = false;
    bool Rescan = true;
    std::string Why;  // when not vouched
    std::int64_t Events = 0;
    std::int64_t LastEvent = 0;  // seconds since the epoch
    std::int64_t Scans = 0;
  };
  // The index's rows of a root by path, for a scan to know which files'
  // content it holds.
  using TKnown = std::unordered_map<std::string, TQelIndexedFile>;

  TQelTreeMirror();
  ~TQelTreeMirror();
  TQelTreeMirror(const TQelTreeMirror&) = delete;
  TQelTreeMirror& operator=(const TQelTreeMirror&) = delete;

  // The inotify descriptor, readable when events are queued.
  int Fd() const { return FFd; }
  // At most this many watches (0: as many as the system allows): a cap of
  // its own, below the system's (fs.inotify.max_user_watches).
  void SetMaxWatches(std::size_t Max) { FMaxWatches = Max; }
  // Adds a tree (a real path), to be scanned.
  std::int32_t AddRoot(const std::string& Path);
  // Trees not vouched for are scanned again (what stopped them may have
  // gone: a watch limit, an unreadable root).
  void Retry();
  // Forgets a tree (its watches go).
  void RemoveRoot(std::int32_t Root);
  const std::vector<TRoot>& Roots() const { return FRoots; }
  // Scans the tree anew; Known: its rows in the index (the ids of the rows
  // it did not meet are added to Removed()).
  void Scan(std::int32_t Root, const TKnown& Known);
  // Reads the events queued; how many.
  std::size_t ReadEvents();
  // Events read but whose directories are not settled yet.
  std::size_t Pending() const { return FPending; }
  // Lists every stale directory again.
  void Settle();

  // The walk of a search: its items (QelServiceProtocol.h) appended to
  // Items; Candidates: the ids the index lets through (null: every file).
  // False, with Why, when a start directory is not in a tree vouched for.
  bool Walk(const TQelServiceSearchRequest& Request, const std::vector<bool>* Candidates, std::string& Items,
            std::string& Why);

  // Files to index: the regular files whose content is not known, in
  // directories quiet for QuietMs, not queued already (they are marked
  // queued), up to about Max of them. Calls Take per directory with the
  // entries' indices. True when some wait for their time (racily clean
  // ones read again later, directories not quiet yet) or more are left.
  bool TakeDirty(std::int64_t QuietMs, std::size_t Max,
                 const std::function<void(std::int32_t, const std::vector<std::size_t>&)>& Take);
  // A file given to the indexer is done: Id 0 when it could not be read.
  // Taken when the node (Serial) and the entry (Gen) are still the ones
  // given, with the same status.
  void Indexed(std::int32_t Node, std::uint64_t Serial, std::string_view Name, std::uint32_t Gen, TQelFileId Id,
               const TQelFileStamp& Stamp, std::uint32_t Flags);
  // Ids of rows whose files went: for the writer to delete. Emptied.
  std::vector<TQelFileId> TakeRemoved();

  const TNode& Node(std::int32_t N) const { return *FNodes[std::size_t(N)]; }
  std::string PathOf(std::int32_t Node) const;
  // A descriptor of the node's directory (O_PATH), -1 with errno.
  int Open(std::int32_t Node) const;
  // Regular files of a root, and those whose content is not known.
  void Count(std::int32_t Root, std::int64_t& Files, std::int64_t& Unknown) const;

 private:
  std::int32_t NewNode(std::int32_t Parent, std::int32_t Root, std::string Name);
  void FreeNode(std::int32_t Node);
  // Lists the node's directory (opened as Name relative to AtFd), examines
  // its entries and scans its subdirectories. Known: the rows by path (may
  // be null), Path: the node's path.
  void ScanNode(std::int32_t Node, int AtFd, const std::string& Name, const std::string& Path, const TKnown* Known,
                std::size_t Depth);
  // Examines the listing into the node's entries; old: what it held.
  void List(std::int32_t Node, int Fd, const std::string& Path, std::vector<TEntry> Old, std::string OldNames,
            const TKnown* Known, std::size_t Depth);
  void Relist(std::int32_t Node);
  void Unvouch(std::int32_t Root, const std::string& Why);
  bool Watch(std::int32_t Node, int Fd);
  TEntry* Find(TNode& Node, std::string_view Name);
  void WalkNode(const TQelServiceSearchRequest& R, const std::vector<bool>* Candidates, std::int32_t Node,
                std::size_t Start, std::size_t Depth, std::string_view Name, std::string& Items);

  int FFd = -1;
  std::vector<std::unique_ptr<TNode>> FNodes;
  std::vector<std::int32_t> FFree;
  std::unordered_map<int, std::int32_t> FByWd;
  std::vector<TRoot> FRoots;
  std::vector<TQelFileId> FRemoved;
  std::uint64_t FSerial = 0;
  std::size_t FMaxWatches = 0;
  std::size_t FPending = 0;
  // During a scan of a whole tree: the directories met, by device and
  // inode (a directory mounted twice shows there; between scans a new
  // mount sends no event at all, see docs/index.md).
  std::set<std::pair<dev_t, ino_t>> FScanned;
  bool FScanning = false;
  // During a walk: the request's masks.
  std::vector<TNameMask> FMasks, FExclude;
};

}  // namespace qel
