// The vector filter behind the literal searches, over UTF-16 text
// (TQelTextSearch) and over raw bytes (the content test's byte path):
// candidate starts are tested a vector at a time on the word's first and last
// character, and only those that pass are verified, in order, so the first
// one verified is the leftmost occurrence. AVX2 takes 32 bytes at a time
// where the processor has it, SSE2 16 otherwise; the last starts, fewer than
// a vector, are verified one by one.
//
// A text character c can stand where the probe stands when
// (c | Mask) == Value. With case that is c == the probe. Without case (the
// text side upper-cased, the word given upper-cased) an ASCII probe is
// matched by exactly an ASCII letter and its other case (Mask 0x20), or by
// itself: nothing else upper-cases to an ASCII character. A probe outside
// ASCII has no such description; the caller then searches without the filter.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "platform/QelTypes.h"
#include "platform/QelUpperCase.h"

namespace qel {

template <class T>
struct TQelProbe {
  T Value = 0, Mask = 0;
};

// The probe of a word's character; false without MatchCase for a character
// outside ASCII.
template <class T>
constexpr bool MakeProbe(Char C, bool MatchCase, TQelProbe<T>& P) {
  if (MatchCase) {
    P = {T(C), T(0)};
    return true;
  }
  if (C >= 0x80) return false;
  P.Mask = T(IsAsciiLetter(C) ? 0x20 : 0);
  P.Value = T(C | P.Mask);
  return true;
}

namespace detail {

inline const bool kHaveAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();

// One vector width over one element type: the starts of one vector whose
// first and last characters pass, as movemask bits (kBits per start). No
// vector value crosses a call, so the AVX2 form can be reached from code
// built without AVX and is inlined where it is used.
template <class T>
struct TSse {
  static constexpr int kLanes = 16 / int(sizeof(T)), kBits = int(sizeof(T));
  static unsigned Hits(const T* P, std::int64_t Span, TQelProbe<T> F, TQelProbe<T> L) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + Span));
    if constexpr (sizeof(T) == 1)
      return unsigned(_mm_movemask_epi8(
          _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, _mm_set1_epi8(char(F.Mask))), _mm_set1_epi8(char(F.Value))),
                        _mm_cmpeq_epi8(_mm_or_si128(b, _mm_set1_epi8(char(L.Mask))), _mm_set1_epi8(char(L.Value))))));
    else
      return unsigned(_mm_movemask_epi8(_mm_and_si128(
          _mm_cmpeq_epi16(_mm_or_si128(a, _mm_set1_epi16(short(F.Mask))), _mm_set1_epi16(short(F.Value))),
          _mm_cmpeq_epi16(_mm_or_si128(b, _mm_set1_epi16(short(L.Mask))), _mm_set1_epi16(short(L.Value))))));
  }
};

template <class T>
struct TAvx2 {
  static constexpr int kLanes = 32 / int(sizeof(T)), kBits = int(sizeof(T));
  __attribute__((target("avx2"))) static unsigned Hits(const T* P, std::int64_t Span, TQelProbe<T> F, TQelProbe<T> L) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P + Span));
    if constexpr (sizeof(T) == 1)
      return unsigned(_mm256_movemask_epi8(_mm256_and_si256(
          _mm256_cmpeq_epi8(_mm256_or_si256(a, _mm256_set1_epi8(char(F.Mask))), _mm256_set1_epi8(char(F.Value))),
          _mm256_cmpeq_epi8(_mm256_or_si256(b, _mm256_set1_epi8(char(L.Mask))), _mm256_set1_epi8(char(L.Value))))));
    else
      return unsigned(_mm256_movemask_epi8(_mm256_and_si256(
          _mm256_cmpeq_epi16(_mm256_or_si256(a, _mm256_set1_epi16(short(F.Mask))), _mm256_set1_epi16(short(F.Value))),
          _mm256_cmpeq_epi16(_mm256_or_si256(b, _mm256_set1_epi16(short(L.Mask))),
                             _mm256_set1_epi16(short(L.Value))))));
  }
};

// Whole vectors of starts from I while they end by LastStart; I is left at
// the first start not looked at.
template <class Ops, class T, class Verify>
inline __attribute__((always_inline)) std::int64_t ProbeBlocks(const T* Text, std::int64_t& I, std::int64_t LastStart,
                                                               std::int64_t Span, TQelProbe<T> First, TQelProbe<T> Last,
                                                               Verify& Check) {
  constexpr unsigned kLaneBits = (1u << Ops::kBits) - 1;
  for (; I + Ops::kLanes - 1 <= LastStart; I += Ops::kLanes) {
    unsigned hits = Ops::Hits(Text + I, Span, First, Last);
    while (hits) {
      const int lane = __builtin_ctz(hits) / Ops::kBits;
      if (Check(I + lane)) return I + lane;
      hits &= ~(kLaneBits << (lane * Ops::kBits));
    }
  }
  return -1;
}

template <class T, class Verify>
__attribute__((target("avx2"))) std::int64_t ProbeAvx2(const T* Text, std::int64_t& I, std::int64_t LastStart,
                                                       std::int64_t Span, TQelProbe<T> First, TQelProbe<T> Last,
                                                       Verify& Check) {
  return ProbeBlocks<TAvx2<T>>(Text, I, LastStart, Span, First, Last, Check);
}

}  // namespace detail

// The first start p in [From, LastStart] that passes the probes on Text[p]
// and Text[p + Span] and for which Check(p) holds, or -1. Check verifies the
// whole word at p; the text must hold LastStart + Span + 1 elements.
template <class T, class Verify>
std::int64_t FindByProbes(const T* Text, std::int64_t From, std::int64_t LastStart, std::int64_t Span,
                          TQelProbe<T> First, TQelProbe<T> Last, Verify&& Check) {
  std::int64_t i = From;
  if (detail::kHaveAvx2) {
    const std::int64_t found = detail::ProbeAvx2(Text, i, LastStart, Span, First, Last, Check);
    if (found >= 0) return found;
  }
  const std::int64_t found = detail::ProbeBlocks<detail::TSse<T>>(Text, i, LastStart, Span, First, Last, Check);
  if (found >= 0) return found;
  for (; i <= LastStart; ++i)
    if (Check(i)) return i;
  return -1;
}

}  // namespace qel
