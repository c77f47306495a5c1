#include "search/QelWalkTask.h"

namespace qel {

void TQelWalkChunk::Prepare() { FBlocks.resize((std::size_t(To - From) * 3 + 1 + kBlock - 1) / kBlock); }

void TQelWalkChunk::Add(const TQelWalkReport& R) {
  std::unique_ptr<TQelWalkReport[]>& block = FBlocks[FCount / kBlock];
  if (!block) block = std::make_unique<TQelWalkReport[]>(kBlock);
  block[FCount % kBlock] = R;
  ++FCount;
}

bool WalkOrderBefore(const TQelWalkUnit& A, const TQelWalkUnit& B) {
  const TQelWalkTask* a = A.Dir;
  const TQelWalkTask* b = B.Dir;
  if (a == b) return A.Chunk < B.Chunk;  // the opening (-1) first
  // Up to the nearest common directory, remembering the subdirectory each
  // side came from (null: the unit is that directory's own).
  const TQelWalkTask* fromA = nullptr;
  const TQelWalkTask* fromB = nullptr;
  while (a->Depth > b->Depth) {
    fromA = a;
    a = a->Parent;
  }
  while (b->Depth > a->Depth) {
    fromB = b;
    b = b->Parent;
  }
  while (a != b) {
    if (a->Depth == 0) return a->Start < b->Start;
    fromA = a;
    a = a->Parent;
    fromB = b;
    b = b->Parent;
  }
  // A directory's own units come before its subdirectories'.
  if (!fromA) return true;
  if (!fromB) return false;
  return fromA->Index < fromB->Index;
}

void FreeWalkTree(std::unique_ptr<TQelWalkTask> Root) {
  std::vector<std::unique_ptr<TQelWalkTask>> stack;
  stack.push_back(std::move(Root));
  while (!stack.empty()) {
    std::unique_ptr<TQelWalkTask> t = std::move(stack.back());
    stack.pop_back();
    if (!t) continue;
    for (auto& c : t->Children) stack.push_back(std::move(c));
  }
}

}  // namespace qel
