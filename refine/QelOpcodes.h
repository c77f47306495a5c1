// The opcodes of compiled search expressions.
//
// Compiled code is a flat code segment in postfix order: operands first, then
// the operator; for the two-operand opcodes the left operand is pushed first.
// Opcodes are 8-bit unsigned integer codes; the code after opWord is the word
// or phrase as an 8-bit text code (UTF-8). A value on the evaluation stack is
// the list of positions where its operand matched, or empty for no match.
//
//   code   name    operands        stack effect
//   0      opWord  next code: text pushes the occurrences of the text; the
//                                  text code is consumed with the opcode
//   1      opAnd   -               pops b, a; pushes a AND b
//   2      opOr    -               pops b, a; pushes a OR b
//   3      opNear  -               pops b, a; pushes a NEAR b
//   4      opNot   -               pops a; pushes NOT a
//
// Code shapes: word w -> 0 w; a AND b, a + b -> a b 1; a OR b, a | b -> a b 2;
// w1 NEAR w2 -> 0 w1 0 w2 3; NOT a -> a 4; a - b -> a b 4 1; (a) -> a;
// an empty text -> no code at all.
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

// The code value of an opcode, as the compiler emits it.
inline TVariant OpcodeValue(TQelOpcode Op) { return TVariant::UInt8(Op); }

}  // namespace qel
