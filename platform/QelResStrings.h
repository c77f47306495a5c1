// The resource-string table: every user-visible text of the components, and a
// small printf-style formatter for the texts with placeholders.
#pragma once

#include <initializer_list>
#include <variant>

#include "platform/QelTypes.h"

namespace qel {

inline constexpr const char16_t* SInvalidSearchExpression = u"Invalid search expression";
inline constexpr const char16_t* SExpressionSyntaxCorrect = u"Expression syntax is correct!";
inline constexpr const char16_t* SDateEncodeError = u"Invalid argument to date encode";
inline constexpr const char16_t* STimeEncodeError = u"Invalid argument to time encode";
inline constexpr const char16_t* SInvalidDateTime = u"'%s' is not a valid date and time";
inline constexpr const char16_t* SInvalidInteger = u"'%s' is not a valid integer value";
inline constexpr const char16_t* SAssignError = u"Cannot assign a %s to a %s";
inline constexpr const char16_t* SOSError = u"System Error.  Code: %d.\n%s";
inline constexpr const char16_t* SReadError = u"Stream read error";
inline constexpr const char16_t* SWriteError = u"Stream write error";
inline constexpr const char16_t* SFOpenError = u"Cannot open file \"%s\". %s";

using FormatArg = std::variant<long long, String>;

// Supports %s, %d, %.Nd (zero-padded to N digits) and %%; arguments are used
// in order. Missing arguments format as nothing.
String Format(StringView fmt, std::initializer_list<FormatArg> args);

}  // namespace qel
