// TYParser: the base of table-driven LALR(1) parsers. It holds the parser's
// control state (look-ahead, error count and recovery countdown, the request
// flag a semantic action may set), formats error messages and hands them to
// the scanner's stream, one line per error: the message, " at line " and the
// number of line feeds consumed so far plus one.
//
// The parse driver itself and its state and value stacks belong to the
// generated parser derived from this class.
#pragma once

#include <cstdint>

#include "component/QelComponent.h"
#include "refine/QelSegment.h"
#include "refine/QelYLex.h"

namespace qel {

enum YYSFlag { yyfnone, yyfaccept, yyfabort, yyferror };

// Constant tables of a generated parser. An action > 0 shifts to that state,
// < 0 reduces by that rule, 0 accepts; nonterminals are numbered below zero.
struct YYAction {
  std::int16_t sym;
  std::int16_t act;
};
struct YYGoto {
  std::int16_t sym;
  std::int16_t state;
};
struct YYRule {
  std::int16_t len;
  std::int16_t sym;
};
// Default reduction (0 or -rule), then [first, last) index ranges.
struct YYParseState {
  std::int16_t Default;
  std::uint16_t ActFirst, ActLast, GotoFirst, GotoLast;
};

class TYParser : public TPersistent {
 public:
  QEL_CLASS_NAME(TYParser)
  explicit TYParser(TYLex* aYLex) : FYLex(aYLex) {}
  TYParser(const TYParser&) = delete;
  TYParser& operator=(const TYParser&) = delete;

  TYLex* YLex() const { return FYLex; }
  void SetYLex(TYLex* Value) { FYLex = Value; }
  // The stream's counters through the scanner; 0 without scanner or stream.
  std::int32_t Getyylineno() const;
  std::int32_t Getyycolno() const;

  // The scanner's next token; 0 without a scanner.
  virtual int yylex() { return FYLex ? FYLex->yylex() : 0; }
  // 0 when the input is accepted, 1 otherwise.
  virtual int yyparse() = 0;
  virtual void yyerror(const String& msg);
  virtual void yyclearin() { yychar = -1; }
  virtual void yyaccept() { yyflag = yyfaccept; }
  virtual void yyabort() { yyflag = yyfabort; }
  virtual void yyerrlab() { yyflag = yyferror; }
  virtual void yyerrok() { yyerrflag = 0; }

  TYLex* FYLex;
  // General-purpose segments for grammar actions.
  TSegment CodeSeg;
  TSegment DataSeg;
  TSegment Stack;
  // Called after each error message, with the parser as sender.
  TNotifyEvent FErrorProc;
  std::int32_t yychar = -1;
  std::int32_t yynerrs = 0;
  bool yydebug = false;
  YYSFlag yyflag = yyfnone;
  std::int32_t yyerrflag = 0;
};

}  // namespace qel
