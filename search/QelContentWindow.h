// The reorder window between a walk and its sink when content tests run on
// a pool (TQelContentPool). The walker reports to the window as it would to
// the sink, and hands it the files to test; the window passes reports
// straight on while no test is pending, and otherwise holds copies of them
// behind the pending tests and hands them to the sink in walk order, each
// test's outcome (Found, FileError, or nothing) at its file's place. So the
// sink sees exactly the calls of a walk on one thread, on the walking
// thread, in the same order.
//
// The window is bounded (tests pending, reports held): when it is full the
// walk waits for the oldest test, asking the control meanwhile (pause,
// cancel, the window's messages). A cancel or a Stop from the sink drops
// whatever is still held, so what the sink has seen is always a prefix of
// the one-thread order. A file is tested through a duplicate of its
// directory's descriptor, shared by that directory's tests, since the walk
// closes directories long before their tests may run.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>

#include "search/QelContentPool.h"
#include "search/QelWalkControl.h"
#include "search/QelWalkSink.h"

namespace qel {

class TQelContentWindow : public TQelWalkSink {
 public:
  // Every argument must outlive the window.
  TQelContentWindow(TQelWalkSink& Sink, TQelContentPool& Pool, TQelWalkControl& Control);
  ~TQelContentWindow() override;
  TQelContentWindow(const TQelContentWindow&) = delete;
  TQelContentWindow& operator=(const TQelContentWindow&) = delete;

  unsigned Needs() override { return FSink.Needs(); }
  TQelWalkReply DirectoryEntered(const TQelWalkDir& Dir) override;
  TQelWalkReply DirectoryError(const TQelWalkDir& Dir, int Error) override;
  TQelWalkReply EntryVisited(const TQelWalkEntry& Entry) override;
  TQelWalkReply EntryStatError(const TQelWalkEntry& Entry, int Error) override;
  TQelWalkReply FileError(const TQelWalkEntry& Entry, int Error) override;
  TQelWalkReply Found(const TQelWalkEntry& Entry) override;

  // Entry passed every other filter; DirFd is its directory, open during
  // the call. Its FileError or Found (with its hits as Hits asks) reaches
  // the sink in order.
  TQelWalkReply Test(const TQelWalkEntry& Entry, int DirFd, TQelHitMode Hits = TQelHitMode::None);
  // The walk is over: hands everything held to the sink, waiting for the
  // tests.
  TQelWalkReply Drain();
  // The walk was cancelled: nothing held reaches the sink.
  void Discard();

 private:
  enum class TKind : unsigned char { Dir, DirError, Visited, StatError, FileError, Found, Test };
  struct TDirFd;
  struct TItem;

  TQelWalkReply Hold(TKind Kind, const TQelWalkEntry& Entry, int Error);
  TItem& Add(TKind Kind, const TQelWalkEntry& Entry, int Error);
  // Waits while the window is over its bounds.
  TQelWalkReply Bound();
  TQelWalkReply HoldDir(TKind Kind, const TQelWalkDir& Dir, int Error);
  TQelWalkReply Pass(TQelWalkReply Reply);
  // Hands the decided front to the sink; false once the walk must end.
  bool Flush();
  // Waits until at most TestLimit tests and ItemLimit reports are held.
  TQelWalkReply Wait(std::size_t TestLimit, std::size_t ItemLimit);
  TQelWalkReply Deliver(TItem& Item);

  TQelWalkSink& FSink;
  TQelContentPool& FPool;
  TQelWalkControl& FControl;
  const std::size_t FMaxTests;
  std::deque<TItem> FItems;
  std::size_t FTests = 0;                    // Test items in FItems
  std::shared_ptr<TDirFd> FDirFd;            // of the directory being listed, once duplicated
  std::shared_ptr<const String> FDirectory;  // its path text, once copied
  bool FStopped = false;
  std::string FName;  // a file tested on this thread when no descriptor is left
};

}  // namespace qel
