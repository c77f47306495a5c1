// TQelREFINELEXLex: the scanner of the search-expression language, a loop
// over the generated automaton of QelREFINELEXTables.h on the TYLex
// primitives, with the actions of its six rules (word, the two quoted
// phrases, space, blank, any other character).
//
// The automaton's character sets cover the codes 0..255. Code units above
// that are classified before the transition test: the Unicode space
// separators are blanks, every other one (surrogates included) is a word
// character, so words in any script compile as words. The parser still gets
// the full code of a character returned on its own.
#pragma once

#include "refine/QelYLex.h"

namespace qel {

class TQelREFINELEXLex : public TYLex {
 public:
  QEL_CLASS_NAME(TQelREFINELEXLex)
  explicit TQelREFINELEXLex(TYStream* aYStream) : TYLex(aYStream) {}

  int yylex() override;
  YYSType* GetYYlvalPonter() override { return &yylval; }
  void yyaction(int yyruleno);

  // The class of a code unit for the automaton's transitions.
  static unsigned CharClass(Char c);
  // The keyword token of an upper-cased text, or 0.
  static int KeywordToken(StringView Upper);

  YYSType yylval;
};

}  // namespace qel
