// Starts and ends of the hits are one sorted list of targets; the walk over
// the bytes places each target as it reaches it, counting code units, line
// feeds and where the current line started. A hit's line ends at the next
// line feed, which may come chunks later: the hits started on the current
// line wait for it (FPending).
#include "text/QelHitLineMap.h"

#include <emmintrin.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/QelExceptions.h"
#include "platform/QelUnicode.h"

namespace qel {

void TQelHitLineMap::Start(std::vector<TQelTextHit> Hits, TQelHitUnits Units) {
  std::stable_sort(Hits.begin(), Hits.end(),
                   [](const TQelTextHit& a, const TQelTextHit& b) { return a.Start < b.Start; });
  Begin(Units, nullptr);
  FLines.reserve(Hits.size());
  for (const TQelTextHit& h : Hits) Add(h);
  AllAdded();
}

void TQelHitLineMap::Begin(TQelHitUnits Units, TPlaced Placed, bool LineEnds) {
  FUnits = Units;
  FPlaced = std::move(Placed);
  FLineEnds = LineEnds;
  FLines.clear();
  FLive.clear();
  FFirst = FAdded = FNextStart = 0;
  FEnds.clear();
  FAllAdded = false;
  FPending.clear();
  FCarry.clear();
  FByte = FUnit = 0;
  FLine = 1;
  FLineStart = FLineStartUnit = 0;
  FPrev = 0;
  FMissing = 0;
  FFinished = false;
}

void TQelHitLineMap::Add(const TQelTextHit& Hit) {
  FLive.emplace_back().hit = Hit;
  ++FAdded;
}

// Starts in the order added, ends from the heap (a hit's end goes there
// when its start is placed), the earlier first.
TQelHitLineMap::Target TQelHitLineMap::TakeTarget() {
  if (FNextStart < FAdded) {
    const std::int64_t at = LiveAt(FNextStart).hit.Start;
    if (FEnds.empty() || at <= FEnds.front().at) return {at, FNextStart++, false};
  }
  std::pop_heap(FEnds.begin(), FEnds.end());
  const End e = FEnds.back();
  FEnds.pop_back();
  return {e.at, e.hit, true};
}

// Inside: the target falls inside the character at FByte (the second unit
// of a 4-byte sequence, or a byte inside a sequence): a start takes the
// character, an end takes it whole.
void TQelHitLineMap::Place(const Target& T, bool Inside, std::int64_t Len, std::int64_t Width) {
  Live& l = LiveAt(T.hit);
  TQelHitLine& h = l.line;
  if (!T.end) {
    h.Offset = FByte;
    h.Line = FLine;
    h.LineStart = FLineStart;
    h.Column = FUnit - FLineStartUnit;
    l.startUnit = FUnit;
    l.state = 1;
    if (FLineEnds) FPending.push_back(T.hit);
    FEnds.push_back({l.hit.Start + std::max<std::int64_t>(l.hit.Length, 0), T.hit});
    std::push_heap(FEnds.begin(), FEnds.end());
    return;
  }
  const std::int64_t end = Inside ? FByte + Len : FByte;
  const std::int64_t endUnit = Inside ? FUnit + Width : FUnit;
  h.Size = end - h.Offset;
  h.EndLine = Inside || h.Size == 0 || FPrev != '\n' ? FLine : FLine - 1;
  h.EndColumn = h.Column + (endUnit - l.startUnit);
  l.state = 2;
}

void TQelHitLineMap::EndLineAt(std::int64_t LineEnd) {
  for (const std::int64_t i : FPending) {
    Live& l = LiveAt(i);
    l.line.LineEnd = LineEnd;
    l.lineEnded = true;
  }
  FPending.clear();
}

// The hits placed, in the order added, up to the first still waiting.
void TQelHitLineMap::HandOn() {
  while (!FLive.empty()) {
    Live& l = FLive.front();
    if (l.state == 2 && (l.lineEnded || !FLineEnds)) {
      if (FPlaced) {
        FPlaced(l.line);
      } else {
        FLines.push_back(l.line);
      }
    } else if (l.state == -1) {
      ++FMissing;
    } else {
      break;
    }
    FLive.pop_front();
    ++FFirst;
  }
}

template <bool Bytes>
std::size_t TQelHitLineMap::Scan(const unsigned char* P, std::size_t N, bool Eof) {
  // A sequence cut by the end of the bytes waits for more, as the decoder does.
  const std::size_t stop = Eof ? N : N - Utf8UnfinishedTail(std::string_view(reinterpret_cast<const char*>(P), N));
  const unsigned char* const end = Eof ? P + N : P + stop;
  const __m128i lf = _mm_set1_epi8('\n');
  std::size_t i = 0;
  while (i < stop) {
    const std::int64_t here = Bytes ? FByte : FUnit;
    const std::int64_t next = NextAt();
    // Sixteen ASCII bytes at once while no target lies among them.
    if (stop - i >= 16 && next >= here + 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + i));
      if (_mm_movemask_epi8(v) == 0) {
        unsigned feeds = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
        if (feeds) {
          const int first = __builtin_ctz(feeds);
          if (!FPending.empty())
            EndLineAt(FByte + first - ((first > 0 ? P[i + std::size_t(first) - 1] : FPrev) == '\r' ? 1 : 0));
          const int last = 31 - __builtin_clz(feeds);
          FLine += __builtin_popcount(feeds);
          FLineStart = FByte + last + 1;
          FLineStartUnit = FUnit + last + 1;
        }
        FPrev = P[i + 15];
        FByte += 16;
        FUnit += 16;
        i += 16;
        continue;
      }
    }
    const unsigned char c = P[i];
    std::int64_t len = 1, width = 1;
    if (c >= 0x80) {
      const int n = Utf8SequenceLength(P + i, end);
      if (n > 1) len = n;
      if (n == 4) width = 2;
    }
    const std::int64_t span = Bytes ? len : width;
    while (NextAt() < here + span) {
      const Target t = TakeTarget();
      Place(t, t.at > here, len, width);
    }
    if (c == '\n') {
      if (!FPending.empty()) EndLineAt(FByte - (FPrev == '\r' ? 1 : 0));
      ++FLine;
      FLineStart = FByte + 1;
      FLineStartUnit = FUnit + 1;
    }
    FPrev = P[i + std::size_t(len) - 1];
    FByte += len;
    FUnit += width;
    i += std::size_t(len);
    if (Done()) break;
  }
  HandOn();
  return std::min(i, N);
}

