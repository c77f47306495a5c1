// Character services: the word-separator test that defines word boundaries
// and the upper-casing behind case-insensitive matching. Both are constant-
// time table reads; they run once per character of every searched text, so
// they are inline reads of tables that are computed at compile time.
#pragma once

#include <array>
#include <cstdint>

#include "platform/QelTypes.h"

namespace qel {

namespace detail {
extern const std::array<std::uint64_t, 0x10000 / 64> kSeparatorBits;
extern const std::array<Char, 0x10000> kUpperChar;
}  // namespace detail

// True for the code units of general category Zs or Mc.
inline bool IsWordSeparator(Char c) { return (detail::kSeparatorBits[c >> 6] >> (c & 63)) & 1; }
// The upper-case form used for comparisons without regard to case.
inline Char UpperChar(Char c) { return detail::kUpperChar[c]; }
// UpperChar of every code unit; the length never changes.
String UpperText(StringView s);

}  // namespace qel
