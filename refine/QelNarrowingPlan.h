// What an index needs of an expression to rule files out: per node of the
// code tree, the literal texts a file must hold for a word to occur (the
// word itself, or each run of a wildcard word between its wildcards), and
// how nodes combine (AND and NEAR need both operands, OR either, NOT
// nothing). Made once per query from the code tree; the index turns the
// texts into its trigram lists (index/QelIndexNarrowing.h).
#pragma once

#include <vector>

#include "platform/QelTypes.h"
#include "refine/QelOpcodes.h"

namespace qel {

class TQelCodeTree;
struct TQelContentOptions;

struct TQelNarrowingNode {
  TQelOpcode Op = opWord;
  int Left = -1, Right = -1;
  std::vector<String> Runs;  // opWord: the literal texts, as compiled
};

struct TQelNarrowingPlan {
  // In code order (operands first); empty when the code is not one regular
  // tree, which leaves every file possible.
  std::vector<TQelNarrowingNode> Nodes;
  int Root = -1;
  bool MatchCase = false;  // the runs are compared with case
};

TQelNarrowingPlan MakeNarrowingPlan(const TQelCodeTree& Tree, const TQelContentOptions& Options);

}  // namespace qel
