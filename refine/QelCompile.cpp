#include "refine/QelCompile.h"

#include "refine/QelREFINELEX.h"
#include "refine/QelREFINEParser.h"
#include "refine/QelYStream.h"

namespace qel {

bool CompileExpression(StringView Text, TSegment& Code, TStringList* Messages) {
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
