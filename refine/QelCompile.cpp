#include "refine/QelCompile.h"

#include <algorithm>
#include <atomic>

#include "refine/QelREFINELEX.h"
#include "refine/QelREFINEParser.h"
#include "refine/QelYStream.h"

namespace qel {

namespace {
std::atomic<std::uint64_t> Compiles{0};
}  // namespace

std::uint64_t CompileCount() { return Compiles.load(std::memory_order_relaxed); }

bool CompileExpression(StringView Text, TSegment& Code, TStringList* Messages, TQelSyntaxPlace* Place) {
  Compiles.fetch_add(1, std::memory_order_relaxed);
  TYVCLStream stream;
  TQelREFINELEXLex lex(&stream);
  TQelREFINEParser parser(&lex);
  LoadExpressionText(stream, Text);
  const bool ok = parser.yyparse() == 0;
  if (Messages) stream.SaveToStrings(*Messages);
  if (!ok && Place) {
    // The parse stops on the look-ahead it cannot take: the token just
    // scanned, which ends where the input was read to. The end of the input
    // empties the stream.
    const auto read =
        stream.aInStream.Size() == 0 ? Text.size() + 1 : std::size_t(stream.aInStream.Position()) / sizeof(Char);
    const std::size_t start = std::min(read - std::min(read, lex.yytext.size()), Text.size());
    *Place = {start, std::min(lex.yytext.size(), Text.size() - start)};
  }
  Code.AddSegment(parser.Code());
  return ok;
}

}  // namespace qel
