#include "refine/QelREFINEParser.h"

#include <cstdio>
#include <memory>

#include "refine/QelOpcodes.h"
#include "refine/QelREFINEParserTables.h"

namespace qel {

using namespace refineparser;

namespace {

// The entry for sym among table[first, last), scanned from the first.
template <class Entry, class Field>
bool Lookup(const Entry* table, int first, int last, int sym, Field Entry::*target, std::int32_t& out) {
  for (int k = first; k < last; ++k) {
    if (table[k].sym == sym) {
      out = table[k].*target;
      return true;
    }
  }
  return false;
}

}  // namespace

bool TQelREFINEParser::yyact(int state, int sym, std::int32_t& act) const {
  return Lookup(kActions, kStates[state].ActFirst, kStates[state].ActLast, sym, &YYAction::act, act);
}

bool TQelREFINEParser::yygoto(int state, int sym, std::int32_t& nstate) const {
  return Lookup(kGotos, kStates[state].GotoFirst, kStates[state].GotoLast, sym, &YYGoto::state, nstate);
}

YYSType TQelREFINEParser::Getyylval() const {
  const YYSType* p = FYLex ? FYLex->GetYYlvalPonter() : nullptr;
  return p ? *p : YYSType();
}

int TQelREFINEParser::yyparse() {
  yystate = 0;
  yychar = -1;
  yynerrs = 0;
  yyerrflag = 0;
  yysp = 0;
  yydebug = false;
  if (yyv.empty()) yyv.resize(64);

parse:
  if (++yysp > MaxDepth) {
    yyerror(u"yyparse stack overflow");
    return 1;
  }
  if (std::size_t(yysp) >= yyv.size()) yyv.resize(std::min<std::size_t>(2 * yyv.size(), MaxDepth + 1));
  yys[yysp] = yystate;
  yyv[std::size_t(yysp)] = std::move(yyval);  // the stack owns the value now

next:
  if (kStates[yystate].Default == 0 && yychar == -1) {
    yychar = yylex();
    if (yychar < 0) yychar = 0;
  }
  if (yydebug) std::printf("state %d, char %d\n", yystate, yychar);
  yyn = kStates[yystate].Default;
  if (yyn != 0) goto reduce;
  if (!yyact(yystate, yychar, yyn)) goto error;
  if (yyn > 0) {
    yystate = yyn;
    yychar = -1;
    yyval = Getyylval();
    if (yyerrflag > 0) --yyerrflag;
    goto parse;
  }
  if (yyn < 0) goto reduce;
  return 0;

error:
  if (yyerrflag == 0) yyerror(u"syntax error");

errlab:
  if (yyerrflag == 0) ++yynerrs;
  if (yyerrflag < 3) {
    yyerrflag = 3;
    // Uncover a state that shifts the error token.
    while (yysp > 0 && !(yyact(yys[yysp], ERROR_TOKEN, yyn) && yyn > 0)) {
      if (yydebug) {
        if (yysp > 1)
          std::printf("error recovery pops state %d, uncovers %d\n", yys[yysp], yys[yysp - 1]);
        else
          std::printf("error recovery fails ... abort\n");
      }
      --yysp;
    }
    if (yysp == 0) return 1;
    yystate = yyn;
    goto parse;
  }
  if (yydebug) std::printf("error recovery discards char %d\n", yychar);
  if (yychar == 0) return 1;
  yychar = -1;
  goto next;

reduce:
  if (yydebug) std::printf("reduce %d\n", -yyn);
  {
    const int rule = -yyn;
    yyflag = yyfnone;
    yyaction(rule);
    yysp -= kRules[rule - 1].len;
    if (yygoto(yys[yysp], kRules[rule - 1].sym, yyn)) yystate = yyn;
  }
  switch (yyflag) {
    case yyfaccept: return 0;
    case yyfabort: return 1;
    case yyferror: goto errlab;
    case yyfnone: break;
  }
  goto parse;
}

namespace {

using SegmentPtr = std::shared_ptr<TSegment>;

// The codes of each operand in order, then the opcodes; the operands are
// released. The first operand's segment is reused when nothing else holds
// it, so a left-grouped chain (a OR b OR c ...) is built in linear time.
SegmentPtr Combine(std::initializer_list<SegmentPtr*> Operands, std::initializer_list<TQelOpcode> Ops) {
  SegmentPtr seg;
  SegmentPtr& first = **Operands.begin();
  if (first && first.use_count() == 1)
    seg = std::move(first);
  else
    seg = std::make_shared<TSegment>();
  for (SegmentPtr* operand : Operands) {
    if (*operand) seg->AddSegment(**operand);
    operand->reset();
  }
  for (TQelOpcode op : Ops) seg->AddCode(OpcodeValue(op));
  return seg;
}

}  // namespace

void TQelREFINEParser::yyaction(int yyruleno) {
  // $k of a rule of length n is yyv[yysp - n + k].
  auto arg = [this](int k, int n) -> SegmentPtr& { return yyv[std::size_t(yysp - n + k)].yyTSegment; };
  switch (yyruleno) {
    case 1:  // input : (empty)
      break;
    case 2:  // input : expr
      if (arg(1, 1)) FCode.AddSegment(*arg(1, 1));
      arg(1, 1).reset();
      break;
    case 3:  // expr : expr AND expr
    case 4:  // expr : expr '+' expr
      yyval.yyTSegment = Combine({&arg(1, 3), &arg(3, 3)}, {opAnd});
      break;
    case 5:  // expr : expr OR expr
    case 6:  // expr : expr '|' expr
      yyval.yyTSegment = Combine({&arg(1, 3), &arg(3, 3)}, {opOr});
      break;
    case 7:  // expr : term NEAR term
      yyval.yyTSegment = Combine({&arg(1, 3), &arg(3, 3)}, {opNear});
      break;
    case 8:  // expr : NOT expr
      yyval.yyTSegment = Combine({&arg(2, 2)}, {opNot});
      break;
    case 9:  // expr : expr '-' expr
      yyval.yyTSegment = Combine({&arg(1, 3), &arg(3, 3)}, {opNot, opAnd});
      break;
    case 10:  // expr : '(' expr ')'
      yyval.yyTSegment = std::move(arg(2, 3));
      break;
    case 11:  // expr : term
      yyval.yyTSegment = std::move(arg(1, 1));
      break;
    case 12:  // term : PHRASE
    case 13:  // term : WORD
      yyval.yyTSegment = std::make_shared<TSegment>();
      yyval.yyTSegment->AddCodes({OpcodeValue(opWord), TVariant::Ansi(yyv[std::size_t(yysp)].yyShortString)});
      break;
  }
}

}  // namespace qel
