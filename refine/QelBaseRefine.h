// TYQelRefineBaseParser: the parser base of the search-expression grammar.
// It owns the segment the compiled code is appended to; the parser never
// clears it, so every compile uses a fresh parser.
#pragma once

#include "refine/QelYParser.h"

namespace qel {

class TYQelRefineBaseParser : public TYParser {
 public:
  QEL_CLASS_NAME(TYQelRefineBaseParser)
  explicit TYQelRefineBaseParser(TYLex* Lex) : TYParser(Lex) {}

  const TSegment& Code() const { return FCode; }

 protected:
  TSegment FCode;
};

}  // namespace qel
