#include "refine/QelCompile.h"

#include <atomic>

#include "refine/QelREFINELEX.h"
#include "refine/QelREFINEParser.h"
#include "refine/QelYStream.h"

namespace qel {

namespace {
std::atomic<std::uint64_t> Compiles{0};
}  // namespace

std::uint64_t CompileCount() { return Compiles.load(std::memory_order_relaxed); }

bool CompileExpression(StringView Text, TSegment& Code, TStringList* Messages) {
  Compiles.fetch_add(1, std::memory_order_relaxed);
  TYVCLStream stream;
  TQelREFINELEXLex lex(&stream);
  TQelREFINEParser parser(&lex);
  LoadExpressionText(stream, Text);
  const bool ok = parser.yyparse() == 0;
  if (Messages) stream.SaveToStrings(*Messages);
  Code.AddSegment(parser.Code());
  return ok;
}

}  // namespace qel
