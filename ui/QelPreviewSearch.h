// What the preview pane shows of a found file, worked out off the UI thread:
// the lines that hold hits with a few lines of context, each hit as a range
// of the line's text, or the first lines when there is nothing to mark (no
// expression, or one of only NOT words). A long line shows windows around
// its hits with cut marks between them (text/QelLineWindows.h), and a word
// matched by a trailing "*" is marked whole (refine/QelDetailHits.h).
//
// The read is bounded (kReadLimit): the expression is run over the file's
// first bytes only, through the expression component's match details
// (refine/QelDetailHits.h), the hits are placed in lines by the hit-line
// map (text/QelHitLineMap.h) from the same bytes, so the ranges fall where
// the search decoded the text, and the lines shown with their context are
// qelgrep's (text/QelHitLines.h). Line texts are decoded the same way (UTF-8,
// a stray byte as its Windows-1252 character), so a range's columns index
// the line's text directly. A NUL among the first bytes makes the file
// binary: nothing else is read.
//
// With content sources on (Query.Sources), a container shows the text of
// its first stream that satisfies the expression (else its first stream),
// and Inside names it: the member, and the page of the first hit.
//
// CountFileHits gives the Hits column its number: the same details over the
// whole file through a stream, memory bounded by the chunk and the hits.
#pragma once

#include <QList>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "refine/QelContentMatcher.h"
#include "refine/QelQuery.h"
#include "source/QelSourceOptions.h"
#include "text/QelCharacters.h"

namespace qel {

struct TQelPreviewQuery {
  QString Expression;  // empty: the first lines
  TQelContentOptions Options;
  // The search's compiled Expression, when there is one: nothing is compiled again.
  std::shared_ptr<const TQelQuery> Query;
  TQelSourceOptions Sources;
};

struct TQelPreviewMark {
  int Start = 0;   // code units of the line's text
  int Length = 0;  // to the line's end at most
  bool operator==(const TQelPreviewMark&) const = default;
};

struct TQelPreviewLine {
  std::int64_t Number = 0;  // 1-based
  QString Text;
  QList<TQelPreviewMark> Marks;  // none: a context line
  QList<int> Cuts;               // where a cut mark (U+2026) stands for bytes left out
  QList<int> Rows;               // where each further window of a long line starts its own row
};

struct TQelPreview {
  QString Error;   // the system's reason when the file could not be read
  QString Inside;  // the stream shown inside a container ("src/a.c", "page 3"); empty: the file
  bool Binary = false;
  QList<TQelPreviewLine> Lines;  // in file order; a gap between two means lines left out
  std::int64_t Hits = 0;         // hits shown
  bool HitsCut = false;          // more hits than kMaxHits
  bool ReadCut = false;          // the file is longer than what was read
  bool FirstLines = false;       // nothing to mark: the file's first lines
};

class TQelPreviewSearch {
 public:
  static constexpr std::int64_t kReadLimit = 8 << 20;
  static constexpr int kMaxHits = 1000;
  static constexpr int kContext = 2;
  static constexpr int kFirstLines = 200;
  static constexpr int kBinaryProbe = 8192;
  // A line of more bytes shows kWindow bytes around each hit (or its first
  // kLongLine bytes when it holds none), as qelgrep --max-columns does.
  static constexpr int kLongLine = 2000;
  static constexpr int kWindow = 200;

  static TQelPreview Load(const QString& Path, const TQelPreviewQuery& Query);
  // Hits of Query in the whole file; -1 when it cannot be read or the query
  // is empty; Cancel (when set) is polled as the file is read.
  static std::int64_t CountFileHits(const QString& Path, const TQelPreviewQuery& Query,
                                    const std::function<bool()>& Cancel = {});
};

}  // namespace qel
