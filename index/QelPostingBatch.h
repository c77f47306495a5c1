// A batch of indexed files on its way to the database: the files' rows and,
// for each trigram, the list of the batch's files that hold it (varint
// gaps of batch-local indices). Written as one transaction: the files get
// consecutive new ids, each list becomes one segment. ASCII trigrams find
// their list through a table, the others through a map. Size() counts the
// bytes the batch stands for, so a builder writes it once a bound is
// reached; a file's lists always go into one batch.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "index/QelIndexDb.h"
#include "index/QelTrigrams.h"

namespace qel {

class TQelPostingBatch {
 public:
  struct TFile {
    std::string Path;
    TQelFileStamp Stamp;
    std::uint32_t Flags = 0;
    std::int64_t Replaces = -1;  // the id of the file's old row
  };

  // What adding a file of Trigrams distinct trigrams would add to Size().
  static std::size_t Cost(const std::string& Path, std::size_t Trigrams) { return Path.size() + 64 + Trigrams * 48; }

  // Adds a file; Trigrams only when it is kept with its lists (no flags).
  void Add(TFile File, const std::vector<TQelTrigram>* Trigrams);
  bool Empty() const { return FFiles.empty(); }
  std::size_t Size() const { return FSize; }
  const std::vector<TFile>& Files() const { return FFiles; }
  // Writes the batch in one transaction (segments to the table of recent
  // ones with Recent); the first id of its files, which got consecutive ones
  // in the order added. The batch is kept until Clear.
  TQelFileId Write(TQelIndexDb& Db, bool Recent);
  void Clear();
  // Each list in trigram order: its first and last batch-local indices and
  // the varints of the gaps after the first.
  void Lists(const std::function<void(TQelTrigram, std::uint32_t First, std::uint32_t Last, const std::string& Gaps)>&
                 Visit) const;

 private:
  struct TList {
    std::uint32_t First = 0, Last = 0;  // batch-local indices
    std::string Gaps;                   // varints after the first
  };
  std::vector<TFile> FFiles;
  std::vector<TList> FLists;
  std::vector<std::int32_t> FAsciiList;
  std::unordered_map<TQelTrigram, std::int32_t> FOtherList;
  std::vector<TQelTrigram> FListTrigram;
  std::size_t FSize = 0;
};

}  // namespace qel
