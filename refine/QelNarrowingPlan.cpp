/*
 * Copies the code tree into a narrowing plan node by node and splits each word at its wildcard
 * characters into literal runs, so "ab*c?d" gives "ab", "c" and "d". An irregular tree or one
 * without a root gives a plan with no nodes.
 */
#include "refine/QelNarrowingPlan.h"

#include "refine/QelCodeTree.h"
#include "refine/QelContentMatcher.h"

namespace qel {

TQelNarrowingPlan MakeNarrowingPlan(const TQelCodeTree& Tree, const TQelContentOptions& Options) {
  TQelNarrowingPlan plan;
  plan.MatchCase = Options.MatchCase;
  if (!Tree.Regular() || Tree.Root() < 0) return plan;
  for (const TQelCodeNode& c : Tree.Nodes()) {
    TQelNarrowingNode& n = plan.Nodes.emplace_back();
    n.Op = c.Op;
    n.Left = c.Left;
    n.Right = c.Right;
    if (c.Op != opWord) continue;
    String run;
    for (const Char ch : c.Word) {
      // Adjacent wildcards add no empty run, and a word of only wildcards gets no runs at all.
      if (ch == Options.AnySingleCharacter || ch == Options.AnySequenceCharacter) {
        if (!run.empty()) n.Runs.push_back(std::move(run));
        run.clear();
      } else {
        run.push_back(ch);
      }
    }
    if (!run.empty()) n.Runs.push_back(std::move(run));
  }
  plan.Root = Tree.Root();
  return plan;
}

}  // namespace qel
