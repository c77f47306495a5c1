// From a query's narrowing plan (refine/QelNarrowingPlan.h; or compiled
// code, read into one) to the files that may match, by the index:
//  - a word or phrase of three characters or more needs, for every window
//    of three of its units, one trigram of that window's group (with case
//    the window itself, without case every trigram that upper-cases to it:
//    the index keeps the text's case, the matcher compares text units to the
//    word either as they are or upper-cased; WordTrigrams);
//  - a wildcard word needs the trigrams of each literal run between its
//    wildcards, each run being compared unit by unit like a word;
//  - a shorter word, NOT, and code that is not a regular tree leave every
//    file possible;
//  - AND and NEAR intersect their operands' sets (both words must occur),
//    OR unites them.
// The result is a superset of the files that match, never a subset.
//
// TQelIndexFilter is the content filter a search puts in front of its
// content test: a file the walk meets is ruled out only when its status
// (size, modification and status-change times, device, inode) is that of a
// file the index holds and that file is not a candidate. Anything else — a
// file changed since it was indexed, one the index does not know, one whose
// status cannot be read — goes to the content test, so a stale index costs
// reading, never an answer.
//
// A search that reads inside containers (TQelSourceOptions) uses the index
// only for trees indexed with at least its options, and a row rules its
// file out only when its trigrams are of what that search reads
// (QelRowNarrows): a container's text when the row was read with the same
// options, its bytes for a file that is no container.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "index/QelIndexDb.h"
#include "refine/QelContentMatcher.h"
#include "refine/QelNarrowingPlan.h"
#include "refine/QelSegment.h"
#include "search/QelContentFilter.h"

namespace qel {

class TQelQuery;

// The sorted candidate ids, or nullopt for "every file".
std::optional<std::vector<TQelFileId>> IndexCandidates(TQelIndexDb& Db, const TQelNarrowingPlan& Plan);
std::optional<std::vector<TQelFileId>> IndexCandidates(TQelIndexDb& Db, const TSegment& Code,
                                                       const TQelContentOptions& Options);

class TQelIndexFilter : public TQelContentFilter {
 public:
  // Files: the indexed files the search may meet; Candidates: sorted ids;
  // Sources: what the search reads inside (TQelIndexedFile::SourceBits).
  TQelIndexFilter(const std::vector<TQelIndexedFile>& Files, const std::vector<TQelFileId>& Candidates,
                  std::uint32_t Sources = 0);
  bool MayMatch(int DirFd, const char* Name) const override;

  std::size_t Known() const { return FCount; }

 private:
  // Open addressing by device and inode: one probe is usually one cache line.
  struct TSlot {
    TQelFileStamp Stamp;
    bool Used = false;
    bool Candidate = false;
    bool Ambiguous = false;  // rows disagree for one device and inode: test it
  };
  const TSlot* Find(std::uint64_t Dev, std::uint64_t Ino) const;
  std::vector<TSlot> FSlots;
  std::size_t FCount = 0;
};

// The filter for a search of StartDirs with compiled Code, reading inside
// as Sources enable, or null when the index does not help: no database, a
// start directory outside every tree indexed with those options, or code
// that leaves every file possible. A damaged database raises
// EQelIndexError.
std::shared_ptr<const TQelIndexFilter> MakeIndexFilter(TQelIndexDb& Db, const std::vector<std::string>& StartDirs,
                                                       const TQelNarrowingPlan& Plan,
                                                       const TQelSourceOptions& Sources = {});
std::shared_ptr<const TQelIndexFilter> MakeIndexFilter(TQelIndexDb& Db, const std::vector<std::string>& StartDirs,
                                                       const TSegment& Code, const TQelContentOptions& Options,
                                                       const TQelSourceOptions& Sources = {});

// What a front end calls before a search: the filter for Query over
// StartDirs from the database at
// its default place (TQelIndexDb::DefaultPath), or null when there is no
// database, it does not cover the directories, or the expression leaves every
// file possible. A database that cannot be used gives null, and Error says
// why; damaged records it could read around give the filter, and Error says
// so too.
std::shared_ptr<const TQelIndexFilter> DefaultIndexFilter(const TQelQuery& Query,
                                                          const std::vector<std::string>& StartDirs, std::string& Error,
                                                          const TQelSourceOptions& Sources = {});

// DefaultIndexFilter made when a search first asks it, on whichever thread:
// a search the index service gives never asks, and never pays for reading
// the database. It reads the search's query (not null). Error() tells what
// DefaultIndexFilter said, once asked.
class TQelDeferredIndexFilter : public TQelContentFilter {
 public:
  TQelDeferredIndexFilter(std::shared_ptr<const TQelQuery> Query, std::vector<std::string> StartDirs,
                          const TQelSourceOptions& Sources = {});
  bool MayMatch(int DirFd, const char* Name) const override;
  // Empty until asked; valid once the search has ended.
  const std::string& Error() const { return FError; }

 private:
  void Make() const;
  std::shared_ptr<const TQelQuery> FQuery;
  std::vector<std::string> FStartDirs;
  TQelSourceOptions FSources;
  mutable std::once_flag FOnce;
  mutable std::shared_ptr<const TQelIndexFilter> FFilter;
  mutable std::string FError;
};

// Path with every link and "." or ".." resolved, as the index stores roots;
// empty when it cannot be resolved (errno says why).
std::string RealPath(const std::string& Path);

// The indexed tree holding Path (a real path), among those indexed with at
// least the inside options Sources (TQelIndexedFile::SourceBits), or empty.
std::string CoveringRoot(const std::vector<TQelIndexRoot>& Roots, const std::string& Path, std::uint32_t Sources = 0);

}  // namespace qel
