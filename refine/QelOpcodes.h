// The opcodes of compiled search expressions: the one table every reader of
// compiled code goes by (the compiler, the executer, the shared tree reader
// QelCodeTree.h behind the content test and the builder window, qelgrep's
// --explain).
//
// Compiled code is a flat code segment in postfix order: operands first, then
// the operator; for the two-operand opcodes the left operand is pushed first.
// An opcode is an 8-bit unsigned integer code, followed in the code by its
// code operands (only opWord has one: the word or phrase as an 8-bit text
// code, UTF-8). A value on the evaluation stack is the list of positions
// where its operand matched, or empty for no match.
//
//   code  name    code operands  pops  pushes  stack effect
//   0     opWord  1: the text    0     1       the occurrences of the text
//   1     opAnd   0              2     1       b, a -> a AND b: both lists, b's then a's; else empty
//   2     opOr    0              2     1       b, a -> a OR b: the lists that matched, b's then a's
//   3     opNear  0              2     1       b, a -> a NEAR b: pairs (b, a) whose positions differ
//                                              by less than the NEAR bound
//   4     opNot   0              1     1       a -> NOT a: [0] when a is empty, else empty
//
// Any other code is skipped by every reader: it has no operands and no
// stack effect. Popping an empty stack gives the empty value (no match).
//
// Code shapes: word w -> 0 w; a AND b, a + b -> a b 1; a OR b, a | b -> a b 2;
// w1 NEAR w2 -> 0 w1 0 w2 3; NOT a -> a 4; a - b -> a b 4 1; (a) -> a;
// an empty text -> no code at all. docs/expression.md and docs/refine.md
// describe the compiler and the executer around this table.
#pragma once

#include <cstdint>

#include "component/QelVariant.h"

namespace qel {

enum TQelOpcode : std::uint8_t {
  opWord = 0,
  opAnd = 1,
  opOr = 2,
  opNear = 3,
  opNot = 4,
};

struct TQelOpcodeInfo {
  TQelOpcode Op;
  const char* Name;
  int Operands;  // codes that follow the opcode in the code
  int Pops;      // stack values taken, the right operand first
  int Pushes;
};

inline constexpr TQelOpcodeInfo kQelOpcodes[] = {
    {opWord, "opWord", 1, 0, 1}, {opAnd, "opAnd", 0, 2, 1}, {opOr, "opOr", 0, 2, 1},
    {opNear, "opNear", 0, 2, 1}, {opNot, "opNot", 0, 1, 1},
};

// The entry of an opcode value; nullptr for a value that is no opcode.
constexpr const TQelOpcodeInfo* OpcodeInfo(std::int64_t Value) {
  for (const TQelOpcodeInfo& info : kQelOpcodes)
    if (info.Op == Value) return &info;
  return nullptr;
}

// The code value of an opcode, as the compiler emits it.
inline TVariant OpcodeValue(TQelOpcode Op) { return TVariant::UInt8(Op); }

}  // namespace qel
