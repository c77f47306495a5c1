// The buffer search and the stream scan must agree on every answer and on the
// stop position; tests/text compares them on random texts. The scan is the
// plain restart-on-mismatch loop; the buffer search reaches the same leftmost
// occurrence by skipping, and reconstructs where the scan would have stopped.
#include "text/QelTextSearch.h"

#include <emmintrin.h>

#include <algorithm>

#include "text/QelCharacters.h"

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

TQelTextSearch::TQelTextSearch(StringView Token, bool MatchCase)
    : FToken(Token), FMatchCase(MatchCase), FSeparatorToken(Token.size() == 1 && Token[0] == kSeparatorToken) {
  const std::size_t n = FToken.size();
  FHasSeparator = std::any_of(FToken.begin(), FToken.end(), IsWordSeparator);
  // Horspool: the skip keyed by the low byte of the window's last character,
  // so characters that share it share the smallest skip (never too far).
  const std::int32_t whole = std::int32_t(std::min<std::size_t>(n, INT32_MAX));
  FSkip.fill(whole);
  for (std::size_t i = 0; i + 1 < n; ++i) FSkip[FToken[i] & 0xFF] = std::int32_t(std::min<std::size_t>(n - 1 - i, INT32_MAX));

  // Without case, only an ASCII letter and its other case upper-case to an
  // ASCII letter, and nothing but itself to any other ASCII character; so an
  // ASCII probe is matched by exactly the characters c with
  // (c | 0x20) == letter | 0x20, or c == probe.
  const auto probe = [&](Char t, Char& value, Char& mask) {
    if (FMatchCase) {
      value = t;
      mask = 0;
      return true;
    }
    if (t >= 0x80) return false;
    const bool letter = (t | 0x20) >= u'a' && (t | 0x20) <= u'z';
    mask = letter ? 0x20 : 0;
    value = t | mask;
    return true;
  };
  FProbe = n > 0 && !FSeparatorToken && probe(FToken.front(), FFirstValue, FFirstMask) &&
           probe(FToken.back(), FLastValue, FLastMask);
}

template <bool Fold>
std::int64_t TQelTextSearch::FindAcrossWords(const Char* Text, std::int64_t Length, std::int64_t Start) const {
  const Char* token = FToken.data();
  const std::int64_t n = std::int64_t(FToken.size());
  if (FProbe) {
    // Eight candidate starts at a time, filtered by both probes, verified in
    // order: the first verified one is the leftmost occurrence.
    const __m128i firstValue = _mm_set1_epi16(short(FFirstValue)), firstMask = _mm_set1_epi16(short(FFirstMask));
    const __m128i lastValue = _mm_set1_epi16(short(FLastValue)), lastMask = _mm_set1_epi16(short(FLastMask));
    const std::int64_t lastStart = Length - n;
    std::int64_t p = Start;
    for (; p + 7 <= lastStart; p += 8) {
      const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Text + p)), firstMask);
      const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Text + p + n - 1)), lastMask);
      unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(a, firstValue), _mm_cmpeq_epi16(b, lastValue))));
      while (mask) {
        const int lane = __builtin_ctz(mask) / 2;
        if (MatchesAt<Fold>(Text + p + lane, token, std::size_t(n))) return p + lane;
        mask &= ~(3u << (2 * lane));
      }
    }
    for (; p <= lastStart; ++p)
      if (MatchesAt<Fold>(Text + p, token, std::size_t(n))) return p;
    return -1;
  }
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
    if (IsWordSeparator(c)) break;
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
      if (IsWordSeparator(Text[p])) {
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

std::int64_t FindInText(const Char* Text, std::int64_t Length, std::int64_t Start, StringView Token,
                        bool MatchCase, bool CrossWords) {
  return TQelTextSearch(Token, MatchCase).Find(Text, Length, Start, CrossWords);
}

namespace {

// Character by character with restart one past the previous start after a
// broken partial match; a separator read ends the scan when CrossWords is off.
std::int64_t ScanStream(TStream& Stream, const TQelTextSearch& Search, bool CrossWords) {
  const String& token = Search.Token();
  const bool separatorToken = Search.IsSeparatorToken();
  const bool fold = !Search.MatchCase() && !separatorToken;
  const std::int64_t size = Stream.Size();
  std::int64_t start = Stream.Position();
  std::int64_t pos = start;
  std::size_t i = 0;
  while (pos + 2 <= size) {
    Char c;
    if (Stream.Read(&c, 2) != 2) break;
    pos += 2;
    if (fold) c = UpperChar(c);
    if (separatorToken ? IsWordSeparator(c) : token[i] == c) {
      ++i;
    } else if (i > 0) {
      start += 2;
      pos = Stream.Seek(start, soBeginning);
      i = 0;
    } else {
      start += 2;
    }
    if (!CrossWords && !separatorToken && IsWordSeparator(c)) return -1;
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
      const std::int64_t found = Search.Find(reinterpret_cast<const Char*>(memory->Memory()), memory->Size() / 2,
                                             pos / 2, CrossWords, &stop);
      memory->SetPosition(stop * 2);
      return found < 0 ? -1 : found * 2;
    }
  }
  return ScanStream(Stream, Search, CrossWords);
}

std::int64_t FindInStream(TStream& Stream, StringView Token, bool MatchCase, bool CrossWords) {
  if (Token.empty()) return -1;
  return FindInStream(Stream, TQelTextSearch(Token, MatchCase), CrossWords);
}

}  // namespace qel
