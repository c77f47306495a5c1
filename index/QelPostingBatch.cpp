/*
 * Builds a batch's posting lists in memory as files arrive and writes the batch as one
 * transaction. Add gives each file the next batch-local index, appending it to each of its
 * trigrams' lists as a varint gap from that list's previous index. Write shifts local indices to
 * database ids by the base the database hands out. Lists visits the lists sorted by trigram, the
 * order both Write and TQelSegmentRuns rely on.
 */
#include "index/QelPostingBatch.h"

#include <algorithm>

namespace qel {

namespace {

// Three 7-bit characters make 21 bits of table index. 'a', 'b', 'c' (0x61, 0x62, 0x63) go to slot
// (0x61 << 14) | (0x62 << 7) | 0x63.
constexpr std::size_t kAsciiTrigrams = std::size_t(1) << 21;

}  // namespace

// FSize grows as Cost() predicts: the path plus 64 per file and 48 per new list, plus the actual
// varint bytes of each gap. A trigram listed twice for one file would append a gap of 0, which
// DecodePostings rejects, so each file's trigrams are taken as distinct.
void TQelPostingBatch::Add(TFile File, const std::vector<TQelTrigram>* Trigrams) {
  const std::uint32_t local = std::uint32_t(FFiles.size());
  FSize += File.Path.size() + 64;
  FFiles.push_back(std::move(File));
  if (!Trigrams) return;
  for (const TQelTrigram t : *Trigrams) {
    std::int32_t* slot;
    if ((t >> 32) < 0x80 && ((t >> 16) & 0xFFFF) < 0x80 && (t & 0xFFFF) < 0x80) {
      // The table of 2^21 int32 slots, 8 MiB, is made on the first ASCII trigram and kept across
      // Clear.
      if (FAsciiList.empty()) FAsciiList.assign(kAsciiTrigrams, -1);
      slot = &FAsciiList[((t >> 32) << 14) | (((t >> 16) & 0x7F) << 7) | (t & 0x7F)];
    } else {
      slot = &FOtherList.try_emplace(t, -1).first->second;
    }
    if (*slot < 0) {
      *slot = std::int32_t(FLists.size());
      FLists.push_back({local, local, {}});
      FListTrigram.push_back(t);
      FSize += 48;
      continue;
    }
    TList& list = FLists[std::size_t(*slot)];
    const std::size_t had = list.Gaps.size();
    // With Last 3 and local 5 the gap is 2, one byte.
    AppendVarint(list.Gaps, local - list.Last);
    FSize += list.Gaps.size() - had;
    list.Last = local;
  }
}

// An empty batch writes nothing and returns 0. File i gets id base + i. Its old row and any row
// with the same path are removed first. Each list's blob is the absolute first id followed by its
// gaps, unchanged, since shifting every index by base keeps the gaps. With base 1000 and First 2,
// the blob starts with the varint 1002. Any exception rolls back and is rethrown, with the batch
// kept.
TQelFileId TQelPostingBatch::Write(TQelIndexDb& Db, bool Recent) {
  if (FFiles.empty()) return 0;
  TQelFileId base = 0;
  Db.Begin();
  try {
    base = Db.TakeIds(std::uint32_t(FFiles.size()));
    for (std::size_t i = 0; i < FFiles.size(); ++i) {
      const TFile& f = FFiles[i];
      if (f.Replaces >= 0) Db.RemoveFile(TQelFileId(f.Replaces));
      Db.RemoveFile(f.Path);  // another run may have added it meanwhile
      Db.AddFile({TQelFileId(base + i), f.Path, f.Stamp, f.Flags});
    }
    // In trigram order, so the inserts walk the table's tree in order.
    std::string blob;
    Lists([&](TQelTrigram Trigram, std::uint32_t First, std::uint32_t, const std::string& Gaps) {
      blob.clear();
      AppendVarint(blob, base + First);
      blob += Gaps;
      Db.AddSegment(Trigram, base + First, blob, Recent);
    });
    Db.Commit();
  } catch (...) {
    Db.Rollback();
    throw;
  }
  return base;
}

void TQelPostingBatch::Lists(
    const std::function<void(TQelTrigram, std::uint32_t, std::uint32_t, const std::string&)>& Visit) const {
  std::vector<std::int32_t> order(FLists.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = std::int32_t(i);
  std::sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
    return FListTrigram[std::size_t(a)] < FListTrigram[std::size_t(b)];
  });
  for (const std::int32_t i : order) {
    const TList& list = FLists[std::size_t(i)];
    Visit(FListTrigram[std::size_t(i)], list.First, list.Last, list.Gaps);
  }
}

// The ASCII table is refilled with -1 rather than freed, so the next batch reuses its 8 MiB.
void TQelPostingBatch::Clear() {
  FFiles.clear();
  FLists.clear();
  FListTrigram.clear();
  FOtherList.clear();
  if (!FAsciiList.empty()) std::fill(FAsciiList.begin(), FAsciiList.end(), -1);
  FSize = 0;
}

}  // namespace qel
