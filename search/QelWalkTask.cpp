/*
 * Implements the task's storage handling, the pool that recycles tasks, and the order the queue
 * sorts units by. Reset and MakeChunks reinitialise a recycled task in place while keeping its
 * buffers, and Trim caps what a kept task holds. Put flattens a whole subtree back into the free
 * list. WalkOrderBefore climbs both units to their nearest common directory.
 */
#include "search/QelWalkTask.h"

#include <algorithm>

namespace qel {

namespace {

// Storage kept by a recycled task at most; a larger directory's is given back.
constexpr std::size_t kKeptBytes = 1 << 20;

}  // namespace

void TQelWalkTask::Reset(TQelWalkTask* AParent, std::uint32_t AIndex, std::size_t ADepth, std::size_t AStart,
                         bool AViaLink, std::string_view AName) {
  Parent = AParent;
  Index = AIndex;
  Depth = ADepth;
  Start = AStart;
  ViaLink = AViaLink;
  Name.assign(AName);
  // Open.Dir was set to this by the constructor and is not reset here.
  Open.Queued = Open.Taken = false;
  Open.Done.store(false, std::memory_order_relaxed);
  Error = 0;
  Skip = SetUp = ShortReadsEnd = false;
  UtcOffset = 0;
  Held = 0;
  Visit.clear();
  FChunkCount = 0;
  FdUsers = FdPending = 0;
  FdHeld = false;
}

void TQelWalkTask::MakeChunks(std::uint32_t Count, std::uint32_t PerChunk) {
  // The chunk array only grows; a smaller count reuses the existing one.
  if (Count > FChunkRoom) {
    FChunks = std::make_unique<TQelWalkChunk[]>(Count);
    FChunkRoom = Count;
  }
  FChunkCount = Count;
  // One allocation for every chunk's room, which then never moves. Example: 10 entries with
  // PerChunk 4 gives chunks of 4, 4 and 2, so RoomFor gives 13 + 13 + 7 = 33, which is 10 * 3 + 3.
  FReports.resize(std::size_t(Visit.size()) * 3 + Count);
  TQelWalkReport* room = FReports.data();
  for (std::uint32_t i = 0; i < Count; ++i) {
    TQelWalkChunk& c = FChunks[i];
    c.Unit.Dir = this;
    c.Unit.Chunk = std::int32_t(i);
    c.Unit.Queued = c.Unit.Taken = false;
    c.Unit.Done.store(false, std::memory_order_relaxed);
    c.From = i * PerChunk;
    // The last chunk is clipped: with 10 entries and PerChunk 4, chunk 2 covers [8, 10).
    c.To = std::uint32_t(std::min<std::size_t>(Visit.size(), std::size_t(c.From) + PerChunk));
    c.Room = room;
    room += TQelWalkChunk::RoomFor(c.To - c.From);
    c.Count = 0;
    c.Published.store(0, std::memory_order_relaxed);
    c.Hits.clear();
  }
}

void TQelWalkTask::Trim() {
  if (Listing.Footprint() > kKeptBytes) Listing.ReleaseEntries();
  // Swapping with an empty vector gives the capacity back, which clear would not.
  if (FReports.capacity() * sizeof(TQelWalkReport) > kKeptBytes) std::vector<TQelWalkReport>().swap(FReports);
  if (Visit.capacity() * sizeof(std::uint32_t) > kKeptBytes) std::vector<std::uint32_t>().swap(Visit);
}

std::unique_ptr<TQelWalkTask> TQelWalkTaskPool::Get(TQelWalkTask* Parent, std::uint32_t Index, std::size_t Depth,
                                                    std::size_t Start, bool ViaLink, std::string_view Name) {
  std::unique_ptr<TQelWalkTask> t;
  {
    std::lock_guard<std::mutex> g(FLock);
    // The lock covers only the free list; allocation and Reset run outside it.
    if (!FFree.empty()) {
      t = std::move(FFree.back());
      FFree.pop_back();
    }
  }
  if (!t) t = std::make_unique<TQelWalkTask>();
  t->Reset(Parent, Index, Depth, Start, ViaLink, Name);
  return t;
}

void TQelWalkTaskPool::Put(std::unique_ptr<TQelWalkTask> Task) {
  std::vector<std::unique_ptr<TQelWalkTask>> done;
  std::vector<std::unique_ptr<TQelWalkTask>> stack;
  stack.push_back(std::move(Task));
  while (!stack.empty()) {
    std::unique_ptr<TQelWalkTask> t = std::move(stack.back());
    stack.pop_back();
    if (!t) continue;
    // Children go onto an explicit stack, so a deep tree costs no recursion.
    for (auto& c : t->Children) stack.push_back(std::move(c));
    t->Children.clear();
    t->Listing.Close();
    t->Trim();
    done.push_back(std::move(t));
  }
  // The lock is taken once for the whole subtree.
  std::lock_guard<std::mutex> g(FLock);
  for (auto& t : done) FFree.push_back(std::move(t));
}

bool WalkOrderBefore(const TQelWalkUnit& A, const TQelWalkUnit& B) {
  const TQelWalkTask* a = A.Dir;
  const TQelWalkTask* b = B.Dir;
  // Within one directory the opening (Chunk -1) comes first, then chunks by index.
  if (a == b) return A.Chunk < B.Chunk;  // the opening (-1) first
  // Up to the nearest common directory, remembering the subdirectory each
  // side came from (null: the unit is that directory's own).
  const TQelWalkTask* fromA = nullptr;
  const TQelWalkTask* fromB = nullptr;
  // The deeper side climbs first, remembering the subdirectory it came through.
  while (a->Depth > b->Depth) {
    fromA = a;
    a = a->Parent;
  }
  while (b->Depth > a->Depth) {
    fromB = b;
    b = b->Parent;
  }
  while (a != b) {
    // Both are distinct start directories, so their order in the start list decides.
    if (a->Depth == 0) return a->Start < b->Start;
    fromA = a;
    a = a->Parent;
    fromB = b;
    b = b->Parent;
  }
  // A directory's own units come before its subdirectories'.
  if (!fromA) return true;
  if (!fromB) return false;
  // Otherwise the children's indices decide: a unit under child 1 precedes one under child 3.
  return fromA->Index < fromB->Index;
}

}  // namespace qel
