// The match details of the expression component as hits for the hit-line
// map (text/QelHitLineMap.h). The component searches " " + content + " "
// and reports positions two per character, so the character at position P
// is unit P / 2 - 1 of the content; the length is the occurrence's own
// (a plain word's characters, the whole text a wildcard word matched).
#pragma once

#include <vector>

#include "refine/QelRefineExecuter.h"
#include "text/QelHitLineMap.h"

namespace qel {

// Unit of the content at a detail position of the component's padded text.
inline std::int64_t ContentUnitOfPosition(std::int64_t Position) { return Position / 2 - 1; }

// Every position of every item, sorted by start, a hit given twice once
// (the same word twice in an expression); position 0 (matched by absence)
// is not a hit.
std::vector<TQelTextHit> DetailHits(const TQelRefineDetail& Detail);

}  // namespace qel
