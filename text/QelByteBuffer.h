// Bytes that grow without being cleared first: content is read straight into
// the tail, so filling it with zeros before would double the writes of every
// chunk. The storage is kept when the buffer shrinks, so one buffer serves
// file after file without allocating again.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace qel {

class TQelByteBuffer {
 public:
  char* data() { return FData.get(); }
  const char* data() const { return FData.get(); }
  std::size_t size() const { return FSize; }
  std::string_view view() const { return {FData.get(), FSize}; }
  // New bytes are not initialised.
  void Resize(std::size_t n);
  void Append(char c) {
    Resize(FSize + 1);
    FData[FSize - 1] = c;
  }
  void EraseFront(std::size_t n);

 private:
  struct Free {
    void operator()(char* p) const;
  };
  std::unique_ptr<char[], Free> FData;
  std::size_t FSize = 0, FCapacity = 0;
};

}  // namespace qel
