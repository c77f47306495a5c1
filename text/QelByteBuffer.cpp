#include "text/QelByteBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace qel {

void TQelByteBuffer::Free::operator()(char* p) const { std::free(p); }

void TQelByteBuffer::Resize(std::size_t n) {
  if (n > FCapacity) {
    const std::size_t capacity = std::max(n, FCapacity + FCapacity / 2);
    char* p = static_cast<char*>(std::realloc(FData.get(), capacity));
    if (!p) throw std::bad_alloc();
    FData.release();
    FData.reset(p);
    FCapacity = capacity;
  }
  FSize = n;
}

// A buffer never grown has no storage: memmove must not see its null pointer.
void TQelByteBuffer::EraseFront(std::size_t n) {
  n = std::min(n, FSize);
  if (n == 0) return;
  if (n < FSize) std::memmove(FData.get(), FData.get() + n, FSize - n);
  FSize -= n;
}

}  // namespace qel
