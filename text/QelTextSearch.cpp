// The buffer search and the stream scan must agree on every answer and on the
// stop position; tests/text compares them on random texts. The scan is the
// plain restart-on-mismatch loop; the buffer search reaches the same leftmost
// occurrence by skipping, and reconstructs where the scan would have stopped.
#include "text/QelTextSearch.h"

#include <algorithm>

#include "text/QelCharacters.h"
#include "text/QelProbeSearch.h"

namespace qel {

namespace {

template <bool Fold>
inline Char Key(Char c) {
  if constexpr (Fold) return UpperChar(c);
  return c;
}

template <bool Fold>
inline bool MatchesAt(const Char* text, const Char* token, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (Key<Fold>(text[i]) != token[i]) return false;
  return true;
}

}  // namespace

TQelTextSearch::TQelTextSearch(StringView Token, bool MatchCase, TQelWordBreaks Breaks)
    : FToken(Token),
      FMatchCase(MatchCase),
      FBreaks(Breaks),
      FSeparatorToken(Token.size() == 1 && Token[0] == kSeparatorToken) {
  const std::size_t n = FToken.size();
  FHasSeparator = std::any_of(FToken.begin(), FToken.end(), FBreaks);
  // Horspool: the skip keyed by the low byte of the window's last character,
  // so characters that share it share the smallest skip (never too far).
  const std::int32_t whole = std::int32_t(std::min<std::size_t>(n, INT32_MAX));
  FSkip.fill(whole);
  for (std::size_t i = 0; i + 1 < n; ++i)
    FSkip[FToken[i] & 0xFF] = std::int32_t(std::min<std::size_t>(n - 1 - i, INT32_MAX));

  FProbe = n > 0 && !FSeparatorToken && MakeProbe(FToken.front(), FMatchCase, FFirst) &&
           MakeProbe(FToken.back(), FMatchCase, FLast);
}

template <bool Fold>
std::int64_t TQelTextSearch::FindAcrossWords(const Char* Text, std::int64_t Length, std::int64_t Start) const {
  const Char* token = FToken.data();
  const std::int64_t n = std::int64_t(FToken.size());
  if (FProbe)
    return FindByProbes(Text, Start, Length - n, n - 1, FFirst, FLast,
                        [&](std::int64_t p) { return MatchesAt<Fold>(Text + p, token, std::size_t(n)); });
  if (n == 1) {
    for (std::int64_t p = Start; p < Length; ++p)
      if (Key<Fold>(Text[p]) == token[0]) return p;
    return -1;
  }
  const Char last = token[n - 1];
  for (std::int64_t p = Start; p <= Length - n;) {
    const Char c = Key<Fold>(Text[p + n - 1]);
    if (c == last && MatchesAt<Fold>(Text + p, token, std::size_t(n - 1))) return p;
    p += FSkip[c & 0xFF];
  }
  return -1;
}

// Inside a word every occurrence ends before the first separator, so one pass
// finds it or reaches that separator. The scan would then stop at the
// separator; where the stream stands depends on which attempt read it: the
// earliest start whose partial match runs up to the separator.
template <bool Fold>
std::int64_t TQelTextSearch::FindInWord(const Char* Text, std::int64_t Length, std::int64_t Start,
                                        std::int64_t& Stop) const {
  const Char* token = FToken.data();
  const std::int64_t n = std::int64_t(FToken.size());
  std::int64_t q = Start;
  for (; q < Length; ++q) {
    const Char c = Text[q];
    if (FBreaks(c)) break;
    if (!FHasSeparator && q <= Length - n && Key<Fold>(c) == token[0] &&
        MatchesAt<Fold>(Text + q + 1, token + 1, std::size_t(n - 1))) {
      Stop = q;
      return q;
    }
  }
  if (q >= Length) {
    Stop = q;
    return -1;
  }
  std::int64_t a = std::max(Start, q - (n - 1));
  while (a < q && !MatchesAt<Fold>(Text + a, token, std::size_t(q - a))) ++a;
  const std::int64_t matched = q - a;
  if (Key<Fold>(Text[q]) == token[matched] || matched == 0)
    Stop = q + 1;  // read as part of the match, or as a fresh start
  else
    Stop = a + 1;  // broke a partial match: the scan had restarted one past its start
  return -1;
}

std::int64_t TQelTextSearch::Find(const Char* Text, std::int64_t Length, std::int64_t Start, bool CrossWords,
                                  std::int64_t* Stop) const {
  Start = std::max<std::int64_t>(Start, 0);
  std::int64_t stop = Start;
  std::int64_t result = -1;
  if (FToken.empty()) {
    // nothing is read
  } else if (FSeparatorToken) {
    stop = std::max(Start, Length);
    for (std::int64_t p = Start; p < Length; ++p)
      if (FBreaks(Text[p])) {
        stop = result = p;
        break;
      }
  } else if (!CrossWords) {
    result = FMatchCase ? FindInWord<false>(Text, Length, Start, stop) : FindInWord<true>(Text, Length, Start, stop);
  } else {
    result = FMatchCase ? FindAcrossWords<false>(Text, Length, Start) : FindAcrossWords<true>(Text, Length, Start);
    stop = result >= 0 ? result : std::max(Start, Length);
  }
  if (Stop) *Stop = stop;
  return result;
}

std::int64_t FindInText(const Char* Text, std::int64_t Length, std::int64_t Start, StringView Token, bool MatchCase,
                        bool CrossWords, TQelWordBreaks Breaks) {
  return TQelTextSearch(Token, MatchCase, Breaks).Find(Text, Length, Start, CrossWords);
}

namespace {

// Character by character with restart one past the previous start after a
// broken partial match; a separator read ends the scan when CrossWords is off.
std::int64_t ScanStream(TStream& Stream, const TQelTextSearch& Search, bool CrossWords) {
  const String& token = Search.Token();
  const bool separatorToken = Search.IsSeparatorToken();
  const bool fold = !Search.MatchCase() && !separatorToken;
  const TQelBreakChars& breaks = Search.Breaks();
  const std::int64_t size = Stream.Size();
  std::int64_t start = Stream.Position();
  std::int64_t pos = start;
  std::size_t i = 0;
  while (pos + 2 <= size) {
    Char c;
    if (Stream.Read(&c, 2) != 2) break;
    pos += 2;
    if (fold) c = UpperChar(c);
    if (separatorToken ? breaks(c) : token[i] == c) {
      ++i;
    } else if (i > 0) {
      start += 2;
      pos = Stream.Seek(start, soBeginning);
      i = 0;
    } else {
      start += 2;
    }
    if (!CrossWords && !separatorToken && breaks(c)) return -1;
    if (i == token.size()) {
      Stream.SetPosition(start);
      return start;
    }
  }
  return -1;
}

}  // namespace

std::int64_t FindInStream(TStream& Stream, const TQelTextSearch& Search, bool CrossWords) {
  if (Search.Token().empty()) return -1;
  if (auto* memory = dynamic_cast<TMemoryStream*>(&Stream)) {
    const std::int64_t pos = memory->Position();
    if (pos % 2 == 0) {
      std::int64_t stop;
      const std::int64_t found =
          Search.Find(reinterpret_cast<const Char*>(memory->Memory()), memory->Size() / 2, pos / 2, CrossWords, &stop);
      memory->SetPosition(stop * 2);
      return found < 0 ? -1 : found * 2;
    }
  }
  return ScanStream(Stream, Search, CrossWords);
}

std::int64_t FindInStream(TStream& Stream, StringView Token, bool MatchCase, bool CrossWords, TQelWordBreaks Breaks) {
  if (Token.empty()) return -1;
  return FindInStream(Stream, TQelTextSearch(Token, MatchCase, Breaks), CrossWords);
}

}  // namespace qel
