// The expression compiler end to end: text in, postfix code or one syntax
// error message out.
#include <gtest/gtest.h>

#include <string>

#include "CodeMatchers.h"
#include "platform/QelUnicode.h"
#include "refine/QelCompile.h"
#include "refine/QelREFINELEX.h"
#include "refine/QelREFINEParser.h"
#include "refine/QelYStream.h"

namespace qel {
namespace {

using test::CodesOf;
using test::CodeText;
using test::ParseCode;

struct Compiled {
  bool ok;
  std::string code;                   // CodeText of the compiled code
  std::vector<std::string> messages;  // UTF-8
};

Compiled Compile(const String& text) {
  TSegment code;
  TStringList messages;
  Compiled c;
  c.ok = CompileExpression(text, code, &messages);
  c.code = CodeText(CodesOf(code));
  for (const String& m : messages) c.messages.push_back(ToUtf8(m));
  return c;
}

Compiled Compile(const std::string& utf8) { return Compile(FromUtf8(utf8)); }

struct Row {
  const char* input;
  const char* code;  // expected code, or nullptr for a syntax error
  int errorLine;
};

TEST(Compile, ExpressionTable) {
  const Row rows[] = {
      {"a", "0 a", 0},
      {"a and b OR c", "0 a 0 b 1 0 c 2", 0},
      {"a OR b AND c", "0 a 0 b 0 c 1 2", 0},
      {"a + b AND c", "0 a 0 b 0 c 1 1", 0},
      {"a AND b + c", "0 a 0 b 0 c 1 1", 0},
      {"a + b + c", "0 a 0 b 0 c 1 1", 0},
      {"a - b - c", "0 a 0 b 0 c 4 1 4 1", 0},
      {"a - b OR c", "0 a 0 b 0 c 2 4 1", 0},
      {"a + b OR c", "0 a 0 b 0 c 2 1", 0},
      {"a OR b + c", "0 a 0 b 0 c 1 2", 0},
      {"a | b", "0 a 0 b 2", 0},
      {"NOT a AND b", "0 a 4 0 b 1", 0},
      {"NOT a + b", "0 a 0 b 1 4", 0},
      {"NOT NOT a", "0 a 4 4", 0},
      {"a AND NOT b", "0 a 0 b 4 1", 0},
      {"a - b", "0 a 0 b 4 1", 0},
      {"NOT (a OR b)", "0 a 0 b 2 4", 0},
      {"(a OR b) AND c", "0 a 0 b 2 0 c 1", 0},
      {"a NEAR b", "0 a 0 b 3", 0},
      {"a nEaR b", "0 a 0 b 3", 0},
      {"NOT a NEAR b", "0 a 0 b 3 4", 0},
      {"a NEAR b + c", "0 a 0 b 3 0 c 1", 0},
      {"a NEAR \"b c\"",
       "0 a 0 \xC2\xAB"
       "b c\xC2\xBB 3",
       0},
      {"'a' OR 'b'", "0 a 0 b 2", 0},
      {"\"a\" OR \"b\"",
       "0 \xC2\xAB"
       "a\" OR \"b\xC2\xBB",
       0},
      {"\"\"", "0 \xC2\xAB\xC2\xBB", 0},
      {"\"and\"", "0 and", 0},
      {"'x\ny'",
       "0 \xC2\xAB"
       "x\ny\xC2\xBB",
       0},
      {"e-mail", "0 e 0 mail 4 1", 0},
      {"file.txt", "0 file.txt", 0},
      {"wild*card?", "0 wild*card?", 0},
      {"Ab_9", "0 Ab_9", 0},
      {"((a))", "0 a", 0},
      {"", "", 0},
      {" \t\r\n\f ", "", 0},
      {"a b", nullptr, 1},
      {"a NOT b", nullptr, 1},
      {"a NEAR b NEAR c", nullptr, 1},
      {"(a OR b) NEAR c", nullptr, 1},
      {"a NEAR NOT b", nullptr, 1},
      {"()", nullptr, 1},
      {"a, b", nullptr, 1},
      {"#a", nullptr, 1},
      {"ab(c)", nullptr, 1},
      {"don't", nullptr, 1},
      {"\"it's\"", nullptr, 1},
      {"Near AND or", nullptr, 1},
      {"a AND", nullptr, 2},
      {"(a", nullptr, 2},
      {"'a", nullptr, 1},
      {"a\nb", nullptr, 2},
      {"a\r\nb", nullptr, 2},
      {"a\nAND", nullptr, 3},
      {"a AND\n\n(b OR\nc d)", nullptr, 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    const Compiled c = Compile(std::string(row.input));
    if (row.code) {
      EXPECT_TRUE(c.ok);
      EXPECT_EQ(c.code, CodeText(ParseCode(row.code)));
      EXPECT_TRUE(c.messages.empty());
    } else {
      EXPECT_FALSE(c.ok);
      EXPECT_EQ(c.code, "");
      EXPECT_EQ(c.messages, std::vector<std::string>{"syntax error at line " + std::to_string(row.errorLine)});
    }
  }
}

// Codes keep their kinds: 8-bit unsigned opcodes, 8-bit texts.
TEST(Compile, CodeKinds) {
  TSegment code;
  ASSERT_TRUE(CompileExpression(u"x OR y", code));
  ASSERT_EQ(code.Count(), 5);
  EXPECT_EQ(code.GetCode(0), TVariant::UInt8(0));
  EXPECT_EQ(code.GetCode(1), TVariant::Ansi("x"));
  EXPECT_EQ(code.GetCode(4), TVariant::UInt8(2));
  EXPECT_NE(code.GetCode(4), TVariant::Int32(2));
}

TEST(Compile, CharactersAboveLatin1) {
  struct {
    std::u16string input;
    const char* code;
  } rows[] = {
      {u"ελλάδα AND мир", "0 ελλάδα 0 мир 1"},
      {u"日本語 NEAR 東京", "0 日本語 0 東京 3"},
      {u"caf\u00E9", "0 café"},
      {u"a\u3000OR\u2028b", "0 a 0 b 2"},
      {u"a\u1680|\u2000b\u200A+\u202Fc\u205F\u2029", "0 a 0 b 0 c 1 2"},
      // Not blanks or quotes by their low 8 bits: U+0120, U+0122, U+0141.
      {u"a\u0120b", "0 a\u0120b"},
      {u"\u0122x\u0122", "0 \u0122x\u0122"},
      {u"\u0141", "0 \u0141"},
      {u"\U0001F600 OR x", "0 \U0001F600 0 x 2"},
      {u"'\u3000 \u2603'", "0 \xC2\xAB\u3000 \u2603\xC2\xBB"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(ToUtf8(row.input));
    const Compiled c = Compile(row.input);
    EXPECT_TRUE(c.ok);
    EXPECT_EQ(c.code, CodeText(ParseCode(row.code)));
  }
  // Codes 127 to 191 are no word characters.
  EXPECT_FALSE(Compile(u"a\u00A7").ok);
  EXPECT_FALSE(Compile(u"\u007F").ok);
  EXPECT_FALSE(Compile(u"a\u00A0").ok);  // no-break space
}

TEST(Compile, UnpairedSurrogateNarrowsToReplacementCharacter) {
  TSegment code;
  ASSERT_TRUE(CompileExpression(String(u"a") + Char(0xD800) + u"b OR '" + Char(0xDC00) + u"'", code));
  EXPECT_EQ(code.GetCode(1), TVariant::Ansi("a\xEF\xBF\xBD"
                                            "b"));
  EXPECT_EQ(code.GetCode(3), TVariant::Ansi("\xEF\xBF\xBD"));
}

// A long word or phrase is searched whole, never as a prefix.
TEST(Compile, LongWordsAndPhrasesStayWhole) {
  const std::string word300(300, 'w');
  Compiled c = Compile(word300 + " AND x");
  EXPECT_TRUE(c.ok);
  EXPECT_EQ(c.code, CodeText({TVariant::UInt8(0), TVariant::Ansi(word300), TVariant::UInt8(0), TVariant::Ansi("x"),
                              TVariant::UInt8(1)}));
  EXPECT_TRUE(c.messages.empty());

  std::string accented;  // 200 characters, 400 bytes: never cut inside one
  for (int i = 0; i < 200; ++i) accented += "\xC3\xA9";
  c = Compile("'" + accented + "'");
  EXPECT_TRUE(c.ok);
  EXPECT_EQ(c.code, CodeText({TVariant::UInt8(0), TVariant::Ansi(accented)}));

  const std::string phrase(5000, 'p');
  c = Compile("\"" + phrase + " q\" OR z");
  EXPECT_TRUE(c.ok);
  EXPECT_EQ(c.code, CodeText({TVariant::UInt8(0), TVariant::Ansi(phrase + " q"), TVariant::UInt8(0),
                              TVariant::Ansi("z"), TVariant::UInt8(2)}));

  // Past about a thousand characters a word outgrows the match stack: one
  // message, and the word is still scanned whole.
  const std::string word3000(3000, 'v');
  c = Compile(word3000 + " OR x");
  EXPECT_TRUE(c.ok);
  EXPECT_EQ(c.code, CodeText({TVariant::UInt8(0), TVariant::Ansi(word3000), TVariant::UInt8(0), TVariant::Ansi("x"),
                              TVariant::UInt8(2)}));
  EXPECT_EQ(c.messages, std::vector<std::string>{"match stack overflow"});
}

TEST(Compile, ParserStackOverflow) {
  // Each open parenthesis holds one state until its operand is complete.
  Compiled c = Compile(std::string(1000, '(') + "a" + std::string(1000, ')'));
  EXPECT_TRUE(c.ok);
  EXPECT_EQ(c.code, CodeText(ParseCode("0 a")));

  c = Compile(std::string(1100, '(') + "a" + std::string(1100, ')'));
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(c.code, "");
  EXPECT_EQ(c.messages, std::vector<std::string>{"yyparse stack overflow at line 1"});

  // Symbol operators group to the right and keep their left operands stacked;
  // AND reduces as it goes.
  std::string plus = "a", ands = "a";
  for (int i = 0; i < 600; ++i) plus += "\n+ a";
  for (int i = 0; i < 1000; ++i) ands += " AND a";
  c = Compile(plus);
  EXPECT_FALSE(c.ok);
  ASSERT_EQ(c.messages.size(), 1u);
  EXPECT_EQ(c.messages[0].rfind("yyparse stack overflow at line ", 0), 0u);
  TSegment code;
  EXPECT_TRUE(CompileExpression(FromUtf8(ands), code));
  EXPECT_EQ(code.Count(), 1001 * 2 + 1000);
  EXPECT_EQ(code.GetCode(), TVariant::UInt8(1));
}

// The end-of-input mark is a NUL: one inside the text ends the input there.
TEST(Compile, NulEndsTheInput) {
  TSegment code;
  EXPECT_TRUE(CompileExpression(String(u"a\0b c", 5), code));
  EXPECT_EQ(CodeText(CodesOf(code)), CodeText(ParseCode("0 a")));
}

// The parser appends to Code and never clears it; a failed compile appends
// nothing, so the caller's code keeps what it had.
TEST(Compile, AppendsToTheCallersCode) {
  TSegment code;
  ASSERT_TRUE(CompileExpression(u"a", code));
  EXPECT_FALSE(CompileExpression(u"b c", code));
  ASSERT_TRUE(CompileExpression(u"d", code));
  EXPECT_EQ(CodeText(CodesOf(code)), CodeText(ParseCode("0 a 0 d")));
}

TEST(Compile, ErrorHookCalledOncePerMessage) {
  TYVCLStream stream;
  TQelREFINELEXLex lex(&stream);
  TQelREFINEParser parser(&lex);
  int calls = 0;
  TObject* sender = nullptr;
  parser.FErrorProc = [&](TObject* s) {
    ++calls;
    sender = s;
  };
  LoadExpressionText(stream, u"a )");
  EXPECT_EQ(parser.yyparse(), 1);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(sender, &parser);
  EXPECT_EQ(parser.yynerrs, 1);
}

// The driver clears yydebug at the start of a parse; a scanner hook that
// switches it on shows the trace.
class TracingParser : public TQelREFINEParser {
 public:
  using TQelREFINEParser::TQelREFINEParser;
  int yylex() override {
    yydebug = true;
    return TQelREFINEParser::yylex();
  }
};

std::string Trace(const String& text, int* result) {
  TYVCLStream stream;
  TQelREFINELEXLex lex(&stream);
  TracingParser parser(&lex);
  parser.yydebug = true;
  LoadExpressionText(stream, text);
  testing::internal::CaptureStdout();
  *result = parser.yyparse();
  return testing::internal::GetCapturedStdout();
}

TEST(Compile, DebugTrace) {
  int result = -1;
  EXPECT_EQ(Trace(u"a", &result),
            "state 0, char 261\n"
            "state 7, char -1\n"
            "reduce 13\n"
            "state 3, char 0\n"
            "reduce 11\n"
            "state 2, char 0\n"
            "reduce 2\n"
            "state 1, char 0\n");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Trace(u"a b", &result),
            "state 0, char 261\n"
            "state 7, char -1\n"
            "reduce 13\n"
            "state 3, char 261\n"
            "error recovery pops state 3, uncovers 0\n"
            "error recovery fails ... abort\n");
  EXPECT_EQ(result, 1);

  // Without the hook nothing is written, even when set before the parse.
  TYVCLStream stream;
  TQelREFINELEXLex lex(&stream);
  TQelREFINEParser parser(&lex);
  parser.yydebug = true;
  LoadExpressionText(stream, u"a");
  testing::internal::CaptureStdout();
  EXPECT_EQ(parser.yyparse(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace qel

// Where a compile failed: the token the parser could not take, or the end
// of the text (something missing), in code units of the text as given.
TEST(Compile, SyntaxPlace) {
  const struct {
    const char16_t* text;
    std::size_t offset, length;
  } cases[] = {
      {u"coffee AND (", 12, 0}, {u"coffee AND (tea", 15, 0}, {u"a b", 2, 1},
      {u"tea OR , milk", 7, 1}, {u"x AND \"open", 6, 1},     {u"a AND\n  or b", 8, 2},
      {u"a NEAR (b)", 7, 1},    {u"(a OR b)) c", 8, 1},      {u"  a AND  ", 9, 0},
  };
  for (const auto& c : cases) {
    qel::TSegment code;
    qel::TQelSyntaxPlace place{99, 99};
    EXPECT_FALSE(qel::CompileExpression(c.text, code, nullptr, &place)) << qel::ToUtf8(c.text);
    EXPECT_EQ(place.Offset, c.offset) << qel::ToUtf8(c.text);
    EXPECT_EQ(place.Length, c.length) << qel::ToUtf8(c.text);
  }
  qel::TSegment code;
  qel::TQelSyntaxPlace place{99, 99};
  EXPECT_TRUE(qel::CompileExpression(u"a AND b", code, nullptr, &place));
  EXPECT_EQ(place.Offset, 99u);  // untouched when the text compiles
}
