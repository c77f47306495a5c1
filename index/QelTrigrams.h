// Character trigrams of file content, as the content test sees the text:
// decoded (UTF-8, each stray byte as its Windows-1252 character), with the
// one space the search puts before and after the content. The case is kept,
// so a search with case needs a word's own trigrams; one without case needs,
// for each window of the word, any trigram whose units upper-case to the
// window's (WordTrigrams).
//
// A trigram is three UTF-16 code units packed into 48 bits (first unit
// highest). ASCII bytes decode to themselves and are never part of a longer
// sequence, so the content is read as runs: an ASCII run is folded byte by
// byte, a run of bytes from 0x80 up is decoded on its own (it holds every
// byte of its sequences). Trigrams of three ASCII units are kept in a bitmap
// of 2^21 bits with the list of bits set (written without a branch: the key
// is always stored, the count moves only for a new one), so an ASCII
// character costs a shift, a bit test and a store; the others go to a small
// open-addressing hash set. Nothing is sorted: a trigram's posting list only
// needs each file once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/QelTypes.h"

namespace qel {

using TQelTrigram = std::uint64_t;

constexpr TQelTrigram MakeTrigram(Char A, Char B, Char C) {
  return (TQelTrigram(A) << 32) | (TQelTrigram(B) << 16) | TQelTrigram(C);
}

// The distinct trigrams of one content at a time; reused from file to file.
class TQelTrigramCollector {
 public:
  TQelTrigramCollector();

  // Starts a content (the leading space is its first character). Once it
  // holds more than Limit distinct trigrams the content is Overflowed(): the
  // collection stops there and Trigrams() is not its set.
  void Begin(std::size_t Limit = SIZE_MAX);
  // The next bytes of the content, cut anywhere.
  void Feed(std::string_view Bytes);
  // Ends the text fed so far and starts another, keeping the set: the
  // streams inside a container are searched apart, each between its own
  // spaces, so no trigram spans two of them.
  void NextText();
  bool Overflowed() const { return FOverflowed || FAsciiCount + FOther.size() > FLimit; }
  // Ends the content; Trigrams() then holds its distinct trigrams, in no
  // particular order.
  void End();
  const std::vector<TQelTrigram>& Trigrams() const { return FResult; }

 private:
  void FeedHigh(std::size_t Keep);  // decodes and adds the pending bytes >= 0x80 but the last Keep
  void AddUnit(Char C);
  void AddOther(TQelTrigram T);
  void GrowOther();

  std::vector<std::uint64_t> FAsciiBits;  // 2^21 bits
  std::vector<std::uint32_t> FAsciiSet;   // the bits set (FAsciiCount of them)
  std::size_t FAsciiCount = 0;
  std::vector<std::uint64_t> FOtherSlots;  // trigram + 1, 0 for a free slot
  std::vector<TQelTrigram> FOther;         // the trigrams in the slots
  std::vector<TQelTrigram> FResult;
  std::string FHigh;  // bytes >= 0x80 not yet decoded: a run, or the start of a sequence cut by a Feed
  std::size_t FLimit = SIZE_MAX;
  bool FOverflowed = false;  // as End found it
  String FDecoded;
  Char FPrev1 = 0, FPrev2 = 0;  // the last two units (FPrev1 the latest)
  int FHave = 0;                // units seen, up to 2
};

// The trigrams a literal needs in the text when it occurs: one group per
// distinct window of three units, a file holding the literal holding at
// least one trigram of every group. With case a group is the window itself.
// Without case the matcher compares upper-cased text units to the literal's
// upper-cased units, so a group is every trigram whose units upper-case to
// the window's (UpperPreimages: at most three per unit in the table, so at
// most 27 per group). Groups are sorted and distinct; empty below three
// units.
std::vector<std::vector<TQelTrigram>> WordTrigrams(StringView Word, bool MatchCase);

// Every unit whose upper-case form (UpperChar) is U, sorted; empty when U is
// no upper-case form.
std::vector<Char> UpperPreimages(Char U);

}  // namespace qel
