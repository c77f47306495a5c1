/*
 * Turns the expression component's match details into hits for the hit-line map. DetailHits
 * gathers every position above 0 as a content-unit hit, sorts them by start and then length, and
 * keeps each distinct hit once. With word ends, it then widens the hits of a word ending in the
 * sequence wildcard. MarkedDetailHits strips the padding before calling it. DetailPositionHits and
 * DetailPositionPlaces go through Order: the first sorts the positions into text order, and the
 * second maps the placed lines back item by item.
 */
#include "refine/QelDetailHits.h"

#include <algorithm>

namespace qel {

std::vector<TQelTextHit> DetailHits(const TQelRefineDetail& Detail, const TQelWordEnds* Ends) {
  struct Found {
    TQelTextHit hit;
    bool toWordEnd;
  };
  std::vector<Found> found;
  for (const TQelRefineDetailItem& item : Detail) {
    // Without Ends nothing is widened, and an empty search word never is.
    const bool toWordEnd = Ends && !item.SearchWord.empty() && item.SearchWord.back() == Ends->AnySequence;
    for (const TQelRefineDetailPositionItem& p : item.Positions)
      if (p.Position > 0) found.push_back({{ContentUnitOfPosition(p.Position), p.Length}, toWordEnd});
  }
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return a.hit.Start != b.hit.Start ? a.hit.Start < b.hit.Start : a.hit.Length < b.hit.Length;
  });
  std::vector<TQelTextHit> hits;
  hits.reserve(found.size());
  std::vector<bool> widen;
  for (const Found& f : found) {
    // The sort puts identical hits next to each other, so one comparison with the last kept hit
    // drops repeats. The hit is widened if any copy came from a trailing-wildcard word: "coff*"
    // and "coff" both at start 10, length 4 give one widened hit.
    if (!hits.empty() && hits.back() == f.hit) {
      if (f.toWordEnd) widen.back() = true;
      continue;
    }
    hits.push_back(f.hit);
    widen.push_back(f.toWordEnd);
  }
  if (!Ends) return hits;
  const StringView text = Ends->Content;
  for (std::size_t i = 0; i < hits.size(); ++i) {
    if (!widen[i]) continue;
    TQelTextHit& hit = hits[i];
    // The scan begins just after the hit; a negative end is clamped to 0.
    std::size_t end = std::size_t(std::max<std::int64_t>(0, hit.Start + hit.Length));
    while (end < text.size() && !Ends->Breaks(text[end]) && text[end] != u'\n' && text[end] != u'\r') ++end;
    // The max keeps a hit at least its reported length. Example: start 10, length 4 in "...coffee
    // " stops at the space at 16, giving length 6.
    hit.Length = std::max<std::int64_t>(hit.Length, std::int64_t(end) - hit.Start);
  }
  return hits;
}

std::vector<TQelTextHit> MarkedDetailHits(const TQelRefineDetail& Detail, StringView Padded,
                                          const TQelContentOptions& Options) {
  // Drops the leading and trailing padding spaces; text shorter than two characters gives empty
  // content, so no hit is widened.
  const StringView content = Padded.size() >= 2 ? Padded.substr(1, Padded.size() - 2) : StringView();
  const TQelWordEnds ends{content, TQelBreakChars(Options.WordBreaks), Options.AnySequenceCharacter};
  return DetailHits(Detail, &ends);
}

std::vector<TQelTextHit> DetailPositionHits(const TQelRefineDetail& Detail, std::vector<std::size_t>& Order) {
  std::vector<TQelTextHit> hits;
  for (const TQelRefineDetailItem& item : Detail)
    for (const TQelRefineDetailPositionItem& p : item.Positions)
      hits.push_back({ContentUnitOfPosition(p.Position), p.Length});
  Order.resize(hits.size());
  for (std::size_t i = 0; i < Order.size(); ++i) Order[i] = i;
  // The map keeps text order, and a hit past the end sorts last.
  std::stable_sort(Order.begin(), Order.end(),
                   [&](std::size_t a, std::size_t b) { return hits[a].Start < hits[b].Start; });
  std::vector<TQelTextHit> sorted;
  sorted.reserve(hits.size());
  for (const std::size_t i : Order) sorted.push_back(hits[i]);
  return sorted;
}

std::vector<TQelHitLine> DetailPositionPlaces(const std::vector<TQelHitLine>& Placed,
                                              const std::vector<std::size_t>& Order) {
  std::vector<TQelHitLine> places(Order.size());
  // Positions the map placed no line for keep the default TQelHitLine.
  for (std::size_t k = 0; k < Placed.size() && k < Order.size(); ++k) places[Order[k]] = Placed[k];
  return places;
}

}  // namespace qel
