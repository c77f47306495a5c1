#include "index/QelTrigrams.h"

#include <algorithm>

#include "platform/QelUnicode.h"
#include "platform/QelUpperCase.h"
#include "text/QelCharacters.h"

namespace qel {

namespace {

constexpr std::size_t kAsciiBits = std::size_t(1) << 21;
// Non-ASCII trigrams are deduplicated once this many are pending, so a large
// binary file does not grow the list without bound.
constexpr std::size_t kOtherCompact = std::size_t(1) << 20;

inline std::uint32_t AsciiKey(unsigned A, unsigned B, unsigned C) { return (A << 14) | (B << 7) | C; }

void SortUnique(std::vector<TQelTrigram>& V) {
  std::sort(V.begin(), V.end());
  V.erase(std::unique(V.begin(), V.end()), V.end());
}

}  // namespace

TQelTrigramCollector::TQelTrigramCollector() : FAsciiBits(kAsciiBits / 64) {}

void TQelTrigramCollector::Begin() {
  FOther.clear();
  FHigh.clear();
  FHave = 0;
  AddUnit(u' ');
}

inline void TQelTrigramCollector::AddUnit(Char C) {
  if (FHave == 2) {
    if ((FPrev2 | FPrev1 | C) < 0x80) {
      const std::uint32_t key = AsciiKey(FPrev2, FPrev1, C);
      std::uint64_t& word = FAsciiBits[key >> 6];
      const std::uint64_t bit = std::uint64_t(1) << (key & 63);
      if (!(word & bit)) {
        word |= bit;
        FAsciiSet.push_back(key);
      }
    } else {
      FOther.push_back(MakeTrigram(FPrev2, FPrev1, C));
      if (FOther.size() >= kOtherCompact * 2) {
        SortUnique(FOther);
        if (FOther.size() >= kOtherCompact) FOther.reserve(FOther.size() * 2);
      }
    }
  } else {
    ++FHave;
  }
  FPrev2 = FPrev1;
  FPrev1 = C;
}

void TQelTrigramCollector::FeedHigh() {
  FDecoded.clear();
  Utf8Append(FDecoded, FHigh, Utf8Policy::Cp1252);
  FHigh.clear();
  for (const Char c : FDecoded) AddUnit(UpperChar(c));
}

void TQelTrigramCollector::Feed(std::string_view Bytes) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(Bytes.data());
  const unsigned char* const end = p + Bytes.size();
  while (p < end) {
    if (*p >= 0x80) {
      const unsigned char* q = p;
      while (q < end && *q >= 0x80) ++q;
      FHigh.append(reinterpret_cast<const char*>(p), std::size_t(q - p));
      p = q;
      continue;
    }
    if (!FHigh.empty()) FeedHigh();
    // The ASCII run, folded with the ASCII part of the upper-casing (which is
    // all of it below 0x80).
    if (FHave < 2) {
      AddUnit(AsciiUpper(Char(*p++)));
      continue;
    }
    unsigned a = FPrev2, b = FPrev1;
    const bool asciiTail = (a | b) < 0x80;
    if (!asciiTail) {
      AddUnit(AsciiUpper(Char(*p++)));
      continue;
    }
    for (; p < end && *p < 0x80; ++p) {
      const unsigned c = AsciiUpper(unsigned(*p));
      const std::uint32_t key = AsciiKey(a, b, c);
      std::uint64_t& word = FAsciiBits[key >> 6];
      const std::uint64_t bit = std::uint64_t(1) << (key & 63);
      if (!(word & bit)) {
        word |= bit;
        FAsciiSet.push_back(key);
      }
      a = b;
      b = c;
    }
    FPrev2 = Char(a);
    FPrev1 = Char(b);
  }
}

void TQelTrigramCollector::End() {
  if (!FHigh.empty()) FeedHigh();
  AddUnit(u' ');
  FResult.clear();
  FResult.swap(FOther);
  for (const std::uint32_t key : FAsciiSet) {
    FAsciiBits[key >> 6] = 0;
    FResult.push_back(MakeTrigram(Char(key >> 14), Char((key >> 7) & 0x7F), Char(key & 0x7F)));
  }
  FAsciiSet.clear();
  SortUnique(FResult);
}

std::vector<TQelTrigram> WordTrigrams(StringView Word) {
  std::vector<TQelTrigram> out;
  if (Word.size() < 3) return out;
  const String upper = UpperText(Word);
  for (std::size_t i = 0; i + 2 < upper.size(); ++i) out.push_back(MakeTrigram(upper[i], upper[i + 1], upper[i + 2]));
  SortUnique(out);
  return out;
}

}  // namespace qel
