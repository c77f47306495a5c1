// The scanner and parser runtime: character stream, scanner primitives,
// parser base, and the expression scanner's token stream.
#include <gtest/gtest.h>

#include "platform/QelUnicode.h"
#include "refine/QelREFINELEX.h"
#include "refine/QelREFINELEXTables.h"
#include "refine/QelREFINEParserTables.h"
#include "refine/QelYParser.h"
#include "refine/QelYStream.h"

namespace qel {
namespace {

// Builds a String over the stream's raw input memory; Size counts bytes, so halving it gives the
// number of two-byte Chars.
String InputOf(TYVCLStream& s) {
  return String(reinterpret_cast<const Char*>(s.aInStream.Memory()), std::size_t(s.aInStream.Size()) / 2);
}

TEST(YStream, LineAndColumnCountingWithPushBack) {
  TYVCLStream s;
  LoadExpressionText(s, u"a\nb");
  EXPECT_EQ(s.get_char(), u'a');
  EXPECT_EQ(s.get_char(), u'\n');
  EXPECT_EQ(s.yylineno, 1);
  EXPECT_EQ(s.yycolno, 0);
  s.unget_char(u'\n');
  EXPECT_EQ(s.yylineno, 0);
  EXPECT_EQ(s.yycolno, -1);
  EXPECT_EQ(s.get_char(), u'\n');
  EXPECT_EQ(s.yylineno, 1);
  EXPECT_EQ(s.get_char(), u'b');
  EXPECT_EQ(s.yycolno, 1);
  s.unget_char(u'b');
  EXPECT_EQ(s.yylineno, 1);
  EXPECT_EQ(s.yycolno, 0);
  EXPECT_EQ(s.get_char(), u'b');
}

TEST(YStream, EndOfInputAnswersNulAndPushBackKeepsPosition) {
  TYVCLStream s;
  const Char ab[2] = {u'a', u'b'};
  s.aInStream.WriteBuffer(ab, sizeof ab);  // no end-of-input mark
  s.aInStream.SetPosition(0);
  EXPECT_EQ(s.get_char(), u'a');
  EXPECT_EQ(s.get_char(), u'b');
  // Past the last stored character get_char keeps answering 0, so a missing end mark reads as the
  // end of input.
  EXPECT_EQ(s.get_char(), 0);
  EXPECT_EQ(s.get_char(), 0);
  // Ungetting 0 does not move the position; only the real character 'b' is stepped back, so the
  // column is back to 2 after it is read again.
  s.unget_char(0);
  s.unget_char(0);
  s.unget_char(u'b');
  EXPECT_EQ(s.get_char(), u'b');
  EXPECT_EQ(s.yycolno, 2);
}

TEST(YStream, LoadAndSaveStrings) {
  TYVCLStream s;
  TStringList lines;
  lines.Add(u"x");
  lines.Add(u"yz");
  s.LoadFromStrings(lines);
  // LoadFromStrings ends every line with a line feed, then adds one more line feed and two NUL
  // characters, and rewinds to the start.
  EXPECT_EQ(InputOf(s), String(u"x\nyz\n\n") + Char(0) + Char(0));
  EXPECT_EQ(s.aInStream.Position(), 0);

  TStringList out;
  out.Add(u"stale");
  // SaveToStrings replaces the list's contents, so the stale entry goes even when there is no
  // output.
  s.SaveToStrings(out);
  EXPECT_EQ(out.Count(), 0);

  // message, fatal and put_char all append to the same output that SaveToStrings later splits into
  // lines.
  s.message(u"one");
  s.fatal(u"two");
  s.put_char(u'3');
  s.SaveToStrings(out);
  ASSERT_EQ(out.Count(), 3);
  EXPECT_EQ(out[0], u"one");
  EXPECT_EQ(out[1], u"two");
  EXPECT_EQ(out[2], u"3");
  s.yyclear();
  EXPECT_EQ(s.aInStream.Size(), 0);
}

// A bare scanner for exercising the primitives.
class BareLex : public TYLex {
 public:
  using TYLex::TYLex;
  // yylex does nothing here, so each test drives yyscan, yymark, yymatch and yyfind by hand.
  int yylex() override { return 0; }
  YYSType* GetYYlvalPonter() override { return &lval; }
  YYSType lval;
};

// Reads n characters through the scanner, each appended to the current token.
void Scan(TYLex& lex, int n) {
  for (int i = 0; i < n; ++i) lex.yyscan();
}

TEST(YLex, LengthIsEightBitsButPrimitivesUseFullWidth) {
  TYVCLStream s;
  LoadExpressionText(s, String(300, u'x') + u"!");
  BareLex lex(&s);
  lex.yynew();
  Scan(lex, 300);
  // yyleng keeps only 8 bits: 300 characters read back as 300 - 256 = 44.
  EXPECT_EQ(lex.yyleng(), 44);
  // yypos is not truncated, so mark 1 records the full position 300.
  lex.yymark(1);
  EXPECT_EQ(lex.yypos[1], 300);
  lex.yymatch(1);
  lex.yyscan();  // '!'
  std::int32_t rule = 0;
  ASSERT_TRUE(lex.yyfind(rule));
  EXPECT_EQ(rule, 1);
  EXPECT_EQ(lex.yytext, String(300, u'x'));
  EXPECT_EQ(lex.yysleng, 301);
  // yyfind pushed the unmatched '!' back to the stream, so it is read first.
  EXPECT_EQ(s.get_char(), u'!');
}

TEST(YLex, LongestMatchThenLowestRuleThenReject) {
  TYVCLStream s;
  LoadExpressionText(s, u"abc");
  BareLex lex(&s);
  lex.yynew();
  // After one character rules 3 and 2 end; after two, rule 5 does.
  lex.yyscan();
  // Marks record where each rule ends; matches queue the candidates. Rule 5 is marked after two
  // characters, so it is the longest.
  lex.yymark(2);
  lex.yymark(3);
  lex.yymatch(3);
  lex.yymatch(2);
  lex.yyscan();
  lex.yymark(5);
  lex.yymatch(5);
  lex.yyscan();  // 'c': no rule ends here
  std::int32_t rule = 0;
  ASSERT_TRUE(lex.yyfind(rule));
  EXPECT_EQ(rule, 5);
  EXPECT_EQ(lex.yytext, u"ab");
  EXPECT_EQ(lex.yylastchar, u'b');
  lex.reject();  // next candidate, text read again up to the longest
  EXPECT_TRUE(lex.yyreject);
  EXPECT_EQ(lex.yytext, u"abc");
  // Among the rules ending after one character, the lower number 2 comes before 3, whatever order
  // they were matched in.
  ASSERT_TRUE(lex.yyfind(rule));
  EXPECT_EQ(rule, 2);
  EXPECT_EQ(lex.yytext, u"a");
  lex.reject();
  ASSERT_TRUE(lex.yyfind(rule));
  EXPECT_EQ(rule, 3);
  lex.reject();
  // With every candidate rejected, yyfind fails and gives back all the text, so the stream starts
  // again at 'a'.
  EXPECT_FALSE(lex.yyfind(rule));
  EXPECT_EQ(lex.yytext, u"");
  EXPECT_EQ(lex.yylastchar, 0);
  EXPECT_EQ(s.get_char(), u'a');
}

TEST(YLex, PushBackOfALineFeedStepsTheLineBack) {
  TYVCLStream s;
  LoadExpressionText(s, u"a\n\nb");
  BareLex lex(&s);
  lex.yynew();
  Scan(lex, 4);
  EXPECT_EQ(s.yylineno, 2);
  // Keeping one character pushes back the line feed, the second line feed and 'b'; each line feed
  // steps the line back, 2 to 0.
  lex.yyless(1);
  EXPECT_EQ(lex.yytext, u"a");
  EXPECT_EQ(s.yylineno, 0);
  EXPECT_EQ(s.get_char(), u'\n');
  EXPECT_EQ(s.yylineno, 1);
}

TEST(YLex, MatchStackOverflowIsReportedOnceAndStoresNothingBeyond) {
  TYVCLStream s;
  LoadExpressionText(s, u"");
  BareLex lex(&s);
  lex.yynew();
  // MaxMatches entries fill the match stack exactly; the further matches of 2 and 3 overflow.
  for (int i = 0; i < TYLex::MaxMatches; ++i) lex.yymatch(1);
  lex.yymatch(2);
  lex.yymatch(3);
  EXPECT_EQ(lex.yymatches, TYLex::MaxMatches);
  // The last stored entry is still rule 1, so neither overflowing rule was kept.
  EXPECT_EQ(lex.yystack[TYLex::MaxMatches], 1);
  // A rule number of 257 is refused with its own message, separate from the overflow one.
  lex.yymark(257);
  TStringList out;
  s.SaveToStrings(out);
  ASSERT_EQ(out.Count(), 2);
  EXPECT_EQ(out[0], u"match stack overflow");
  EXPECT_EQ(out[1], u"too many rules");
  lex.yynew();  // a new token may report again
  // One match more than the stack holds reports the overflow once more, giving three lines in all.
  for (int i = 0; i <= TYLex::MaxMatches; ++i) lex.yymatch(1);
  s.SaveToStrings(out);
  EXPECT_EQ(out.Count(), 3);
}

TEST(YLex, LineStartStateMoreAndDefault) {
  TYVCLStream s;
  LoadExpressionText(s, u"\nx");
  BareLex lex(&s);
  lex.yynew();
  // yystate starts at 0; yynew switches to 1 only when the previous token ended in a line feed.
  EXPECT_EQ(lex.yystate, 0);
  lex.yyscan();
  lex.yymark(1);
  lex.yymatch(1);
  std::int32_t rule = 0;
  ASSERT_TRUE(lex.yyfind(rule));
  // yymore keeps the current text, so the next token starts with the line feed already in yytext.
  lex.yymore();
  lex.yynew();
  EXPECT_EQ(lex.yystate, 1);     // the last token ended with a line feed
  EXPECT_EQ(lex.yytext, u"\n");  // carried over by yymore
  // No rule: characters are echoed until the end of the input.
  EXPECT_TRUE(lex.yydefault());
  // Without a matched rule yydefault echoes the next character to the output and answers true.
  EXPECT_EQ(lex.yyactchar, u'x');
  EXPECT_TRUE(lex.yydefault());
  // At the end of input yydefault answers false and sets yylstate to 1; clearing it first shows
  // that the value was set by this call.
  lex.yylstate = 0;
  EXPECT_FALSE(lex.yydefault());
  EXPECT_EQ(lex.yylstate, 1);
  TStringList out;
  s.SaveToStrings(out);
  ASSERT_EQ(out.Count(), 1);
  EXPECT_EQ(out[0], u"x");
  // yyclear empties both the token text and the stream's input.
  lex.yyclear();
  EXPECT_EQ(lex.yytext, u"");
  EXPECT_EQ(s.aInStream.Size(), 0);
}

TEST(YLex, WithoutStreamReadsNul) {
  // With no stream, reading yields 0 and the other primitives and yywrap still run without one.
  BareLex lex(nullptr);
  lex.yynew();
  lex.yyscan();
  EXPECT_EQ(lex.yyactchar, 0);
  EXPECT_FALSE(lex.yydefault());
  lex.message(u"ignored");
  lex.yyless(0);
  EXPECT_TRUE(lex.yywrap());
}

TEST(RefineTables, DocumentedSizes) {
  EXPECT_EQ(std::size(refinelex::kStates), 14u);
  EXPECT_EQ(std::size(refinelex::kMarks), 16u);
  EXPECT_EQ(std::size(refinelex::kMatches), 16u);
  EXPECT_EQ(std::size(refinelex::kTransitions), 26u);
  EXPECT_EQ(std::size(refineparser::kStates), 23u);
  EXPECT_EQ(std::size(refineparser::kActions), 98u);
  EXPECT_EQ(std::size(refineparser::kGotos), 18u);
  EXPECT_EQ(std::size(refineparser::kRules), 13u);
  // Both start states (middle and beginning of a line) behave alike.
  const auto& s0 = refinelex::kStates[0];
  // The two start states must have transition ranges of the same length, compared entry by entry
  // on their target state.
  const auto& s1 = refinelex::kStates[1];
  ASSERT_EQ(s0.TransLast - s0.TransFirst, s1.TransLast - s1.TransFirst);
  for (int i = 0; i < s0.TransLast - s0.TransFirst; ++i)
    EXPECT_EQ(refinelex::kTransitions[s0.TransFirst + i].s, refinelex::kTransitions[s1.TransFirst + i].s);
}

// The expression scanner's tokens, then 0 at the end, and again after it.
TEST(RefineLex, TokenStream) {
  TYVCLStream s;
  LoadExpressionText(s, u"Foo and 'x y'\n( \"q\" near) | +-~ OR NOT");
  TQelREFINELEXLex lex(&s);
  using namespace refineparser;
  const int expected[] = {WORD, AND, PHRASE, '(', PHRASE, NEAR, ')', '|', '+', '-', '~', OR, NOT, 0, 0};
  std::vector<int> got;
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    // Keywords are read in any case, and both quote styles give a PHRASE whose value drops the
    // quotes; after the end of input yylex keeps answering 0.
    got.push_back(lex.yylex());
    if (got.back() == WORD || got.back() == PHRASE) texts.push_back(lex.yylval.yyShortString);
  }
  EXPECT_EQ(got, std::vector<int>(std::begin(expected), std::end(expected)));
  EXPECT_EQ(texts, (std::vector<std::string>{"Foo", "x y", "q"}));
  EXPECT_EQ(s.yylineno, 2);
}

TEST(YParser, ErrorMessagesAndHook) {
  int calls = 0;
  struct NoParse : TYParser {
    using TYParser::TYParser;
    int yyparse() override { return 1; }
  };
  // Without a scanner, yyerror neither writes nor calls the hook, and line number and yylex both
  // answer 0.
  NoParse detached(nullptr);
  detached.FErrorProc = [&](TObject*) { ++calls; };
  detached.yyerror(u"syntax error");
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(detached.Getyylineno(), 0);
  EXPECT_EQ(detached.yylex(), 0);

  TYVCLStream s;
  LoadExpressionText(s, u"a\nb\nc");
  BareLex lex(&s);
  NoParse parser(&lex);
  parser.FErrorProc = [&](TObject* sender) {
    ++calls;
    EXPECT_EQ(sender, &parser);
  };
  lex.yynew();
  Scan(lex, 4);
  parser.yyerror(u"oops");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(parser.Getyylineno(), 2);
  EXPECT_EQ(parser.Getyycolno(), 0);
  TStringList out;
  s.SaveToStrings(out);
  ASSERT_EQ(out.Count(), 1);
  EXPECT_EQ(out[0], u"oops at line 3");

  // yyclearin drops the lookahead by setting yychar to -1.
  parser.yychar = 5;
  parser.yyclearin();
  EXPECT_EQ(parser.yychar, -1);
  parser.yyabort();
  EXPECT_EQ(parser.yyflag, yyfabort);
  parser.yyerrflag = 3;
  parser.yyerrok();
  EXPECT_EQ(parser.yyerrflag, 0);
}

}  // namespace
}  // namespace qel
