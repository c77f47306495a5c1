/*
 * Computes CRC-32C eight bytes a step from compile-time tables, then finishes any remaining bytes
 * one at a time with the first table.
 */
#include "index/QelChecksum.h"

#include <array>

namespace qel {

namespace {

using TTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr TTables MakeTables() {
  TTables t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
    t[0][i] = c;
  }
  // Table k gives a byte's remainder after k further zero bytes, so one step looks up eight bytes
  // by their distance from its end.
  for (std::size_t k = 1; k < 8; ++k)
    for (std::size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}

constexpr TTables kTables = MakeTables();

}  // namespace

std::uint32_t Crc32c(std::string_view Bytes, std::uint32_t Crc) {
  const auto* p = reinterpret_cast<const unsigned char*>(Bytes.data());
  std::size_t n = Bytes.size();
  // Inverting on entry and exit lets a returned checksum be passed back in to continue.
  std::uint32_t c = ~Crc;
  for (; n >= 8; n -= 8, p += 8) {
    const std::uint32_t lo =
        c ^ (std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24);
    c = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^ kTables[4][lo >> 24] ^
        kTables[3][p[4]] ^ kTables[2][p[5]] ^ kTables[1][p[6]] ^ kTables[0][p[7]];
  }
  for (; n > 0; --n, ++p) c = (c >> 8) ^ kTables[0][(c ^ *p) & 0xFF];
  return ~c;
}

}  // namespace qel
