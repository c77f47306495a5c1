#include "refine/QelDetailHits.h"

#include <algorithm>

namespace qel {

std::vector<TQelTextHit> DetailHits(const TQelRefineDetail& Detail) {
  std::vector<TQelTextHit> hits;
  for (const TQelRefineDetailItem& item : Detail)
    for (const TQelRefineDetailPositionItem& p : item.Positions)
      if (p.Position > 0) hits.push_back({ContentUnitOfPosition(p.Position), p.Length});
  std::sort(hits.begin(), hits.end(), [](const TQelTextHit& a, const TQelTextHit& b) {
    return a.Start != b.Start ? a.Start < b.Start : a.Length < b.Length;
  });
  hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
  return hits;
}

}  // namespace qel
