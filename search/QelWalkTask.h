// The pieces of a parallel walk (TQelParallelWalker): a directory of the
// walk and the chunks of its files, each a unit of work one thread takes,
// and the reports a chunk leaves for the sink.
//
// A directory's units are its opening (the listing, the cycle check, the
// file pass cut into chunks and the subdirectories made into directories of
// their own) and its chunks. Their order is the walk's (WalkOrderBefore):
// a directory's opening, its chunks in order, then its subdirectories' units
// depth first, start directories in their order; threads take units in that
// order, so the work under way stays close to what the sink hears next.
//
// A report is an entry's index in its directory's listing and what happened
// to it; its name, type and status stay in the listing, which is kept until
// the sink has heard the directory's files. Paths are not kept: the one
// who releases the reports builds them as a walk on one thread does.
//
// The directory's descriptor is shared by its users to come (its chunks,
// the subdirectories to open from it), counted in FdPending; it is held
// open for them when the descriptor budget allows, and otherwise closed and
// opened again when a user comes (TQelParallelWalker::AcquireFd).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/QelFileFind.h"
#include "search/QelFoundHits.h"

namespace qel {

class TQelWalkTask;

struct TQelWalkReport {
  enum TKind : std::uint8_t { Visited, StatError, FileError, Found, Cancelled };
  TKind Kind;
  std::uint32_t Index;  // in the listing
  std::uint32_t Attr;   // the entry's attributes, for Visited
  int Error;
  const TQelFoundHits* Hits = nullptr;  // Found, when hits were asked for
};

// What one thread takes at a time.
struct TQelWalkUnit {
  TQelWalkTask* Dir = nullptr;
  std::int32_t Chunk = -1;  // -1: the directory's opening
  bool Queued = false;      // under the queue's lock
  bool Taken = false;       // under the queue's lock: a thread has it (or had it)
  std::atomic<bool> Done{false};
};

// A chunk's reports go to the sink as they come, not when the chunk is
// done (a file that takes long would hide its own name until it is read):
// they are written to room set aside in the directory's report storage,
// which never moves, and the thread that writes them publishes their count.
struct TQelWalkChunk {
  TQelWalkUnit Unit;
  std::uint32_t From = 0, To = 0;  // in the directory's visiting order
  TQelWalkReport* Room = nullptr;  // three reports per entry and a cancel
  std::uint32_t Count = 0;         // written, by the thread that has the chunk
  std::atomic<std::uint32_t> Published{0};
  // The hits of the chunk's found files, when asked for; its reports point
  // at them.
  std::vector<std::unique_ptr<TQelFoundHits>> Hits;

  static std::uint32_t RoomFor(std::uint32_t Entries) { return Entries * 3 + 1; }
  void Add(const TQelWalkReport& R) { Room[Count++] = R; }
  void Publish() { Published.store(Count, std::memory_order_release); }
};

// A directory. Tasks are recycled (TQelWalkTaskPool) with the storage of
// their listing, order and reports, so that a walk does not allocate per
// directory once it runs.
class TQelWalkTask {
 public:
  TQelWalkTask() { Open.Dir = this; }
  TQelWalkTask(const TQelWalkTask&) = delete;
  TQelWalkTask& operator=(const TQelWalkTask&) = delete;

  // Makes the task a new directory's, keeping its storage.
  void Reset(TQelWalkTask* AParent, std::uint32_t AIndex, std::size_t ADepth, std::size_t AStart, bool AViaLink,
             std::string_view AName);
  // Room for Count chunks of the given sizes' reports; the chunks' units
  // are fresh.
  void MakeChunks(std::uint32_t Count, std::uint32_t PerChunk);
  std::uint32_t ChunkCount() const { return FChunkCount; }
  TQelWalkChunk& Chunk(std::uint32_t I) { return FChunks[I]; }
  const TQelWalkChunk& Chunk(std::uint32_t I) const { return FChunks[I]; }
  // Gives back storage beyond what a recycled task keeps.
  void Trim();

  TQelWalkTask* Parent = nullptr;  // null for a start directory
  std::uint32_t Index = 0;         // among the parent's subdirectories
  std::size_t Depth = 0;
  std::size_t Start = 0;  // the index of its start directory
  bool ViaLink = false;
  std::string Name;  // relative to the parent; a start directory's name as given

  TQelWalkUnit Open;

  // Set by the opening, read by others once it is done.
  int Error = 0;       // the directory could not be opened
  bool Skip = false;   // a directory of its own path: not walked again
  bool SetUp = false;  // its chunks and subdirectories are made
  long UtcOffset = 0;  // when its entries' times are read
  bool ShortReadsEnd = false;
  TDirListing Listing;               // holds the descriptor too
  std::size_t Held = 0;              // bytes of the listing counted against the bound
  std::vector<std::uint32_t> Visit;  // entries in the file pass's order
  std::vector<std::unique_ptr<TQelWalkTask>> Children;

  // The descriptor's users (under FdLock).
  std::mutex FdLock;
  int FdUsers = 0;      // using it now
  int FdPending = 0;    // still to come
  bool FdHeld = false;  // counted in the descriptor budget

 private:
  std::unique_ptr<TQelWalkChunk[]> FChunks;
  std::uint32_t FChunkCount = 0, FChunkRoom = 0;
  std::vector<TQelWalkReport> FReports;  // every chunk's room, set aside once
};

// Tasks to reuse, shared by the threads of a walk.
class TQelWalkTaskPool {
 public:
  std::unique_ptr<TQelWalkTask> Get(TQelWalkTask* Parent, std::uint32_t Index, std::size_t Depth, std::size_t Start,
                                    bool ViaLink, std::string_view Name);
  // Takes back a task and everything below it, without recursing (trees
  // may be deeper than the stack).
  void Put(std::unique_ptr<TQelWalkTask> Task);

 private:
  std::mutex FLock;
  std::vector<std::unique_ptr<TQelWalkTask>> FFree;
};

// Whether unit A comes before unit B in the walk's order.
bool WalkOrderBefore(const TQelWalkUnit& A, const TQelWalkUnit& B);

}  // namespace qel
