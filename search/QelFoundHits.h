// What a content test reports of a found file's hits while it reads the
// file, when the search asks for them: their number, or the hits placed in
// the file's lines, so that a front end counts or shows them without reading
// the file a second time. The walk sets Mode before each test and hands the
// object on with the file's Found report (TQelWalkEntry::Hits).
//
// The hits are those of the expression component's match details after
// their filtering (the occurrences that decided the answer), each once.
#pragma once

#include <cstdint>
#include <vector>

#include "text/QelHitLineMap.h"

namespace qel {

enum class TQelHitMode : unsigned char {
  None,   // the answer only
  Count,  // how many hits; no positions are kept
  Lines,  // the hits placed in the file's lines
};

struct TQelFoundHits {
  TQelHitMode Mode = TQelHitMode::None;  // set by the walk before the test

  // Filled by the test for a match.
  bool Known = false;              // the test reported the hits (else the file must be read again)
  std::int64_t Count = 0;          // hits found
  std::vector<TQelHitLine> Lines;  // Lines: the hits placed, by offset
  // Lines: more hits than a test keeps (Lines is then empty): the front end
  // reads the file again, hits streaming through in bounded memory.
  bool Cut = false;

  void Reset() {
    Known = Cut = false;
    Count = 0;
    Lines.clear();
  }
};

}  // namespace qel