void TQelHitLineMap::Feed(std::string_view Bytes) {
  if (Done() || Bytes.empty()) return;
  FCarry.append(Bytes);
  const auto* p = reinterpret_cast<const unsigned char*>(FCarry.data());
  const std::size_t used =
      FUnits == TQelHitUnits::Bytes ? Scan<true>(p, FCarry.size(), false) : Scan<false>(p, FCarry.size(), false);
  FCarry.erase(0, used);
  if (Done()) FCarry.clear();
}

void TQelHitLineMap::Finish() {
  if (FFinished) return;
  FFinished = true;
  FAllAdded = true;
  if (!Done() && !FCarry.empty()) {
    const auto* p = reinterpret_cast<const unsigned char*>(FCarry.data());
    if (FUnits == TQelHitUnits::Bytes) {
      Scan<true>(p, FCarry.size(), true);
    } else {
      Scan<false>(p, FCarry.size(), true);
    }
  }
  FCarry.clear();
  // Targets at or past the end: an end is cut there, a start is missing.
  while (NextAt() < INT64_MAX) {
    const Target t = TakeTarget();
    if (!t.end && t.at > Reached()) {
      LiveAt(t.hit).state = -1;
      continue;
    }
    Place(t, false, 0, 0);
  }
  EndLineAt(FByte);
  HandOn();
  if (!std::is_sorted(FLines.begin(), FLines.end(),
                      [](const TQelHitLine& a, const TQelHitLine& b) { return a.Offset < b.Offset; }))
    std::stable_sort(FLines.begin(), FLines.end(),
                     [](const TQelHitLine& a, const TQelHitLine& b) { return a.Offset < b.Offset; });
}

void TQelHitLineMap::MapFile(int Fd, std::vector<TQelTextHit> Hits, TQelHitUnits Units, std::size_t ChunkSize) {
  Start(std::move(Hits), Units);
  std::string chunk(std::max<std::size_t>(ChunkSize, 16), '\0');
  while (!Done()) {
    const ssize_t n = ::read(Fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EReadError(SysErrorMessage(errno));
    if (n == 0) break;
    Feed(std::string_view(chunk.data(), std::size_t(n)));
  }
  Finish();
}

}  // namespace qel
