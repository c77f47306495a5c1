#include "refine/QelDetailHits.h"

#include <algorithm>

namespace qel {

std::vector<TQelTextHit> DetailHits(const TQelRefineDetail& Detail, const TQelWordEnds* Ends) {
  std::vector<TQelTextHit> hits;
  for (const TQelRefineDetailItem& item : Detail) {
    const bool toWordEnd = Ends && !item.SearchWord.empty() && item.SearchWord.back() == Ends->AnySequence;
    for (const TQelRefineDetailPositionItem& p : item.Positions) {
      if (p.Position <= 0) continue;
      TQelTextHit hit{ContentUnitOfPosition(p.Position), p.Length};
      if (toWordEnd) {
        const StringView text = Ends->Content;
        std::size_t end = std::size_t(std::max<std::int64_t>(0, hit.Start + hit.Length));
        while (end < text.size() && !Ends->Breaks(text[end]) && text[end] != u'\n' && text[end] != u'\r') ++end;
        hit.Length = std::max<std::int64_t>(hit.Length, std::int64_t(end) - hit.Start);
      }
      hits.push_back(hit);
    }
  }
  std::sort(hits.begin(), hits.end(), [](const TQelTextHit& a, const TQelTextHit& b) {
    return a.Start != b.Start ? a.Start < b.Start : a.Length < b.Length;
  });
  hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
  return hits;
}

}  // namespace qel
