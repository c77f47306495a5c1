/*
 * Gathers the distinct trigrams of a content and builds the trigram groups a search literal needs.
 * Windows of three ASCII units set a bit in a 2^21-bit map and append their key to a list; any
 * other window goes to an open-addressing set that holds trigram + 1, with FOther listing what it
 * holds. Bytes from 0x80 up wait in FHigh and are decoded before AddUnit sees them. End gathers
 * both sets into FResult and clears only the bits and slots that were used, so the next Begin
 * finds them empty.
 */
#include "index/QelTrigrams.h"

#include <algorithm>

#include "platform/QelUnicode.h"
#include "platform/QelUpperCase.h"
#include "text/QelCharacters.h"

namespace qel {

namespace {

// Three 7-bit ASCII units give a 21-bit key.
constexpr std::size_t kAsciiBits = std::size_t(1) << 21;
constexpr std::uint32_t kAsciiMask = kAsciiBits - 1;

// For "abc": (0x61 << 14) | (0x62 << 7) | 0x63 = 1601891.
inline std::uint32_t AsciiKey(unsigned A, unsigned B, unsigned C) { return (A << 14) | (B << 7) | C; }

// AddOther, GrowOther and End must all hash with this, because End clears slots by walking each
// trigram's probe chain.
inline std::size_t Mix(TQelTrigram T) { return std::size_t((T * 0x9E3779B97F4A7C15ull) >> 20); }

}  // namespace

// 2^21 / 64 = 32768 words of bits; the slot count stays a power of two so that size - 1 works as a
// mask.
TQelTrigramCollector::TQelTrigramCollector() : FAsciiBits(kAsciiBits / 64), FOtherSlots(1024) {}

// Begin resets neither the bitmap nor the slots; it relies on the previous End having cleared
// them.
void TQelTrigramCollector::Begin(std::size_t Limit) {
  FLimit = Limit;
  FOverflowed = false;
  FHigh.clear();
  FHave = 0;
  // FHave is 0 here, so the space is only counted.
  AddUnit(u' ');
}

void TQelTrigramCollector::GrowOther() {
  // Reinserts from the FOther list, because the old slots hold trigram + 1 rather than the
  // trigrams.
  std::vector<std::uint64_t> slots(FOtherSlots.size() * 2);
  const std::size_t mask = slots.size() - 1;
  for (const TQelTrigram t : FOther) {
    std::size_t i = Mix(t) & mask;
    while (slots[i]) i = (i + 1) & mask;
    slots[i] = t + 1;
  }
  FOtherSlots.swap(slots);
}

void TQelTrigramCollector::AddOther(TQelTrigram T) {
  const std::size_t mask = FOtherSlots.size() - 1;
  std::size_t i = Mix(T) & mask;
  for (; FOtherSlots[i]; i = (i + 1) & mask)
    if (FOtherSlots[i] == T + 1) return;
  FOtherSlots[i] = T + 1;
  FOther.push_back(T);
  // Keeping the table at most half full ensures every probe meets a free slot.
  if (FOther.size() * 2 > FOtherSlots.size()) GrowOther();
}

inline void TQelTrigramCollector::AddUnit(Char C) {
  if (FHave == 2) {
    // The window can be keyed only when all three units are ASCII.
    if ((FPrev2 | FPrev1 | C) < 0x80) {
      const std::uint32_t key = AsciiKey(FPrev2, FPrev1, C);
      std::uint64_t& word = FAsciiBits[key >> 6];
      const std::uint64_t bit = std::uint64_t(1) << (key & 63);
      if (!(word & bit)) {
        word |= bit;
        if (FAsciiCount == FAsciiSet.size()) FAsciiSet.resize(FAsciiSet.size() * 2 + 64);
        FAsciiSet[FAsciiCount++] = key;
      }
    } else {
      AddOther(MakeTrigram(FPrev2, FPrev1, C));
    }
  } else {
    ++FHave;
  }
  FPrev2 = FPrev1;
  FPrev1 = C;
}

void TQelTrigramCollector::FeedHigh(std::size_t Keep) {
  FDecoded.clear();
  // The last Keep bytes are a sequence cut off by the end of a Feed; they wait for the bytes that
  // complete them.
  Utf8Append(FDecoded, std::string_view(FHigh).substr(0, FHigh.size() - Keep), Utf8Policy::Cp1252);
  FHigh.erase(0, FHigh.size() - Keep);
  for (const Char c : FDecoded) AddUnit(c);
}

void TQelTrigramCollector::Feed(std::string_view Bytes) {
  if (Overflowed()) return;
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
    // A run of high bytes ends here, so it is decoded first to keep the units in text order.
    if (!FHigh.empty()) FeedHigh(0);
    // An ASCII run, folded into the rolling key once the two units before
    // are ASCII too.
    if (FHave < 2 || (FPrev2 | FPrev1) >= 0x80) {
      AddUnit(Char(*p++));
      continue;
    }
    // The loop stores a key for every byte, new or not, so the list needs room for one key per
    // remaining byte.
    if (FAsciiSet.size() < FAsciiCount + std::size_t(end - p) + 1)
      FAsciiSet.resize(FAsciiCount + std::size_t(end - p) + 1);
    std::uint32_t* const set = FAsciiSet.data();
    std::uint64_t* const bits = FAsciiBits.data();
    std::size_t count = FAsciiCount;
    // Each shift adds a byte and the mask drops the oldest unit: after "ab", a 'c' yields the key
    // of "abc".
    std::uint32_t key = AsciiKey(0, FPrev2, FPrev1);
    unsigned c = FPrev1;
    for (; p < end && *p < 0x80; ++p) {
      c = unsigned(*p);
      key = ((key << 7) | c) & kAsciiMask;
      std::uint64_t& word = bits[key >> 6];
      const std::uint64_t bit = std::uint64_t(1) << (key & 63);
      set[count] = key;
      count += (word & bit) == 0;
      word |= bit;
    }
    FAsciiCount = count;
    // Bits 7 to 13 of the last key hold the unit before the latest.
    FPrev2 = Char((key >> 7) & 0x7F);
    FPrev1 = Char(c);
  }
  // A line of text without ASCII (CJK) would otherwise wait whole, decoded
  // and all, for its end.
  if (!FHigh.empty()) FeedHigh(Utf8UnfinishedTail(FHigh));
}

