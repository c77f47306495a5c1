// The batches of a build kept in a temporary file next to the database and
// written in one transaction at the end, each trigram's segments joined
// into one. Written batch by batch, every list of a large index was a row
// inserted somewhere inside the table's tree, so each batch rewrote most of
// its pages (the kernel tree: 1.8 million rows, two thirds of the build on
// the one writer); joined, the rows go in once, in key order, and the
// database is smaller.
//
// A run is one batch's lists in trigram order, its file ids counted from
// the build's first file (0); the build's real first id is taken when it is
// written. Runs are added in id order, so a trigram's segments in run order
// are its list in order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "index/QelIndexDb.h"
#include "index/QelPostingBatch.h"

namespace qel {

class TQelSegmentRuns {
 public:
  // The temporary file goes in Dir (the database's directory: the same
  // disk, the same privacy); it has no name and goes with the object.
  explicit TQelSegmentRuns(const std::string& Dir);
  ~TQelSegmentRuns();
  TQelSegmentRuns(const TQelSegmentRuns&) = delete;
  TQelSegmentRuns& operator=(const TQelSegmentRuns&) = delete;

  // Adds a batch whose files take the next ids; the first of them (from 0).
  std::uint32_t Add(const TQelPostingBatch& Batch);
  std::uint32_t Files() const { return FFiles; }
  // What the temporary files hold.
  std::uint64_t Bytes() const { return FListsSize + FRowsSize; }
  // Writes every file and list added in one transaction and starts empty
  // again; the first id the files took (0 when there were none). Raises
  // EQelIndexError.
  TQelFileId Write(TQelIndexDb& Db);

 private:
  struct TRun {
    std::uint64_t Begin = 0, End = 0;  // in the lists' file
  };
  void Append(int Fd, std::uint64_t& Size, const std::string& Bytes);
  void Reset();
  std::string FDir;
  int FLists = -1, FRows = -1;  // the lists' and the file rows' temporary files
  std::uint64_t FListsSize = 0, FRowsSize = 0;
  std::vector<TRun> FRuns;
  std::uint32_t FFiles = 0;
  std::string FBuffer;
};

}  // namespace qel
