// One compile of a search expression: a stream, the expression scanner and
// the expression parser wired together over one text. The refine component
// and the builder window both compile this way.
#pragma once

#include <cstdint>

#include "component/QelStringList.h"
#include "refine/QelSegment.h"

namespace qel {

// Compiles Text; true when it is a valid expression. The compiled code is
// appended to Code (a failed compile appends nothing). Messages, when given,
// is replaced by the lines the scanner and parser wrote ("syntax error at
// line N").
bool CompileExpression(StringView Text, TSegment& Code, TStringList* Messages = nullptr);

// Expressions compiled so far in this process, by any caller (a search
// compiles its expression once; tests count).
std::uint64_t CompileCount();

}  // namespace qel