// The closing space ends the old text; with FHave at 0, no window spans both texts.
void TQelTrigramCollector::NextText() {
  if (!FHigh.empty()) FeedHigh(0);
  AddUnit(u' ');
  FHave = 0;
  AddUnit(u' ');
}

void TQelTrigramCollector::End() {
  if (!FHigh.empty()) FeedHigh(0);
  AddUnit(u' ');
  // This is latched before the counts that Overflowed() reads are reset.
  FOverflowed = Overflowed();
  FResult.clear();
  FResult.swap(FOther);
  const std::size_t others = FResult.size();
  for (std::size_t i = 0; i < FAsciiCount; ++i) {
    const std::uint32_t key = FAsciiSet[i];
    // Zeroing the whole word is enough, because every bit set in it is also in the list.
    FAsciiBits[key >> 6] = 0;
    FResult.push_back(MakeTrigram(Char(key >> 14), Char((key >> 7) & 0x7F), Char(key & 0x7F)));
  }
  FAsciiCount = 0;
  // Clears the slots the content used, or all of them when that is cheaper.
  if (others * 8 > FOtherSlots.size()) {
    std::fill(FOtherSlots.begin(), FOtherSlots.end(), 0);
  } else {
    const std::size_t mask = FOtherSlots.size() - 1;
    for (std::size_t k = 0; k < others; ++k) {
      const TQelTrigram t = FResult[k];
      // Clearing from the hash up to the first free slot empties every slot on the chain, whatever
      // order the trigrams come in.
      for (std::size_t i = Mix(t) & mask; FOtherSlots[i]; i = (i + 1) & mask) FOtherSlots[i] = 0;
    }
  }
}

std::vector<Char> UpperPreimages(Char U) {
  // (upper form, unit) for every unit that upper-cases to another: about
  // 700 pairs, made once from the table.
  static const std::vector<std::pair<Char, Char>> others = [] {
    std::vector<std::pair<Char, Char>> v;
    for (unsigned c = 0; c < 0x10000; ++c)
      if (UpperChar(Char(c)) != Char(c)) v.emplace_back(UpperChar(Char(c)), Char(c));
    std::sort(v.begin(), v.end());
    return v;
  }();
  std::vector<Char> out;
  if (UpperChar(U) == U) out.push_back(U);
  for (auto it = std::lower_bound(others.begin(), others.end(), std::pair<Char, Char>(U, 0));
       it != others.end() && it->first == U; ++it)
    out.push_back(it->second);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::vector<TQelTrigram>> WordTrigrams(StringView Word, bool MatchCase) {
  std::vector<std::vector<TQelTrigram>> out;
  if (Word.size() < 3) return out;
  const String units = MatchCase ? String(Word) : UpperText(Word);
  for (std::size_t i = 0; i + 2 < units.size(); ++i) {
    std::vector<TQelTrigram>& group = out.emplace_back();
    if (MatchCase) {
      group.push_back(MakeTrigram(units[i], units[i + 1], units[i + 2]));
      continue;
    }
    const std::vector<Char> a = UpperPreimages(units[i]), b = UpperPreimages(units[i + 1]),
                            c = UpperPreimages(units[i + 2]);
    for (const Char x : a)
      for (const Char y : b)
        for (const Char z : c) group.push_back(MakeTrigram(x, y, z));
    // A window of units nothing upper-cases to can never match: the group
    // stays empty, and so does the literal's list.
  }
  // Duplicate windows collapse: "aaaa" has two equal windows and yields one group.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace qel
