// Upper-casing for comparisons without regard to case: one table read per
// code unit, computed at compile time. It sits in the OS layer because file
// name patterns and string lists compare names through it as well as the
// text services do.
#pragma once

#include <array>

#include "platform/QelTypes.h"

namespace qel {

namespace detail {
extern const std::array<Char, 0x10000> kUpperChar;
}  // namespace detail

// The upper-case form used for comparisons without regard to case.
inline Char UpperChar(Char c) { return detail::kUpperChar[c]; }
// UpperChar of every code unit; the length never changes.
String UpperText(StringView s);

}  // namespace qel
