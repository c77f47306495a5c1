// The toolkit's standard text-to-integer conversion: leading blanks, an
// optional sign, then decimal digits or hexadecimal ones after "$" or "0x";
// nothing may follow. Decimal values must fit a signed 32-bit integer; up to
// eight hexadecimal digits are taken as the 32-bit pattern (so "$FFFFFFFF"
// is -1). Header-only: it is small and used by front ends only.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/QelExceptions.h"
#include "platform/QelResStrings.h"
#include "platform/QelTypes.h"

namespace qel {

inline std::optional<std::int32_t> TryStrToInt(StringView s) {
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
  const std::uint64_t limit = base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
  std::uint64_t value = 0;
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
    value = value * base + digit;
    if (value > limit) return std::nullopt;
  }
  const auto pattern = static_cast<std::uint32_t>(value);
  return static_cast<std::int32_t>(negative ? 0u - pattern : pattern);
}

// Raises EConvertError "'<text>' is not a valid integer value".
inline std::int32_t StrToInt(StringView s) {
  if (const auto v = TryStrToInt(s)) return *v;
  throw EConvertError(Format(SInvalidInteger, {String(s)}));
}

}  // namespace qel
