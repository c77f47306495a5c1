// The words of the content test, prepared once per search: a wildcard word
// gets the matcher's compiled program (fed chunk after chunk by its own
// scan), a plain word the prepared literal search. When every word is a plain
// ASCII word outside any NEAR the file is searched as raw bytes; each word
// then also gets the probes of the vector filter, and from
// kWordsForOnePass words on they are all searched in one pass by the
// many-word automaton instead of one pass each.
#include <algorithm>

#include "refine/QelContentMatcher.h"
#include "refine/QelContentMatcherParts.h"

namespace qel {

namespace {

constexpr std::size_t kWordsForOnePass = 16;

}  // namespace

void TQelContentMatcher::PrepareWords() {
  FBytesOnly = true;
  for (auto& w : FWords) {
    w->wildcard = w->text.find(FOptions.AnySingleCharacter) != String::npos ||
                  w->text.find(FOptions.AnySequenceCharacter) != String::npos;
    if (w->wildcard) {
      w->matcher = std::make_unique<TQelWildcardProcessor>();
      w->matcher->SetMatchCase(FOptions.MatchCase);
      w->matcher->SetWordBreaks(FOptions.WordBreaks);
      w->program = &w->matcher->Prepare(w->text, FOptions.WholeWordsOnly, FOptions.AnySingleCharacter,
                                        FOptions.AnySequenceCharacter);
      FBytesOnly = false;
      continue;
    }
    w->search = std::make_unique<TQelTextSearch>(w->text, FOptions.MatchCase, FOptions.WordBreaks);
    const bool ascii = !w->text.empty() && std::all_of(w->text.begin(), w->text.end(), [](Char c) { return c < 0x80; });
    if (!ascii || w->nearNode >= 0) {
      FBytesOnly = false;
      continue;
    }
    w->bytes.assign(w->text.begin(), w->text.end());
    MakeProbe(w->text.front(), FOptions.MatchCase, w->probeFirst);
    MakeProbe(w->text.back(), FOptions.MatchCase, w->probeLast);
  }
  FMulti = TQelMultiWordSearch();
  FMultiWord.clear();
  if (FBytesOnly && FWords.size() >= kWordsForOnePass) {
    std::vector<std::string> words;
    for (std::size_t i = 0; i < FWords.size(); ++i) {
      words.push_back(FWords[i]->bytes);
      FMultiWord.push_back(int(i));
    }
    FMulti.Build(words, FOptions.MatchCase);
  }
}

}  // namespace qel
