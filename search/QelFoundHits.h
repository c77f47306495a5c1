// What a content test reports of a found file's hits while it reads the
// file, when the search asks for them: their number, or the hits themselves,
// so that a front end counts or shows them without searching the file a
// second time. The walk sets Mode before each test and hands the object on
// with the file's Found report (TQelWalkEntry::Hits).
//
// The hits are those of the expression component's match details after
// their filtering (the occurrences that decided the answer), each once. A
// match may have none (an expression of only NOT). Details keeps the
// details themselves, the matched texts bounded as the search's options
// say, with the place of each position in the file's lines.
#pragma once

#include <cstdint>
#include <vector>

#include "refine/QelRefineExecuter.h"
#include "text/QelHitLineMap.h"

namespace qel {

enum class TQelHitMode : unsigned char {
  None,     // the answer only
  Count,    // how many hits; no positions are kept where the expression allows
  Lines,    // the hits, for the front end to place in the lines it shows
  Details,  // the executer's details and where each position lies
};

struct TQelFoundHits {
  TQelHitMode Mode = TQelHitMode::None;  // set by the walk before the test

  // Filled by the test for a match. Not Known: the test could not tell (a
  // container read through its streams); the front end searches again.
  bool Known = false;
  std::int64_t Count = 0;
  // Lines: the hits sorted by their start, in Units (bytes of the file, or
  // code units of its decoded text), as TQelHitLineMap places them.
  std::vector<TQelTextHit> Hits;
  TQelHitUnits Units = TQelHitUnits::Bytes;
  // Lines: false when the file had more hits than a test keeps (kKeptHits):
  // Count is right, Hits is empty, and the front end finds them again as it
  // reads the file, so that no file's hits fill the memory.
  bool AllKept = true;
  static constexpr std::size_t kKeptHits = 1 << 16;
  // Details: the filtered details, and the place of each of their
  // positions, item by item (Line 0: not placed).
  TQelRefineDetail Detail;
  std::vector<TQelHitLine> Places;

  void Reset() {
    Known = false;
    Count = 0;
    Hits.clear();
    AllKept = true;
    Detail.clear();
    Places.clear();
  }
};

}  // namespace qel
