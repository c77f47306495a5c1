// The shared reader of compiled code: compiled expressions read as one tree,
// and hand-made code is read as the builder window has always shown it
// (its rows in tests/ui/RVEFormTest.cpp), marked irregular.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/QelUnicode.h"
#include "refine/QelCodeTree.h"
#include "refine/QelCompile.h"

namespace qel {
namespace {

// Renders the subtree at node N as nested prefix text by recursing through Left and Right, so "a
// OR b AND c" prints OR(a, AND(b, c)); a word node prints its text in UTF-8.
std::string Dump(const TQelCodeTree& T, int N) {
  const TQelCodeNode& n = T[N];
  switch (n.Op) {
    case opWord: return ToUtf8(n.Word);
    case opNot: return "NOT(" + Dump(T, n.Left) + ")";
    case opAnd: return "AND(" + Dump(T, n.Left) + ", " + Dump(T, n.Right) + ")";
    case opOr: return "OR(" + Dump(T, n.Left) + ", " + Dump(T, n.Right) + ")";
    case opNear: return "NEAR(" + Dump(T, n.Left) + ", " + Dump(T, n.Right) + ")";
  }
  // Reached only for an opcode outside the five cases, and such a string matches no expected row.
  return "?";
}

// Every root, in code order.
std::string Roots(const TQelCodeTree& T) {
  std::string out;
  // Walks the nodes in index order and treats each node whose Parent is negative as a root,
  // joining them with "; ". Two bare words therefore give "a; b".
  for (int i = 0; i < int(T.Nodes().size()); ++i)
    if (T[i].Parent < 0) out += (out.empty() ? "" : "; ") + Dump(T, i);
  return out;
}

TEST(CodeTree, CompiledExpressionsAreOneTree) {
  const struct {
    const char* text;
    const char* tree;
  } rows[] = {
      {"a", "a"},
      {"a OR b AND c", "OR(a, AND(b, c))"},
      {"a - b - c", "AND(a, NOT(AND(b, NOT(c))))"},
      {"NOT NOT a", "NOT(NOT(a))"},
      {"NOT a NEAR 'b c'", "NOT(NEAR(a, b c))"},
      {"(a OR b) AND c", "AND(OR(a, b), c)"},
      {"", ""},
  };
  for (const auto& r : rows) {
    TSegment code;
    // Passing nullptr collects no messages. The empty text still compiles, to empty code.
    ASSERT_TRUE(CompileExpression(FromUtf8(r.text), code, nullptr)) << r.text;
    const TQelCodeTree tree(code);
    EXPECT_TRUE(tree.Regular()) << r.text;
    EXPECT_EQ(Roots(tree), r.tree) << r.text;
    // An empty expected tree means the text produced no node, so Root has to be -1.
    if (*r.tree) {
      ASSERT_GE(tree.Root(), 0) << r.text;
      EXPECT_EQ(Dump(tree, tree.Root()), r.tree) << r.text;
      const TQelCodeNode& root = tree[tree.Root()];  // the last instruction
      // The root is the last instruction, so its index plus one opcode plus its operand count is
      // the code length. For "a": 0 + 1 + 1 = 2.
      EXPECT_EQ(root.CodeIndex + 1 + OpcodeInfo(root.Op)->Operands, code.Count()) << r.text;
    } else {
      EXPECT_EQ(tree.Root(), -1);
    }
  }
}

TEST(CodeTree, HandMadeCode) {
  // The rows assemble codes directly instead of compiling text, to show how the reader treats
  // sequences that the compiler would not produce.
  const TVariant and_ = OpcodeValue(opAnd), or_ = OpcodeValue(opOr), near = OpcodeValue(opNear),
                 not_ = OpcodeValue(opNot), word = OpcodeValue(opWord);
  const TVariant a = TVariant::Ansi("a"), b = TVariant::Ansi("b");
  const struct {
    const char* what;
    std::vector<TVariant> code;
    bool regular;
    const char* roots;
  } rows[] = {
      {"unknown opcodes are skipped", {word, a, TVariant::Int32(7), word, b, or_}, true, "OR(a, b)"},
      {"AND on an empty stack", {and_}, false, ""},
      {"NOT on an empty stack", {not_}, false, ""},
      {"NEAR with one operand keeps it as a root", {word, a, near}, false, "a"},
      {"NOT of nothing stays on the stack", {not_, word, a, and_}, false, "a"},
      {"second AND without its second operand", {word, a, word, b, and_, and_}, false, "AND(a, b)"},
      {"two values left", {word, a, word, b}, false, "a; b"},
      {"word at the very end", {word}, false, ""},
      {"word operand that is no text", {word, TVariant::Int32(5)}, false, "5"},
      {"word operand that is an array", {word, TVariant::Array({1, 2})}, false, ""},
      {"text where an opcode belongs", {a, word, b}, false, "b"},
      {"integer beyond 64 bits", {TVariant::UInt64(UINT64_MAX), word, b}, false, "b"},
  };
  for (const auto& r : rows) {
    TSegment code;
    for (const TVariant& c : r.code) code.AddCode(c);
    const TQelCodeTree tree(code);
    // Only the first row stays regular: the Int32 7 is skipped as an unknown code, and the rest
    // still forms one tree.
    EXPECT_EQ(tree.Regular(), r.regular) << r.what;
    EXPECT_EQ(Roots(tree), r.roots) << r.what;
    // Irregular code has no root even when values remain. "two values left" lists "a; b" but Root
    // is still -1.
    if (!r.regular) {
      EXPECT_EQ(tree.Root(), -1) << r.what;
    }
  }
}

}  // namespace
}  // namespace qel
