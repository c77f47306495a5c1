/*
 * Scans search expressions into parser tokens: yylex walks the table automaton and maps each
 * character through CharClass before testing transitions, then hands the matched rule to yyaction.
 * yyaction upper-cases word candidates and looks them up with KeywordToken, so keywords are
 * recognised in any case while plain words keep their case.
 */
#include "refine/QelREFINELEX.h"

#include <algorithm>

#include "platform/QelUnicode.h"
#include "platform/QelUpperCase.h"
#include "refine/QelREFINELEXTables.h"
#include "refine/QelREFINEParserTables.h"

namespace qel {

unsigned TQelREFINELEXLex::CharClass(Char c) {
  if (c < 256) return c;
  const bool blank = c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
                     c == 0x205F || c == 0x3000;
  return blank ? u' ' : u'A';
}

// A binary search, so kKeywords must stay sorted by Text in the order StringView::compare uses; an
// unsorted table silently misses keywords.
int TQelREFINELEXLex::KeywordToken(StringView Upper) {
  int lo = 0;
  int hi = int(std::size(refinelex::kKeywords)) - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const int cmp = Upper.compare(refinelex::kKeywords[mid].Text);
    if (cmp == 0) return refinelex::kKeywords[mid].Token;
    if (cmp < 0)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return 0;
}

int TQelREFINELEXLex::yylex() {
  using namespace refinelex;
  for (;;) {
    yynew();
    for (;;) {
      const YYLexState& st = kStates[yystate];
      for (int k = st.MarkFirst; k < st.MarkLast; ++k) yymark(kMarks[k]);
      for (int k = st.MatchLast; k-- > st.MatchFirst;) yymatch(kMatches[k]);
      if (st.TransFirst == st.TransLast) break;
      yyscan();
      const unsigned cls = CharClass(yyactchar);
      int t = st.TransFirst;
      while (t < st.TransLast && !kTransitions[t].cc.Contains(cls)) ++t;
      // No transition takes this character, so the automaton stops and the rule to apply is
      // resolved below.
      if (t == st.TransLast) break;
      yystate = kTransitions[t].s;
    }
    for (;;) {
      if (yyfind(yyrule)) {
        yyaction(yyrule);
        // A rejected action sends yyfind back for the next candidate rule.
        if (yyreject) continue;
      } else if (!yydefault() && yywrap()) {
        yyclear();
        return 0;
      }
      break;
    }
    if (yydone) return yyretval;
  }
}

void TQelREFINELEXLex::yyaction(int yyruleno) {
  switch (yyruleno) {
    case 1: {  // word or keyword
      constexpr std::size_t kLongestKeyword = [] {
        std::size_t n = 0;
        for (const YYKeyword& k : refinelex::kKeywords) n = std::max(n, k.Text.size());
        return n;
      }();
      // A text longer than every keyword cannot be one, so it skips the upper-cased copy.
      if (yytext.size() <= kLongestKeyword) {
        String upper = yytext;
        for (Char& c : upper) c = AsciiUpper(c);
        if (const int token = KeywordToken(upper)) {
          returnn(token);
          return;
        }
      }
      yylval.yyShortString = WideToAnsi(yytext);
      returnn(refineparser::WORD);
      return;
    }
    case 2:  // "phrase"
    case 3:  // 'phrase'
      // Strips the first and last character, the quotes.
      yylval.yyShortString = WideToAnsi(StringView(yytext).substr(1, yytext.size() - 2));
      returnn(refineparser::PHRASE);
      return;
    case 4:  // space
    case 5:  // blank
      return;
    case 6:  // any other character stands for itself
      returnc(yytext[0]);
      return;
  }
}

}  // namespace qel
