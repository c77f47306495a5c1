/*
 * Reads the stream's counters through the scanner and writes each parse error as one line, then
 * calls the error event.
 */
#include "refine/QelYParser.h"

#include <string>

namespace qel {

std::int32_t TYParser::Getyylineno() const { return FYLex && FYLex->FYStream ? FYLex->FYStream->yylineno : 0; }

std::int32_t TYParser::Getyycolno() const { return FYLex && FYLex->FYStream ? FYLex->FYStream->yycolno : 0; }

void TYParser::yyerror(const String& msg) {
  if (!FYLex) return;
  const std::string line = std::to_string(Getyylineno() + 1);
  FYLex->message(msg + u" at line " + String(line.begin(), line.end()));
  Raise(FErrorProc, this);
}

}  // namespace qel
