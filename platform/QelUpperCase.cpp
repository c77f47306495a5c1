// The upper-case table is a 64 Ki-entry array filled at compile time from the
// generated pairs of QelUpperCaseData.inc, so it needs no start-up or locking.
#include "platform/QelUpperCase.h"

namespace qel {

namespace {

struct CasePair {
  char16_t from, to;
};

constexpr CasePair kUpperPairs[] = {
#include "platform/QelUpperCaseData.inc"
};

constexpr std::array<Char, 0x10000> BuildUpperTable() {
  std::array<Char, 0x10000> table{};
  for (unsigned c = 0; c < 0x10000; ++c) table[c] = Char(c);
  for (const CasePair& p : kUpperPairs) table[p.from] = p.to;
  return table;
}

}  // namespace

namespace detail {
constinit const std::array<Char, 0x10000> kUpperChar = BuildUpperTable();
}  // namespace detail

String UpperText(StringView s) {
  String out(s.size(), Char(0));
  for (std::size_t i = 0; i < s.size(); ++i) out[i] = UpperChar(s[i]);
  return out;
}

}  // namespace qel
