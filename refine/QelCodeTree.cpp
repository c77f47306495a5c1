// The stack holds node numbers; -1 is a missing value, left by a NOT whose
// operand was missing, so that what follows pops exactly what the builder
// window's stack of nodes gave it.
#include "refine/QelCodeTree.h"

namespace qel {

TQelCodeTree::TQelCodeTree(const TSegment& Code) {
  std::vector<int> stack;
  const auto pop = [&stack] {
    if (stack.empty()) return -1;
    const int top = stack.back();
    stack.pop_back();
    return top;
  };
  for (int i = 0; i < Code.Count(); ++i) {
    const TVariant& c = Code.At(i);
    std::int64_t value;
    if (!c.IsInteger() || !c.TryGetInt64(value)) {
      FRegular = false;
      continue;
    }
    const TQelOpcodeInfo* info = OpcodeInfo(value);
    if (!info) continue;
    TQelCodeNode n;
    n.Op = info->Op;
    n.CodeIndex = i;
    if (info->Operands > 0) {
      // opWord, the one opcode with a code operand: its text.
      const TVariant& text = Code.At(++i);
      if (!text.IsText()) FRegular = false;
      if (!text.IsArray()) n.Word = text.AsString();
    }
    if (info->Pops == 2) {
      n.Right = pop();
      n.Left = pop();
      if (n.Left < 0 || n.Right < 0) {
        FRegular = false;
        continue;
      }
    } else if (info->Pops == 1) {
      n.Left = pop();
      if (n.Left < 0) {
        FRegular = false;
        stack.push_back(-1);
        continue;
      }
    }
    const int index = int(FNodes.size());
    if (n.Left >= 0) FNodes[std::size_t(n.Left)].Parent = index;
    if (n.Right >= 0) FNodes[std::size_t(n.Right)].Parent = index;
    FNodes.push_back(std::move(n));
    stack.push_back(index);
  }
  if (stack.size() > 1 || (stack.size() == 1 && stack.back() < 0)) FRegular = false;
  if (FRegular && !stack.empty()) FRoot = stack.back();
}

}  // namespace qel
