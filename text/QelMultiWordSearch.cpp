#include "text/QelMultiWordSearch.h"

#include <algorithm>

#include "platform/QelUpperCase.h"

namespace qel {

void TQelMultiWordSearch::Build(const std::vector<std::string>& Words, bool MatchCase) {
  FClass.fill(0);
  FClasses = 1;
  for (const std::string& w : Words)
    for (const char c : w) {
      const auto b = static_cast<unsigned char>(c);
      if (!FClass[b]) FClass[b] = static_cast<std::uint8_t>(FClasses++);
    }
  if (!MatchCase)  // lower-case text bytes read as their capitals
    for (int b = 'a'; b <= 'z'; ++b) FClass[std::size_t(b)] = FClass[std::size_t(AsciiUpper(b))];
  const std::size_t classes = std::size_t(FClasses);

  // The trie; -1 for a missing edge until the failure links fill it.
  FNext.assign(classes, -1);
  FOutputFirst.assign(1, -1);
  FOutputNext.assign(Words.size(), -1);
  FWordLength.resize(Words.size());
  for (std::size_t k = 0; k < Words.size(); ++k) {
    std::int32_t s = 0;
    for (const char c : Words[k]) {
      const std::size_t at = std::size_t(s) * classes + FClass[static_cast<unsigned char>(c)];
      if (FNext[at] < 0) {
        FNext[at] = std::int32_t(FOutputFirst.size());
        FOutputFirst.push_back(-1);
        FNext.resize(FNext.size() + classes, -1);
      }
      s = FNext[at];
    }
    FWordLength[k] = std::int64_t(Words[k].size());
    // Keep the words of one state in the order given.
    std::int32_t* tail = &FOutputFirst[std::size_t(s)];
    while (*tail >= 0) tail = &FOutputNext[std::size_t(*tail)];
    *tail = std::int32_t(k);
  }
  const std::size_t states = FOutputFirst.size();
  FHasOutput.assign(states, false);
  for (std::size_t s = 0; s < states; ++s) FHasOutput[s] = FOutputFirst[s] >= 0;
  // Breadth first: each state's failure is a shorter state, already complete.
  std::vector<std::int32_t> fail(states, 0), queue;
  FOutputLink.assign(states, 0);
  for (std::size_t c = 0; c < classes; ++c) {
    std::int32_t& t = FNext[c];
    if (t < 0) {
      t = 0;
    } else {
      queue.push_back(t);
    }
  }
  FNext[0] = 0;  // bytes no word uses stay at the root
  for (std::size_t q = 0; q < queue.size(); ++q) {
    const std::int32_t s = queue[q];
    for (std::size_t c = 1; c < classes; ++c) {
      std::int32_t& t = FNext[std::size_t(s) * classes + c];
      const std::int32_t viaFail = FNext[std::size_t(fail[std::size_t(s)]) * classes + c];
      if (t < 0) {
        t = viaFail;
        continue;
      }
      fail[std::size_t(t)] = viaFail;
      FOutputLink[std::size_t(t)] = FHasOutput[std::size_t(viaFail)] ? viaFail : FOutputLink[std::size_t(viaFail)];
      queue.push_back(t);
    }
    FNext[std::size_t(s) * classes] = 0;
  }
}

}  // namespace qel
