// The words of the content test, prepared once per search (the plan): a wildcard word
// gets the matcher's compiled program (fed chunk after chunk by its own
// scan), a plain word the prepared literal search. When every word is a plain
// ASCII word outside any NEAR the file is searched as raw bytes; each word
// then also gets the probes of the vector filter, and from
// kWordsForOnePass words on they are all searched in one pass by the
// many-word automaton instead of one pass each.
#include <algorithm>

#include "refine/QelCodeTree.h"
#include "refine/QelContentMatcher.h"
#include "refine/QelContentMatcherParts.h"

namespace qel {

namespace {

constexpr std::size_t kWordsForOnePass = 16;

}  // namespace

void TQelContentPlan::PrepareWords() {
  bytesOnly = true;
  for (Word& w : words) {
    w.wildcard = w.text.find(options.AnySingleCharacter) != String::npos ||
                 w.text.find(options.AnySequenceCharacter) != String::npos;
    if (w.wildcard) {
      w.matcher = std::make_unique<TQelWildcardProcessor>();
      w.matcher->SetMatchCase(options.MatchCase);
      w.matcher->SetWordBreaks(options.WordBreaks);
      w.program =
          &w.matcher->Prepare(w.text, options.WholeWordsOnly, options.AnySingleCharacter, options.AnySequenceCharacter);
      bytesOnly = false;
      continue;
    }
    w.search = std::make_unique<TQelTextSearch>(w.text, options.MatchCase, options.WordBreaks);
    const bool ascii = !w.text.empty() && std::all_of(w.text.begin(), w.text.end(), [](Char c) { return c < 0x80; });
    if (!ascii || w.nearNode >= 0) {
      bytesOnly = false;
      continue;
    }
    w.bytes.assign(w.text.begin(), w.text.end());
    MakeProbe(w.text.front(), options.MatchCase, w.probeFirst);
    MakeProbe(w.text.back(), options.MatchCase, w.probeLast);
  }
  countable = bytesOnly && std::all_of(nodes.begin(), nodes.end(),
                                       [](const Node& n) { return n.kind == Node::kWord || n.kind == Node::kOr; });
  for (std::size_t i = 0; countable && i < words.size(); ++i)
    for (std::size_t j = i + 1; countable && j < words.size(); ++j) countable = words[i].bytes != words[j].bytes;
  multi = TQelMultiWordSearch();
  multiWord.clear();
  if (bytesOnly && words.size() >= kWordsForOnePass) {
    std::vector<std::string> all;
    for (std::size_t i = 0; i < words.size(); ++i) {
      all.push_back(words[i].bytes);
      multiWord.push_back(int(i));
    }
    multi.Build(all, options.MatchCase);
  }
}

std::shared_ptr<const TQelContentPlan> MakeContentPlan(const TQelCodeTree& Tree, const TQelContentOptions& Options) {
  auto plan = std::make_shared<TQelContentPlan>();
  plan->options = Options;
  plan->breaks = TQelBreakChars(Options.WordBreaks);
  if (!plan->BuildTree(Tree)) return nullptr;
  plan->PrepareWords();
  return plan;
}

}  // namespace qel
