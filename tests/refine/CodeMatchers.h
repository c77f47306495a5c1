// Helpers for comparing compiled code: a code sequence is written as a list
// of opcodes and words, and compared code by code, kinds included.
#pragma once

#include <string>
#include <vector>

#include "component/QelVariant.h"
#include "refine/QelSegment.h"

namespace qel::test {

// "0 a 0 b 1" style: numbers 0..4 are opcodes (8-bit unsigned), anything
// else a word (8-bit text); «...» quotes a word holding blanks or digits.
std::vector<TVariant> ParseCode(const std::string& text);
std::vector<TVariant> CodesOf(const TSegment& seg);
std::string CodeText(const std::vector<TVariant>& codes);

}  // namespace qel::test
