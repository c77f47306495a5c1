// The lines a front end shows of a found file: each line that holds a hit,
// with the hits' pieces on it, and up to Before and After lines of context
// around it, in file order, every line once. qelgrep's line printer and the
// window's preview both take their lines from here; the hits come placed
// (TQelHitLineMap) and the lines' bytes from the file (TQelFileLines).
//
// Hits are added one at a time in file order and lines are handed on as soon
// as no later hit can change them, so a file with millions of hits needs no
// more memory than one with a few: only lines a hit reaches into that no
// later hit has passed yet are held. A hit that runs over line feeds (a
// wildcard match) marks a piece of every line it covers when RunOn is set;
// otherwise only its first line. Context before a line is found by walking
// back from it, context after by walking forward, each stopping where the
// previous or the next hit line's lines are.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "text/QelFileLines.h"
#include "text/QelHitLineMap.h"

namespace qel {

// A hit's bytes on one line.
struct TQelLinePiece {
  std::int64_t From = 0, To = 0;  // within the line's bytes; To may equal From (an empty hit)
  bool First = true;              // the hit starts on this line, else it runs on from an earlier one
  TQelHitLine Hit;
};

struct TQelShownLine {
  std::int64_t Number = 0;            // 1-based
  std::int64_t Start = 0, End = 0;    // the line's bytes, without LF or CRLF
  bool Gap = false;                   // lines were left out since the file's last line shown
  std::vector<TQelLinePiece> Pieces;  // in the order the hits came; none: a context line
  bool Hit() const { return !Pieces.empty(); }
};

class TQelHitLines {
 public:
  using TShow = std::function<void(const TQelShownLine& Line)>;
  // File must stay open while hits are added.
  TQelHitLines(TQelFileLines& File, std::int64_t Before, std::int64_t After, bool RunOn, TShow Show);

  // Pieces of a line that overlap or touch become one, for a front end that
  // shows only the runs of hits (HitRuns): a line with a million hits that
  // overlap holds one piece, not a million.
  void JoinPieces(bool On) { FJoin = On; }

  // The next hit, by offset. May show earlier lines; raises EReadError.
  void Add(const TQelHitLine& Hit);
  // Shows what is held.
  void Finish();

 private:
  void Piece(std::int64_t Number, std::int64_t Start, std::int64_t End, TQelLinePiece P);
  // Shows the held lines before line Next with their context.
  void ShowBefore(std::int64_t Next);
  void Show(TQelShownLine& Line);

  TQelFileLines& FFile;
  const std::int64_t FBefore, FAfter;
  const bool FRunOn;
  bool FJoin = false;
  TShow FShow;
  std::deque<TQelShownLine> FHeld;  // by number
  std::int64_t FLast = 0;           // the last line shown; 0: none yet
  std::vector<TQelFileLines::TRange> FContext;
  TQelShownLine FContextLine;
};

}  // namespace qel
