// The content test's tree: AND, OR, NOT, NEAR and word nodes read from the
// compiled code by the shared reader (QelCodeTree.h), and evaluated in three
// values per file. Only regular code is taken, and NEAR only over two words,
// which is all compiled code ever holds; anything else is refused.
//
// A node is decided at most once per file and the decision is carried
// upwards; the operands of a decided node become moot (nothing below it can
// change the answer any more), so a word stops being searched as soon as it
// cannot matter. A file costs a fixed amount per node however deep the tree.
#include "refine/QelContentMatcher.h"

#include <algorithm>

#include "refine/QelCodeTree.h"
#include "refine/QelContentMatcherParts.h"

namespace qel {

bool TQelContentPlan::BuildTree(const TQelCodeTree& Tree) {
  nodes.clear();
  words.clear();
  root = -1;
  if (!Tree.Regular()) return false;
  for (const TQelCodeNode& c : Tree.Nodes()) {
    Node n{};
    n.a = c.Left;
    n.b = c.Right;
    n.parent = c.Parent;
    switch (c.Op) {
      case opWord: {
        n.kind = Node::kWord;
        n.word = int(words.size());
        Word& w = words.emplace_back();
        w.text = c.Word;
        w.node = int(nodes.size());
        break;
      }
      case opAnd: n.kind = Node::kAnd; break;
      case opOr: n.kind = Node::kOr; break;
      case opNot: n.kind = Node::kNot; break;
      case opNear: {
        n.kind = Node::kNear;
        const Node& l = nodes[std::size_t(n.a)];
        const Node& r = nodes[std::size_t(n.b)];
        if (l.kind != Node::kWord || r.kind != Node::kWord) return false;
        Word& lw = words[std::size_t(l.word)];
        Word& rw = words[std::size_t(r.word)];
        lw.nearNode = rw.nearNode = int(nodes.size());
        lw.partner = r.word;
        rw.partner = l.word;
        break;
      }
    }
    nodes.push_back(n);
  }
  root = Tree.Root();
  return true;
}

// A node is decided at most once per file; its parent is then computed from
// its operands' values and, when that decides it too, the same goes on
// upwards. So a file costs at most one step per node, however deep the tree
// (a long chain of OR), and nothing recurses.
void TQelContentMatcher::Decide(int Index, int Value) {
  for (;;) {
    Node& n = FNodes[std::size_t(Index)];
    if (n.value >= 0) return;
    n.value = static_cast<signed char>(Value);
    MarkMoot(Index);
    const int parent = P->nodes[std::size_t(Index)].parent;
    if (parent < 0) return;
    const TQelContentPlan::Node& p = P->nodes[std::size_t(parent)];
    const int l = p.a >= 0 ? FNodes[std::size_t(p.a)].value : -1;
    const int r = p.b >= 0 ? FNodes[std::size_t(p.b)].value : -1;
    int v = -1;
    switch (p.kind) {
      case TQelContentPlan::Node::kAnd: v = (l == 0 || r == 0) ? 0 : (l == 1 && r == 1) ? 1 : -1; break;
      case TQelContentPlan::Node::kOr: v = (l == 1 || r == 1) ? 1 : (l == 0 && r == 0) ? 0 : -1; break;
      case TQelContentPlan::Node::kNot: v = l < 0 ? -1 : 1 - l; break;
      case TQelContentPlan::Node::kNear:  // decided by its pairs, not by its words' presence
      case TQelContentPlan::Node::kWord: break;
    }
    if (v < 0) return;
    Index = parent;
    Value = v;
  }
}

// The operands of a decided node cannot change the answer any more. A node
// already moot has its whole subtree moot, so each node is marked once.
void TQelContentMatcher::MarkMoot(int Index) {
  FMootStack.clear();
  const TQelContentPlan::Node& d = P->nodes[std::size_t(Index)];
  for (const int c : {d.a, d.b})
    if (c >= 0 && !FNodes[std::size_t(c)].moot) FMootStack.push_back(c);
  while (!FMootStack.empty()) {
    const int i = FMootStack.back();
    FMootStack.pop_back();
    Node& m = FNodes[std::size_t(i)];
    if (m.moot) continue;
    m.moot = true;
    const TQelContentPlan::Node& mp = P->nodes[std::size_t(i)];
    for (const int c : {mp.a, mp.b})
      if (c >= 0 && !FNodes[std::size_t(c)].moot) FMootStack.push_back(c);
  }
}

int TQelContentMatcher::Value() const { return FNodes[std::size_t(P->root)].value; }

// After a word was searched to the end of the file: absent unless found,
// and a NEAR whose two words are both searched through has no pair.
void TQelContentMatcher::Finished(Word& W) {
  W.finished = true;
  if (!W.present) Decide(W.p->node, 0);
  if (W.p->nearNode >= 0 && FWords[std::size_t(W.p->partner)].finished && !FNodes[std::size_t(W.p->nearNode)].nearFound)
    Decide(W.p->nearNode, 0);
}

void TQelContentMatcher::FoundNear(Word& W, std::int64_t Position) {
  // Near when the byte positions (twice the character positions) differ by
  // less than the bound.
  W.positions.push_back(Position);
  const std::int64_t radius = (std::int64_t(P->options.NearLength) - 1) / 2;
  const auto& other = FWords[std::size_t(W.p->partner)].positions;
  const auto it = std::lower_bound(other.begin(), other.end(), Position - radius);
  if (it != other.end() && *it <= Position + radius) {
    FNodes[std::size_t(W.p->nearNode)].nearFound = true;
    Decide(W.p->nearNode, 1);
  }
}

}  // namespace qel
