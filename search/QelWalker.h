// The directory walk: each start directory, depth first, every directory's
// files (mask by mask) before its first subdirectory. The walker only
// walks; what passes is decided by a filter (TQelWalkFilter) and an optional
// content test (TQelContentTest), what is reported goes to a sink
// (TQelWalkSink), and pause and cancel come from a control
// (TQelWalkControl). Start directories and masks come as lists, already
// split: a name is taken as it stands, whatever characters it holds.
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
// directory reached through a link when this walk has walked it already:
// links such as /proc/*/cwd would otherwise make the walk go through the
// same trees again and again.
//
// The hot path costs per entry one mask test, the filter's comparisons, and
// a virtual call to the sink; the content test runs only for files that
// passed everything else. This is the walk on one thread; the walk on every
// core (TQelParallelWalker) reports exactly what this one does.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/QelFileFind.h"
#include "platform/QelTypes.h"
#include "search/QelContentTest.h"
#include "search/QelWalkControl.h"
#include "search/QelWalkFilter.h"
#include "search/QelWalkSink.h"

namespace qel {

class TQelWalker {
 public:
  // Content: nullptr when there is no content test (directories then pass
  // like files). Every argument must outlive the walker.
  TQelWalker(const TQelWalkFilter& Filter, TQelWalkSink& Sink, TQelWalkControl& Control,
             TQelContentTest* Content = nullptr);
  ~TQelWalker();
  TQelWalker(const TQelWalker&) = delete;
  TQelWalker& operator=(const TQelWalker&) = delete;

  void SetRecurse(bool Value) { FRecurse = Value; }
  // What the content test reports of a found file's hits, handed to the
  // sink with Found (TQelWalkEntry::Hits); None, the default: nothing.
  void SetHitMode(TQelHitMode Mode) { FHitMode = Mode; }
  // Once cancelled, a walk skips its remaining start directories; with this
  // set it still enters each of them (DirectoryEntered) and stops at its
  // first entry, as a search on the caller's thread does.
  void SetEnterStartsWhenCancelled(bool Value) { FEnterStartsWhenCancelled = Value; }

  // Walks the start directories in order; an empty name is skipped. False
  // when the sink stopped the walk.
  bool Run(const std::vector<String>& StartDirs);

 private:
  using Id = std::pair<dev_t, ino_t>;
  struct IdHash {
    std::size_t operator()(const Id& id) const {
      return std::hash<std::uint64_t>()(std::uint64_t(id.second) * 31 + std::uint64_t(id.first));
    }
  };
  struct TLevel;

  bool Cancelled() { return FStopped || FControl.Cancelled(); }
  bool Reply(TQelWalkReply R) {
    if (R == TQelWalkReply::Stop) FStopped = true;
    return !FStopped;
  }
  void WalkTree(const String& Part);
  bool Enter(std::size_t Depth, int AtFd, const std::string& Name, bool ViaLink);
  bool NextSubdirectory(std::size_t Depth, TSearchRec& Rec);
  void Leave(std::size_t Depth);
  bool Held(std::size_t Depth) const;
  void AddCheckpoint(std::size_t Depth);
  bool Restore(std::size_t Depth);
  std::string_view NameOf(std::size_t Depth) const;
  void FilePass(TDirListing& Listing, long Offset);
  bool Accept(TDirListing& Listing, TQelWalkEntry& Entry);
  TQelWalkDir DirAt(std::size_t Depth, const String& Path) const { return {Path, Depth, FStart}; }

  const TQelWalkFilter& FFilter;
  TQelWalkSink& FSink;
  TQelWalkControl& FControl;
  TQelContentTest* FContent;
  TQelHitMode FHitMode = TQelHitMode::None;
  TQelFoundHits FHits;  // of the file tested on this thread
  const std::atomic<unsigned>* FLiveNeeds = nullptr;  // the sink's, during Run
  bool FRecurse = true;
  bool FEnterStartsWhenCancelled = false;
  bool FStopped = false;
  std::size_t FStart = 0;  // index of the start directory being walked

  std::vector<std::unique_ptr<TLevel>> FLevels;  // by depth, reused
  std::deque<std::size_t> FCheckpoints;          // depths of the held checkpoints, shallowest first
  String FDir;                                   // the directory being walked, with its separator
  // Every directory walked, and whether it is on the current path now.
  std::unordered_map<Id, bool, IdHash> FEntered;
};

}  // namespace qel
