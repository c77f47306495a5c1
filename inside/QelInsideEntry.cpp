// The module's entry point (qel-inside.so), the one symbol it exports:
// everything else, the libraries' symbols included, stays inside it.
#include <new>

#include "inside/QelInsideExtractor.h"

extern "C" __attribute__((visibility("default"))) qel::TQelSourceExtractor* qel_inside_new_extractor(
    int Abi, const qel::TQelSourceOptions* Options) {
  if (Abi != qel::kQelInsideAbi || !Options) return nullptr;
  return new (std::nothrow) qel::TQelInsideExtractor(*Options);
}
