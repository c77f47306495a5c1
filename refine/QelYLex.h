// TYLex: the base of table-driven scanners, with the primitives a generated
// scanner loop calls (start a token, mark and match rules, read, pick the
// longest match, push back), and YYSType, the semantic value a token or a
// grammar symbol carries.
//
// Token lengths are counted in full width: the rule end positions, the cut
// back to the chosen rule and reject all use the whole length of yytext, so
// a token of any length is scanned whole. Only the yyleng property keeps its
// 8-bit form (length modulo 256) for code that reads it.
//
// The match stack is a fixed array of 1024 entries. When a token needs more
// (a word of about a thousand characters pushes one match per character),
// "match stack overflow" is written once for that token and further matches
// are not stored; the rule end positions still advance, so the longest match
// is still found: the rule on top of the stack is the one that kept matching.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/QelTypes.h"
#include "refine/QelSegment.h"
#include "refine/QelYStream.h"

namespace qel {

// The value of a token or grammar symbol. A word or phrase keeps its whole
// text in the system's 8-bit code page (UTF-8); a nonterminal's value is the
// code segment its reduction built. Records are copied as a whole.
struct YYSType {
  AnsiString yyShortString;
  std::shared_ptr<TSegment> yyTSegment;
};

// Constant tables of a generated scanner.
struct YYCharSet {
  std::uint64_t Bits[4];
  constexpr bool Contains(unsigned c) const { return c < 256 && ((Bits[c >> 6] >> (c & 63)) & 1) != 0; }
};
struct YYTransition {
  YYCharSet cc;
  std::uint16_t s;
};
// Index ranges [first, last) into the marks, matches and transitions.
struct YYLexState {
  std::uint16_t MarkFirst, MarkLast, MatchFirst, MatchLast, TransFirst, TransLast;
};
struct YYKeyword {
  std::u16string_view Text;
  int Token;
};

class TYLex : public TObject {
 public:
  QEL_CLASS_NAME(TYLex)
  static constexpr int MaxMatches = 1024;
  static constexpr int MaxRules = 256;

  explicit TYLex(TYStream* aYStream) : FYStream(aYStream) {}
  TYLex(const TYLex&) = delete;
  TYLex& operator=(const TYLex&) = delete;

  // The length of yytext in 8 bits (modulo 256).
  std::uint8_t GetTextLen() const { return std::uint8_t(yytext.size()); }
  std::uint8_t yyleng() const { return GetTextLen(); }

  virtual int yylex() = 0;
  virtual void echo();
  virtual void yymore() { yystext = yytext; }
  virtual void yyless(int n);
  virtual void reject();
  virtual void returnn(int n);
  virtual void returnc(Char c);
  virtual void start(int state) { yysstate = state; }
  virtual bool yywrap();
  virtual YYSType* GetYYlvalPonter() = 0;

  // Stream access; without a stream get_char answers NUL and the rest do nothing.
  Char get_char() { return FYStream ? FYStream->get_char() : Char(0); }
  void unget_char(Char c) {
    if (FYStream) FYStream->unget_char(c);
  }
  void put_char(Char c) {
    if (FYStream) FYStream->put_char(c);
  }
  void message(const String& msg) {
    if (FYStream) FYStream->message(msg);
  }
  void fatal(const String& msg) {
    if (FYStream) FYStream->fatal(msg);
  }

  // The primitives of the generated loop.
  void yynew();
  void yyscan();
  void yymark(int n);
  void yymatch(int n);
  bool yyfind(std::int32_t& n);
  bool yydefault();
  void yyclear();

  TYStream* FYStream;
  String yystext;
  std::int32_t yysstate = 0;
  std::int32_t yylstate = 0;
  std::int32_t yymatches = 0;
  std::int32_t yystack[MaxMatches + 1] = {};  // used 1-based
  std::int32_t yypos[MaxRules + 1] = {};      // used 1-based; full-width lengths
  std::int32_t yysleng = 0;
  String yytext;
  std::int32_t yystate = 0;
  Char yyactchar = 0;
  Char yylastchar = 0;
  std::int32_t yyrule = 0;
  bool yyreject = false;
  bool yydone = false;
  std::int32_t yyretval = 0;

 private:
  int TextLen() const { return int(yytext.size()); }

  bool FOverflowReported = false;
};

}  // namespace qel
