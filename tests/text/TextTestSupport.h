// Helpers shared by the text tests.
#pragma once

#include <algorithm>
#include <cstring>
#include <random>

#include "platform/QelStream.h"
#include "platform/QelTypes.h"
#include "text/QelTextStream.h"

namespace qel::test {

// A stream over a byte buffer that is not a TMemoryStream, so the searches
// take their general, one-character-at-a-time path.
class TPlainStream : public TStream {
 public:
  explicit TPlainStream(std::string bytes = {}) : FBytes(std::move(bytes)) {}
  std::int64_t Read(void* Buffer, std::int64_t Count) override {
    const std::int64_t n =
        std::clamp<std::int64_t>(std::int64_t(FBytes.size()) - FPos, 0, std::max<std::int64_t>(Count, 0));
    std::memcpy(Buffer, FBytes.data() + FPos, std::size_t(n));
    FPos += n;
    return n;
  }
  std::int64_t Write(const void* Buffer, std::int64_t Count) override {
    if (FPos + Count > std::int64_t(FBytes.size())) FBytes.resize(std::size_t(FPos + Count));
    std::memcpy(FBytes.data() + FPos, Buffer, std::size_t(Count));
    FPos += Count;
    return Count;
  }
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
    FPos = std::max<std::int64_t>(0, (Origin == soBeginning ? 0
                                      : Origin == soCurrent ? FPos
                                                            : std::int64_t(FBytes.size())) +
                                         Offset);
    return FPos;
  }

 private:
  std::string FBytes;
  std::int64_t FPos = 0;
};

template <class Stream>
void Fill(Stream& s, StringView text) {
  WriteWideText(text, s);
  s.SetPosition(0);
}

// A random text of n characters drawn from alphabet.
inline String RandomText(std::mt19937& rng, StringView alphabet, std::size_t n) {
  String s;
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  for (std::size_t i = 0; i < n; ++i) s.push_back(alphabet[pick(rng)]);
  return s;
}

}  // namespace qel::test
