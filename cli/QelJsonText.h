// JSON text for qelgrep's outputs. Strings are written from the system's
// UTF-16 text: valid characters as UTF-8, unpaired surrogates as \uXXXX
// escapes. A file name byte that is not UTF-8 is held as a lone surrogate
// U+DC80..U+DCFF, so it appears as \udcXX: a reader that maps those back to
// bytes (Python's "surrogateescape") recovers the exact name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/QelTypes.h"
#include "refine/QelRefineExecuter.h"

namespace qel {

// Appends s as a quoted JSON string.
void AppendJsonString(std::string& Out, StringView s);

// Where a detail position lies in its file; Line 0 when not known.
struct TDetailPlace {
  std::int64_t Line = 0;
  std::int64_t Offset = 0;
  std::string Place = {};  // inside a document with pages: "page 3"
};

// Appends match details as
// [{"word":W,"positions":[{"position":P,"actual":A},...]},...]; with Places
// (one per position, item by item) each position also gets "line" and
// "offset" (null where the place is not known), and "place" where a
// document names one.
void AppendJsonDetail(std::string& Out, const TQelRefineDetail& Detail,
                      const std::vector<TDetailPlace>* Places = nullptr);

}  // namespace qel
