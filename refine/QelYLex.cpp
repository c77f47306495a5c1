/*
 * Scans one token at a time against yytext. yynew starts a token from whatever yymore kept. yyscan
 * reads characters, yymark records each rule's end length, and yymatch stacks rule numbers. yyfind
 * then takes the top rule with a recorded end, cuts yytext back to that end and puts the rest back
 * on the stream. yydefault echoes one unmatched character.
 */
#include "refine/QelYLex.h"

namespace qel {

void TYLex::echo() {
  for (Char c : yytext) put_char(c);
}

void TYLex::yyless(int n) {
  if (n < 0) n = 0;
  // Ungets from the last character backwards, so the stream gives them back in their order: for
  // "abc" and n = 1 it ungets c, then b.
  for (int i = TextLen(); i > n; --i) unget_char(yytext[std::size_t(i - 1)]);
  if (n < TextLen()) yytext.resize(std::size_t(n));
}

void TYLex::reject() {
  yyreject = true;
  // Reads back the characters yyfind pushed, restoring yytext to the full scanned length before a
  // lower match is tried.
  for (int i = TextLen() + 1; i <= yysleng; ++i) yytext.push_back(get_char());
  if (yymatches > 0) --yymatches;
}

void TYLex::returnn(int n) {
  yyretval = n;
  yydone = true;
}

void TYLex::returnc(Char c) {
  yyretval = int(c);
  yydone = true;
}

bool TYLex::yywrap() {
  if (FYStream) FYStream->yywrap();
  return true;
}

void TYLex::yynew() {
  // After a line feed the line state becomes 1; with no last character it keeps its value.
  if (yylastchar != 0) yylstate = yylastchar == u'\n' ? 1 : 0;
  yystate = yysstate + yylstate;
  yytext = yystext;
  yystext.clear();
  yymatches = 0;
  yydone = false;
  FOverflowReported = false;
}

void TYLex::yyscan() {
  yyactchar = get_char();
  yytext.push_back(yyactchar);
}

void TYLex::yymark(int n) {
  if (n < 1 || n > MaxRules) {
    fatal(u"too many rules");
    return;
  }
  yypos[n] = TextLen();
}

void TYLex::yymatch(int n) {
  if (yymatches >= MaxMatches) {
    // yynew clears the flag, so the message is written at most once per token.
    if (!FOverflowReported) fatal(u"match stack overflow");
    FOverflowReported = true;
    return;
  }
  yystack[++yymatches] = n;
}

bool TYLex::yyfind(std::int32_t& n) {
  yyreject = false;
  while (yymatches > 0 && yypos[yystack[yymatches]] == 0) --yymatches;
  if (yymatches == 0) {
    // With no match left, every scanned character goes back to the stream.
    yyless(0);
    yylastchar = 0;
    return false;
  }
  yysleng = TextLen();
  n = yystack[yymatches];
  yyless(yypos[n]);
  yypos[n] = 0;
  yylastchar = yytext.empty() ? Char(0) : yytext.back();
  return true;
}

bool TYLex::yydefault() {
  yyreject = false;
  yyactchar = get_char();
  // A NUL from the stream means end of input; it is not echoed, and the line state returns to 1.
  const bool more = yyactchar != 0;
  if (more)
    put_char(yyactchar);
  else
    yylstate = 1;
  yylastchar = yyactchar;
  return more;
}

void TYLex::yyclear() {
  if (FYStream) FYStream->yyclear();
  yysstate = 0;
  yylstate = 1;
  yylastchar = 0;
  yytext.clear();
  yystext.clear();
}

}  // namespace qel
