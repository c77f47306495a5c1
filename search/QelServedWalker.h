// A walk from a source that keeps a copy of the tree (QelWalkSource.h):
// the directories and entries come from the source, in walk order; each
// entry is examined here as a listing examines it (ExamineEntry, for what
// the filters and the sink need), then goes through the filter, the content
// test and the sink as in TQelWalker, with a content pool and its reorder
// window when given one. An entry the source rules out by its content is
// not tested. No directory is listed: one is opened only when an entry of
// it must be examined or tested, relative to the directory opened last when
// that is its parent, or else down from its start directory a few names at
// a time (paths of any length).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/QelFileFind.h"
#include "search/QelContentPool.h"
#include "search/QelContentTest.h"
#include "search/QelContentWindow.h"
#include "search/QelWalkControl.h"
#include "search/QelWalkFilter.h"
#include "search/QelWalkSink.h"
#include "search/QelWalkSource.h"

namespace qel {

class TQelServedWalker {
 public:
  // As TQelWalker's; every argument must outlive the walker.
  TQelServedWalker(const TQelWalkFilter& Filter, TQelWalkSink& Sink, TQelWalkControl& Control,
                   TQelContentTest* Content = nullptr);
  ~TQelServedWalker();
  TQelServedWalker(const TQelServedWalker&) = delete;
  TQelServedWalker& operator=(const TQelServedWalker&) = delete;

  void SetContentPool(TQelContentPool* Pool) { FPool = Pool; }
  // As TQelWalker's.
  void SetHitMode(TQelHitMode Mode) { FHitMode = Mode; }
  void SetEnterStartsWhenCancelled(bool Value) { FEnterStartsWhenCancelled = Value; }
  // Walks what Source gives (Start was answered true). False when the sink
  // stopped the walk.
  bool Run(const std::vector<String>& StartDirs, TQelWalkSource& Source);

 private:
  bool Reply(TQelWalkReply R) {
    if (R == TQelWalkReply::Stop) FStopped = true;
    return !FStopped;
  }
  bool Cancelled();
  // The descriptor of the directory being walked, opened on first use; -1
  // with errno in FDirError when it cannot be opened.
  int DirFd();
  void CloseFrom(std::size_t Depth);
  void Enter(const TQelServedItem& Item);
  void Entry(const TQelServedItem& Item);
  bool Accept(TQelWalkEntry& Entry, bool MayMatch);

  const TQelWalkFilter& FFilter;
  TQelWalkSink& FSink;
  TQelWalkControl& FControl;
  TQelContentTest* FContent;
  TQelContentPool* FPool = nullptr;
  std::optional<TQelContentWindow> FWindow;
  TQelWalkSink* FOut;
  TQelHitMode FHitMode = TQelHitMode::None;
  TQelFoundHits FHits;  // of the file tested on this thread
  bool FEnterStartsWhenCancelled = false;
  bool FStopped = false;

  const std::vector<String>* FStartDirs = nullptr;
  std::size_t FStart = 0;
  // The current directory: its path text, and per depth the length of that
  // text, the name (raw bytes; none at depth 0) and a descriptor (-1 until
  // opened; only the first levels, the parent and the current one are kept).
  String FDir;
  std::vector<std::size_t> FDirLengths;
  std::vector<std::string> FNames;
  std::vector<int> FFds;
  std::size_t FDepth = 0;
  bool FInDir = false;  // entered, and neither failed nor left
  int FOpenError = 0;   // why DirFd answered -1
  long FOffset = 0;
  unsigned FNeeds = 0;
  std::string FName;
};

}  // namespace qel
