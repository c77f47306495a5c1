// The hits of a found file, placed in its lines by TQelHitLineMap: those
// the walk's content test reported as it read the file (Place), or, for a
// stream inside a container, where the walk reports none, found here again
// (Find, Details): every occurrence that decided the answer (the executer's
// filtered match details).
//
// Two ways, chosen once per search, with the same hits (a differential test
// compares them):
//  - bytes: when every word is a plain ASCII word and there is no NEAR, the
//    content test's byte search collects the hits (TQelContentMatcher::
//    FileHits) straight from the file's bytes; nothing is decoded.
//  - details: otherwise (wildcards, NEAR, non-ASCII words) the expression
//    component decodes the file and the executer gives its details.
// A small file is searched and placed from the memory TQelFileLines read it
// into; a large one through its descriptor, a chunk at a time. On the byte
// path with words joined by OR only, the hits go from the search through
// the placing to the caller a chunk at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "cli/QelCliOptions.h"
#include "text/QelFileLines.h"
#include "cli/QelJsonText.h"
#include "refine/QelContentMatcher.h"
#include "refine/QelQuery.h"
#include "text/QelHitLineMap.h"

namespace qel {

class THitLinePass {
 public:
  // Query: the search's own (null: no expression, no hits).
  explicit THitLinePass(std::shared_ptr<const TQelQuery> Query);

  // The hits of the open file, sorted. Changed: the file no longer holds
  // every hit the search found in it (it changed since). Raises EReadError,
  // EAbort on Ctrl-C.
  std::vector<TQelHitLine> Find(TQelFileLines& File, bool& Changed);
  // Hits the walk's content test reported (in Units) placed in the open
  // file's lines; Changed as for Find.
  std::vector<TQelHitLine> Place(TQelFileLines& File, std::vector<TQelTextHit> Hits, TQelHitUnits Units, bool& Changed);
  // The hits of the open file handed to Placed in file order as they are
  // placed in its lines, while the file is read: Known, when given, those
  // the walk's content test reported (in Units); otherwise the file is
  // searched, and where the expression allows (TQelContentMatcher::Streams)
  // the hits go on as the search finds them, so memory does not grow with
  // them. Join: hits that overlap go on as one (for lines, whose hits show
  // as runs); LineEnds: wait for each hit's line end (TQelHitLineMap::Begin).
  // Answers the number of hits; Changed as for Find.
  std::int64_t Stream(TQelFileLines& File, const std::vector<TQelTextHit>* Known, TQelHitUnits Units,
                      const TQelHitLineMap::TPlaced& Placed, bool Join, bool LineEnds, bool& Changed);
  // Whether the file searched last by Find or Details satisfies the
  // expression: a match may have no hits (NOT).
  bool Matched() const { return FMatched; }
  // For --json --details: the filtered details, and the place of each of
  // their positions in order (item by item). True when the file satisfies
  // the expression.
  bool Details(TQelFileLines& File, TQelRefineDetail& Detail, std::vector<TDetailPlace>& Places);
  bool BytePath() const { return FBytePath; }

 private:
  TQelRefineDetail SearchDetails(TQelFileLines& File, std::int64_t WordLimit);

  std::shared_ptr<const TQelQuery> FQuery;
  TQelContentMatcher FMatcher;
  bool FBytePath = false;
  bool FMatched = false;  // the last SearchDetails' answer
  String FPadded;         // and the text it searched
  TQelHitLineMap FMap;
};

}  // namespace qel
