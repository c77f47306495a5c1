/*
 * Collects hits, added in file order, as pieces of the lines they cover (with RunOn, every line up
 * to EndLine). A line waits in FHeld until a later hit's line passes it, then goes to the show
 * callback framed by up to Before and After context lines; Finish flushes the rest.
 */
#include "text/QelHitLines.h"

#include <algorithm>

namespace qel {

TQelHitLines::TQelHitLines(TQelFileLines& File, std::int64_t Before, std::int64_t After, bool RunOn, TShow Show)
    : FFile(File), FBefore(Before), FAfter(After), FRunOn(RunOn), FShow(std::move(Show)) {}

void TQelHitLines::Piece(std::int64_t Number, std::int64_t Start, std::int64_t End, TQelLinePiece P) {
  // Hits come in file order, so their lines mostly extend the list.
  auto it = FHeld.end();
  while (it != FHeld.begin() && std::prev(it)->Number >= Number) --it;
  if (it == FHeld.end() || it->Number != Number) {
    it = FHeld.insert(it, TQelShownLine());
    it->Number = Number;
    it->Start = Start;
    it->End = End;
  }
  // Pieces reach a line in the order of their starts.
  if (FJoin && !it->Pieces.empty() && P.From <= it->Pieces.back().To) {
    // With FJoin, a piece that overlaps or touches the last one widens it instead, so pieces 5 to
    // 9 and 8 to 12 become 5 to 12.
    it->Pieces.back().To = std::max(it->Pieces.back().To, P.To);
    return;
  }
  it->Pieces.push_back(std::move(P));
}

void TQelHitLines::Add(const TQelHitLine& h) {
  // Lines before this hit's line get no more pieces, so they are shown now.
  ShowBefore(h.Line);
  const std::int64_t end = h.Offset + h.Size;
  // The piece is cut at the line's end and never ends before it starts.
  Piece(h.Line, h.LineStart, h.LineEnd, {h.Offset, std::max(h.Offset, std::min(end, h.LineEnd)), true, h});
  if (!FRunOn) return;
  TQelFileLines::TRange r{h.LineStart, h.LineEnd};
  for (std::int64_t line = h.Line + 1; line <= h.EndLine && FFile.LineAfter(r.End, r); ++line)
    Piece(line, r.Start, r.End, {r.Start, std::max(r.Start, std::min(end, r.End)), false, h});
}

void TQelHitLines::Finish() { ShowBefore(INT64_MAX); }

void TQelHitLines::Show(TQelShownLine& Line) {
  Line.Gap = FLast > 0 && Line.Number > FLast + 1;
  FShow(Line);
  FLast = Line.Number;
}

void TQelHitLines::ShowBefore(std::int64_t Next) {
  while (!FHeld.empty() && FHeld.front().Number < Next) {
    TQelShownLine& l = FHeld.front();
    FContext.clear();
    TQelFileLines::TRange r{l.Start, l.End};
    // Context above stops at the last line shown, so no line is shown twice.
    for (std::int64_t line = l.Number - 1; line > FLast && line >= l.Number - FBefore && FFile.LineBefore(r.Start, r);
         --line)
      FContext.push_back(r);
    for (std::size_t i = FContext.size(); i-- > 0;) {
      FContextLine.Number = l.Number - std::int64_t(i) - 1;
      FContextLine.Start = FContext[i].Start;
      FContextLine.End = FContext[i].End;
      Show(FContextLine);
    }
    Show(l);
    // After it, up to the next line that holds a hit.
    const std::int64_t next = FHeld.size() > 1 ? FHeld[1].Number : Next;
    r = {l.Start, l.End};
    for (std::int64_t line = l.Number + 1; line <= l.Number + FAfter && line < next && FFile.LineAfter(r.End, r);
         ++line) {
      FContextLine.Number = line;
      FContextLine.Start = r.Start;
      FContextLine.End = r.End;
      Show(FContextLine);
    }
    FHeld.pop_front();
  }
}

}  // namespace qel
