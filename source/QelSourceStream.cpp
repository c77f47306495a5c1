/*
 * Finds the place an offset falls in, and replays already-read bytes before the rest of a stream.
 */
#include "source/QelSourceStream.h"

#include <algorithm>
#include <cstring>

namespace qel {

const TQelSourcePlace* PlaceAt(const std::vector<TQelSourcePlace>& Places, std::int64_t Offset) {
  // Places must be sorted by Offset. With places at 0 and 100, offset 100 gives the second place,
  // 50 the first, and -1 none.
  const auto it = std::upper_bound(Places.begin(), Places.end(), Offset,
                                   [](std::int64_t o, const TQelSourcePlace& p) { return o < p.Offset; });
  return it == Places.begin() ? nullptr : &*(it - 1);
}

std::size_t TQelPrefixedStream::Read(char* Buffer, std::size_t Max) {
  // A call never mixes prefix and rest bytes, so the read that ends the prefix may return fewer
  // than Max.
  if (FAt < FPrefix.size()) {
    const std::size_t n = std::min(Max, FPrefix.size() - FAt);
    std::memcpy(Buffer, FPrefix.data() + FAt, n);
    FAt += n;
    return n;
  }
  return FRest.Read(Buffer, Max);
}

std::int64_t TQelPrefixedStream::Remaining() const {
  const std::int64_t rest = FRest.Remaining();
  const std::int64_t left = std::int64_t(FPrefix.size() - FAt);
  // Saturates, so that Rest's default INT64_MAX plus the prefix left does not overflow.
  return rest > INT64_MAX - left ? INT64_MAX : rest + left;
}

}  // namespace qel
