// The text path of the content test: the chunk is decoded to UTF-16 as the
// expression component decodes content (a sequence cut by the chunk's end
// waits for the next chunk) and searched with the text services: plain words
// with the prepared literal search, wildcard words with the matcher's scan,
// which goes on where the last chunk left it. Positions are characters of
// " " + text + " ". Between chunks the text before the earliest position any
// search may still need is dropped; only an operand of NEAR keeps the text
// back to the earliest separator one of its threads started at.
#include <algorithm>

#include "refine/QelContentMatcher.h"
#include "refine/QelContentMatcherParts.h"
#include "text/QelCharacters.h"

namespace qel {

// A plain word's view of the decoded text.
struct TQelContentMatcher::TextView {
  const Char* t;
  std::int64_t len;
  TQelBreakChars breaks;
  static constexpr std::int64_t kAfter = 1;
  std::int64_t Size(const Word& W) const { return std::int64_t(W.p->text.size()); }
  std::int64_t Find(const Word& W, std::int64_t From) const { return W.p->search->Find(t, len, From, true); }
  bool Whole(std::int64_t p, std::int64_t n) const {
    return breaks(t[p - 1]) && (p + n == len ? kContentEndIsBoundary : breaks(t[p + n]));
  }
};

bool TQelContentMatcher::RunText(Source& Src) {
  FText.assign(1, u' ');
  FBase = 0;
  FDecoder.Clear();
  for (;;) {
    const std::size_t want = std::size_t(std::min<std::int64_t>(Src.Remaining(), std::int64_t(FChunkSize)));
    const std::size_t got = want > 0 ? Src.Read(FDecoder.Room(want), want) : 0;
    const bool eof = got == 0 || Src.Remaining() == 0;
    FDecoder.Decode(FText, got, eof);
    if (eof) FText.push_back(u' ');
    ScanText(eof);
    const int v = Value();
    if (v >= 0 || eof) return v == 1;
    std::int64_t keepFrom = FBase + std::int64_t(FText.size());
    for (Word& w : FWords) {
      if (!Active(w) || !Matters(w)) continue;
      keepFrom = std::min(keepFrom, KeepFrom(w));
      if (w.p->nearNode >= 0) {
        // Positions that no later position of the partner can come near.
        const std::int64_t radius = (std::int64_t(P->options.NearLength) - 1) / 2;
        const std::int64_t horizon = NextReport(FWords[std::size_t(w.p->partner)]) - radius;
        while (!w.positions.empty() && w.positions.front() < horizon) w.positions.pop_front();
      }
    }
    keepFrom = std::max(keepFrom, FBase);
    FText.erase(0, std::size_t(keepFrom - FBase));
    FBase = keepFrom;
  }
}

void TQelContentMatcher::ScanText(bool Eof) {
  for (Word& w : FWords) {
    if (!Active(w) || !Matters(w)) continue;
    if (w.p->wildcard) {
      ScanWildcard(w, Eof);
    } else {
      ScanLiteral(w, Eof, TextView{FText.data(), std::int64_t(FText.size()), P->breaks});
    }
    if (Eof) Finished(w);
  }
}

// The search for the next match goes on where the last chunk left it: each
// character is read once however long the word, and the matches come in the
// order and at the positions the executer's calls give.
void TQelContentMatcher::ScanWildcard(Word& W, bool Eof) {
  const std::int64_t len = std::int64_t(FText.size());
  for (;;) {
    if (!W.scanning) {
      W.scan.Start(*W.p->program, W.resume);
      W.scanning = true;
    }
    const TQelWildcardScan::TState state = W.scan.Feed(FText.data(), len, FBase, Eof);
    if (state == TQelWildcardScan::wsRunning) return;
    W.scanning = false;
    if (state == TQelWildcardScan::wsNotFound) {
      W.resume = FBase + len;
      return;
    }
    // Before the end of the text a match is only decided once a character
    // after it was read, so the padding space cannot be involved yet.
    const auto outcome =
        TQelWildcardProcessor::Outcome(W.scan, P->options.WholeWordsOnly, W.resume, Eof ? FBase + len : INT64_MAX);
    Found(W, outcome.result);
    W.resume = outcome.position;  // the next match is searched from where this one left off
    if (!Active(W)) return;
  }
}

// Where a word's search needs the text from, and the earliest position it
// may still report.
std::int64_t TQelContentMatcher::KeepFrom(const Word& W) const {
  if (!W.p->wildcard) return W.resume - 1;  // the whole-word test reads the character before
  if (!W.scanning) return W.resume;
  // Only a NEAR operand goes on after a match, from a point past the match's separator.
  return W.p->nearNode >= 0 ? std::min(W.scan.EarliestStart() + 1, W.scan.NextPosition()) : W.scan.NextPosition();
}

std::int64_t TQelContentMatcher::NextReport(const Word& W) const {
  return W.p->wildcard && W.scanning ? W.scan.EarliestStart() + 1 : W.resume;
}

}  // namespace qel
