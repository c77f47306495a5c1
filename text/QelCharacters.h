// Character services: the word-separator test that defines word boundaries
// and the upper-casing behind case-insensitive matching (which lives in the
// OS layer, platform/QelUpperCase.h, and is offered here with it). Both are
// constant-time table reads; they run once per character of every searched
// text, so they are inline reads of tables computed at compile time.
#pragma once

#include <array>
#include <cstdint>

#include "platform/QelTypes.h"
#include "platform/QelUpperCase.h"

namespace qel {

namespace detail {
extern const std::array<std::uint64_t, 0x10000 / 64> kSeparatorBits;
}  // namespace detail

// True for the code units of general category Zs or Mc.
inline bool IsWordSeparator(Char c) { return (detail::kSeparatorBits[c >> 6] >> (c & 63)) & 1; }

}  // namespace qel
