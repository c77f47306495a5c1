// The match details of the expression component as hits for the hit-line
// map (text/QelHitLineMap.h). The component searches " " + content + " "
// and reports positions two per character, so the character at position P
// is unit P / 2 - 1 of the content; the length is the occurrence's own
// (a plain word's characters, the whole text a wildcard word matched).
//
// The sequence wildcard matches as little as it can, so "coff*" matches
// "coff" in "coffee". A reader expects the word it found marked: given the
// content (TQelWordEnds), a hit of a word that ends with the sequence
// wildcard runs on to where that wildcard could have reached, the end of the
// word (a character of the break rule, or a line break, ends it). Hits are
// counted before they are widened, so a count is the same with or without
// the content. Every front end that marks hits (the window's preview,
// qelgrep -n) widens them here.
//
// --details places every position of the details, one by one, in the
// file's lines: DetailPositionHits gives them to the map in text order,
// DetailPositionPlaces reads the map's answer back item by item.
#pragma once

#include <vector>

#include "refine/QelContentMatcher.h"
#include "refine/QelRefineExecuter.h"
#include "text/QelCharacters.h"
#include "text/QelHitLineMap.h"

namespace qel {

// Unit of the content at a detail position of the component's padded text.
inline std::int64_t ContentUnitOfPosition(std::int64_t Position) { return Position / 2 - 1; }

struct TQelWordEnds {
  StringView Content;  // decoded as the search decoded it
  TQelBreakChars Breaks;
  Char AnySequence = u'*';
};

// Every position of every item, sorted by start, a hit given twice once
// (the same word twice in an expression); position 0 (matched by absence)
// is not a hit. With Ends, a trailing sequence wildcard's hits reach the
// end of their word.
std::vector<TQelTextHit> DetailHits(const TQelRefineDetail& Detail, const TQelWordEnds* Ends = nullptr);

// The hits to mark in the text Evaluate searched (Padded: with its two
// spaces), under the options it was searched with.
std::vector<TQelTextHit> MarkedDetailHits(const TQelRefineDetail& Detail, StringView Padded,
                                          const TQelContentOptions& Options);

// One hit per position (position 0 too), in text order; Order[k] is the
// index, counted item by item, of the k-th hit's position.
std::vector<TQelTextHit> DetailPositionHits(const TQelRefineDetail& Detail, std::vector<std::size_t>& Order);

// The place of each position, item by item, once a map has placed
// DetailPositionHits' hits (Placed, its Lines()); Line 0 where it placed
// none (past the end of a file that shrank).
std::vector<TQelHitLine> DetailPositionPlaces(const std::vector<TQelHitLine>& Placed,
                                              const std::vector<std::size_t>& Order);

}  // namespace qel
