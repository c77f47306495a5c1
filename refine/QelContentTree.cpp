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

bool TQelContentMatcher::BuildTree(const TSegment& Code) {
  FNodes.clear();
  FWords.clear();
  FRoot = -1;
  const TQelCodeTree tree(Code);
  if (!tree.Regular()) return false;
  for (const TQelCodeNode& c : tree.Nodes()) {
    Node n{};
    n.a = c.Left;
    n.b = c.Right;
    n.parent = c.Parent;
    switch (c.Op) {
      case opWord: {
        n.kind = Node::kWord;
        n.word = int(FWords.size());
        auto w = std::make_unique<Word>();
        w->text = c.Word;
        w->node = int(FNodes.size());
        FWords.push_back(std::move(w));
        break;
      }
      case opAnd: n.kind = Node::kAnd; break;
      case opOr: n.kind = Node::kOr; break;
      case opNot: n.kind = Node::kNot; break;
      case opNear: {
        n.kind = Node::kNear;
        const Node& l = FNodes[std::size_t(n.a)];
        const Node& r = FNodes[std::size_t(n.b)];
        if (l.kind != Node::kWord || r.kind != Node::kWord) return false;
        Word& lw = *FWords[std::size_t(l.word)];
        Word& rw = *FWords[std::size_t(r.word)];
        lw.nearNode = rw.nearNode = int(FNodes.size());
        lw.partner = r.word;
        rw.partner = l.word;
        break;
      }
    }
    FNodes.push_back(n);
  }
  FRoot = tree.Root();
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
    MarkMoot(n);
    if (n.parent < 0) return;
    const Node& p = FNodes[std::size_t(n.parent)];
    const int l = p.a >= 0 ? FNodes[std::size_t(p.a)].value : -1;
    const int r = p.b >= 0 ? FNodes[std::size_t(p.b)].value : -1;
    int v = -1;
    switch (p.kind) {
      case Node::kAnd: v = (l == 0 || r == 0) ? 0 : (l == 1 && r == 1) ? 1 : -1; break;
      case Node::kOr: v = (l == 1 || r == 1) ? 1 : (l == 0 && r == 0) ? 0 : -1; break;
      case Node::kNot: v = l < 0 ? -1 : 1 - l; break;
      case Node::kNear:  // decided by its pairs, not by its words' presence
      case Node::kWord: break;
    }
    if (v < 0) return;
    Index = n.parent;
    Value = v;
  }
}

// The operands of a decided node cannot change the answer any more. A node
// already moot has its whole subtree moot, so each node is marked once.
void TQelContentMatcher::MarkMoot(const Node& N) {
  FMootStack.clear();
  for (const int c : {N.a, N.b})
    if (c >= 0 && !FNodes[std::size_t(c)].moot) FMootStack.push_back(c);
  while (!FMootStack.empty()) {
    Node& m = FNodes[std::size_t(FMootStack.back())];
    FMootStack.pop_back();
    if (m.moot) continue;
    m.moot = true;
    for (const int c : {m.a, m.b})
      if (c >= 0 && !FNodes[std::size_t(c)].moot) FMootStack.push_back(c);
  }
}

int TQelContentMatcher::Value() const { return FNodes[std::size_t(FRoot)].value; }

// After a word was searched to the end of the file: absent unless found,
// and a NEAR whose two words are both searched through has no pair.
void TQelContentMatcher::Finished(Word& W) {
  W.finished = true;
  if (!W.present) Decide(W.node, 0);
  if (W.nearNode >= 0 && FWords[std::size_t(W.partner)]->finished && !FNodes[std::size_t(W.nearNode)].nearFound)
    Decide(W.nearNode, 0);
}

// Whether the word's presence can still change the answer: not when a node
// above it is decided (an AND with a false operand, an OR with a true one).
// Such decisions never change back, so a word that stops mattering never
// matters again.
bool TQelContentMatcher::Matters(const Word& W) const { return FCollect || !FNodes[std::size_t(W.node)].moot; }

bool TQelContentMatcher::Active(const Word& W) const {
  if (W.text.empty()) return false;
  if (FCollect) return true;
  if (W.nearNode < 0) return !W.present;
  return !FNodes[std::size_t(W.nearNode)].nearFound && FOptions.NearLength > 0;
}

void TQelContentMatcher::Found(Word& W, std::int64_t Position) {
  if (FCollect) W.hits.push_back(Position);
  if (W.nearNode < 0) {
    W.present = true;
    Decide(W.node, 1);
    return;
  }
  // Near when the byte positions (twice the character positions) differ by
  // less than the bound.
  W.positions.push_back(Position);
  const std::int64_t radius = (std::int64_t(FOptions.NearLength) - 1) / 2;
  const auto& other = FWords[std::size_t(W.partner)]->positions;
  const auto it = std::lower_bound(other.begin(), other.end(), Position - radius);
  if (it != other.end() && *it <= Position + radius) {
    FNodes[std::size_t(W.nearNode)].nearFound = true;
    Decide(W.nearNode, 1);
  }
}

}  // namespace qel
