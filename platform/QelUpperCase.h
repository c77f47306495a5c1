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

// The ASCII part alone, for bytes and for places where only a-z are folded
// (an ASCII byte is its own character in every encoding read here).
template <class C>
constexpr C AsciiUpper(C c) {
  return (c >= C('a') && c <= C('z')) ? C(c - 32) : c;
}
template <class C>
constexpr bool IsAsciiLetter(C c) {
  return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

}  // namespace qel
