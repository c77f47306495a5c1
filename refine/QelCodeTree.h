// Compiled code read back as a tree: one node per word and per operator,
// operands under their operator, by the stack effects of the opcode table
// (QelOpcodes.h). The content test turns the tree into its matching nodes,
// the builder window into the nodes it shows.
//
// Code compiled from text is always one tree (or no code at all). Code made
// by hand may not be; it is still read, the way the builder window has always
// shown it, and marked irregular, which is what the content test refuses:
//  - a code that is no integer where an opcode is expected, or an integer
//    beyond 64 bits, is skipped (other unknown integers are skipped too, as
//    the executer skips them, and leave the code regular);
//  - opWord at the end of the code reads an empty word, one followed by a
//    code that is no text reads that code's text (empty for an array);
//  - an operator whose operand is missing (the stack is empty) makes no node:
//    what it popped stays where it was, without a parent, and NOT leaves its
//    missing operand on the stack;
//  - more than one value left at the end: several roots.
#pragma once

#include <vector>

#include "platform/QelTypes.h"
#include "refine/QelOpcodes.h"
#include "refine/QelSegment.h"

namespace qel {

struct TQelCodeNode {
  TQelOpcode Op = opWord;
  int Left = -1;      // AND, OR, NEAR: the left operand; NOT: its operand
  int Right = -1;     // AND, OR, NEAR: the right operand
  int Parent = -1;    // -1: a root
  int CodeIndex = 0;  // where the opcode stands in the code
  String Word;        // opWord: the text as compiled
};

class TQelCodeTree {
 public:
  explicit TQelCodeTree(const TSegment& Code);

  // In code order, so every operand comes before its operator.
  const std::vector<TQelCodeNode>& Nodes() const { return FNodes; }
  const TQelCodeNode& operator[](int Index) const { return FNodes[std::size_t(Index)]; }
  // One tree, or no code at all; nothing skipped as unreadable or missing.
  bool Regular() const { return FRegular; }
  // Of a regular tree: the node whose value is the answer; -1 without code.
  int Root() const { return FRoot; }

 private:
  std::vector<TQelCodeNode> FNodes;
  bool FRegular = true;
  int FRoot = -1;
};

}  // namespace qel
