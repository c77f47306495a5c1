// CRC-32C (Castagnoli) of the index's stored records: every single-bit
// error, and every burst up to 32 bits, changes it. Eight bytes a step from
// tables built at compile time; the records checked are small.
#pragma once

#include <cstdint>
#include <string_view>

namespace qel {

// Continues a checksum: Crc32c(b, Crc32c(a)) is the checksum of a then b.
std::uint32_t Crc32c(std::string_view Bytes, std::uint32_t Crc = 0);

// The checksum of a fixed-size value's bytes, little-endian.
inline std::uint32_t Crc32cOf(std::uint64_t Value, std::uint32_t Crc = 0) {
  char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = char(Value >> (8 * i));
  return Crc32c(std::string_view(bytes, 8), Crc);
}

}  // namespace qel
