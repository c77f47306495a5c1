// TQelREFINEParser: the LALR(1) parser of the search-expression language:
// the parse driver over the generated tables of QelREFINEParserTables.h and
// the semantic actions that build the postfix code.
//
// Every nonterminal value is a code segment made by its reduction; an
// operator's reduction copies its operands' codes into a new segment and
// releases them, and accepting the input appends the whole expression to
// Code. A syntax error ends the parse with one message and no code: no state
// shifts the error token, so recovery always fails.
//
// The state and value stacks hold 1024 entries; the value stack grows on
// demand up to that limit, so a short expression does not pay for it.
#pragma once

#include <cstdint>
#include <vector>

#include "refine/QelBaseRefine.h"

namespace qel {

class TQelREFINEParser : public TYQelRefineBaseParser {
 public:
  QEL_CLASS_NAME(TQelREFINEParser)
  static constexpr int MaxDepth = 1024;

  explicit TQelREFINEParser(TYLex* Lex) : TYQelRefineBaseParser(Lex) {}

  int yyparse() override;
  void yyaction(int yyruleno);
  bool yyact(int state, int sym, std::int32_t& act) const;
  bool yygoto(int state, int sym, std::int32_t& nstate) const;
  // The scanner's value of the token just read.
  YYSType Getyylval() const;

  std::int32_t yystate = 0;
  std::int32_t yysp = 0;
  std::int32_t yyn = 0;
  std::int32_t yys[MaxDepth + 1] = {};  // used 1-based
  std::vector<YYSType> yyv;             // used 1-based, grown on demand
  YYSType yyval;
};

}  // namespace qel
