// The toolkit's standard text-to-integer conversion: leading blanks, an
// optional sign, then decimal digits or hexadecimal ones after "$" or "0x";
// nothing may follow. Decimal values must fit a signed 32-bit integer; up to
// eight hexadecimal digits are taken as the 32-bit pattern (so "$FFFFFFFF"
// is -1). The 64-bit form and the sizes with units that both front ends
// take live here too. Header-only: it is small and used by front ends only.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>

#include "platform/QelExceptions.h"
#include "platform/QelResStrings.h"
#include "platform/QelTypes.h"

namespace qel {

namespace detail {

template <class T>
std::optional<T> TryStrToSigned(StringView s) {
  using U = std::make_unsigned_t<T>;
  std::size_t i = 0;
  while (i < s.size() && s[i] == u' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) negative = s[i++] == u'-';
  unsigned base = 10;
  if (i < s.size() && s[i] == u'$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
    base = 16;
    i += 2;
  }
  if (i == s.size()) return std::nullopt;
  const U top = U(std::numeric_limits<T>::max());
  const U limit = base == 16 ? std::numeric_limits<U>::max() : (negative ? top + 1 : top);
  U value = 0;
  for (; i < s.size(); ++i) {
    const Char c = s[i];
    unsigned digit;
    if (c >= u'0' && c <= u'9') {
      digit = c - u'0';
    } else if (base == 16 && c >= u'a' && c <= u'f') {
      digit = c - u'a' + 10;
    } else if (base == 16 && c >= u'A' && c <= u'F') {
      digit = c - u'A' + 10;
    } else {
      return std::nullopt;
    }
    if (value > (limit - digit) / base) return std::nullopt;
    value = value * base + digit;
  }
  return static_cast<T>(negative ? U(0) - value : value);
}

}  // namespace detail

inline std::optional<std::int32_t> TryStrToInt(StringView s) { return detail::TryStrToSigned<std::int32_t>(s); }
// The same for 64 bits: up to sixteen hexadecimal digits as the pattern.
inline std::optional<std::int64_t> TryStrToInt64(StringView s) { return detail::TryStrToSigned<std::int64_t>(s); }

// A size as the front ends take it: decimal digits and an optional K, M or
// G (powers of 1024, either case), nothing else; nullopt when it is not
// such a text or does not fit 63 bits.
inline std::optional<std::int64_t> TryStrToSize(StringView s) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::size_t i = 0;
  std::uint64_t value = 0;
  for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
    value = value * 10 + unsigned(s[i] - u'0');
    if (value > kMax) return std::nullopt;
  }
  if (i == 0) return std::nullopt;
  unsigned shift = 0;
  if (i + 1 == s.size()) {
    switch (s[i]) {
      case u'k':
      case u'K': shift = 10; break;
      case u'm':
      case u'M': shift = 20; break;
      case u'g':
      case u'G': shift = 30; break;
      default: return std::nullopt;
    }
  } else if (i != s.size()) {
    return std::nullopt;
  }
  if (value > (kMax >> shift)) return std::nullopt;
  return std::int64_t(value << shift);
}

// Raises EConvertError "'<text>' is not a valid integer value".
inline std::int32_t StrToInt(StringView s) {
  if (const auto v = TryStrToInt(s)) return *v;
  throw EConvertError(Format(SInvalidInteger, {String(s)}));
}

}  // namespace qel
