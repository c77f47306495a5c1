// One compile of a search expression: a stream, the expression scanner and
// the expression parser wired together over one text. The refine component
// and the builder window both compile this way.
#pragma once

#include <cstdint>

#include "component/QelStringList.h"
#include "refine/QelSegment.h"

namespace qel {

// Where a text that does not compile went wrong: the token the parser could
// not take, in code units of the text; Length 0 when it is the end of the
// text (something is missing).
struct TQelSyntaxPlace {
  std::size_t Offset = 0;
  std::size_t Length = 0;
};

// Compiles Text; true when it is a valid expression. The compiled code is
// appended to Code (a failed compile appends nothing). Messages, when given,
// is replaced by the lines the scanner and parser wrote ("syntax error at
// line N"); Place, when given, is set where a failed compile went wrong.
bool CompileExpression(StringView Text, TSegment& Code, TStringList* Messages = nullptr,
                       TQelSyntaxPlace* Place = nullptr);

// Expressions compiled so far in this process, by any caller (a search
// compiles its expression once; tests count).
std::uint64_t CompileCount();

}  // namespace qel
