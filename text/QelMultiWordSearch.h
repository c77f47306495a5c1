// Many ASCII words searched in one pass over bytes: an Aho-Corasick
// automaton with every transition filled in (a table of states by byte
// classes, only the bytes the words use having classes of their own), so a
// byte costs one table read however many words there are. Occurrences are
// reported by their end, longer words ending at the same byte first; words
// given twice are reported twice. Without MatchCase the text's bytes are
// upper-cased (ASCII) and the words must be given upper-cased.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qel {

class TQelMultiWordSearch {
 public:
  void Build(const std::vector<std::string>& Words, bool MatchCase);
  bool Empty() const { return FWordLength.empty(); }

  // Calls OnMatch(word index, start) for each occurrence that starts at or
  // after From and lies in Text[0, Length), in the order of their ends;
  // stops when OnMatch answers false.
  template <class F>
  void Scan(const unsigned char* Text, std::int64_t From, std::int64_t Length, F&& OnMatch) const {
    std::int32_t state = 0;
    const std::int32_t classes = FClasses;
    for (std::int64_t i = std::max<std::int64_t>(From, 0); i < Length; ++i) {
      state = FNext[std::size_t(state) * std::size_t(classes) + FClass[Text[i]]];
      for (std::int32_t s = FHasOutput[std::size_t(state)] ? state : FOutputLink[std::size_t(state)]; s > 0;
           s = FOutputLink[std::size_t(s)])
        for (std::int32_t k = FOutputFirst[std::size_t(s)]; k >= 0; k = FOutputNext[std::size_t(k)])
          if (!OnMatch(k, i + 1 - FWordLength[std::size_t(k)])) return;
    }
  }

 private:
  std::array<std::uint8_t, 256> FClass{};  // byte (upper-cased without MatchCase) -> class, 0: no word uses it
  std::int32_t FClasses = 1;
  std::vector<std::int32_t> FNext;         // state * classes + class -> state
  std::vector<std::int32_t> FOutputFirst;  // per state: a word ending here, -1 none
  std::vector<std::int32_t> FOutputNext;   // per word: the next word ending at the same state
  std::vector<std::int32_t> FOutputLink;   // per state: the longest proper suffix state with words, 0 none
  std::vector<bool> FHasOutput;
  std::vector<std::int64_t> FWordLength;
};

}  // namespace qel
