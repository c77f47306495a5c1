// The builder window's resource texts. "Expression syntax is correct!" is
// shared with the components and lives in platform/QelResStrings.h.
#pragma once

namespace qel {

inline constexpr const char16_t* SVisualSearchBuilder = u"Visual Search Builder";
inline constexpr const char16_t* SVisualEditor = u"Visual Editor";
inline constexpr const char16_t* SOptionsPage = u"&Options";
inline constexpr const char16_t* SEvaluate = u"&Evaluate";
inline constexpr const char16_t* SHelp = u"&Help";
inline constexpr const char16_t* SCancel = u"Cancel";
inline constexpr const char16_t* SOK = u"OK";
inline constexpr const char16_t* SMatchCaseCheck = u"Match &Case";
inline constexpr const char16_t* SWholeWordsCheck = u"&Whole Words";
inline constexpr const char16_t* SOperator = u"Operator";
inline constexpr const char16_t* SGroup = u"Group";
inline constexpr const char16_t* SSyntaxErrorCheck = u"Syntax error! Please check expression and fix syntax error.";

}  // namespace qel
