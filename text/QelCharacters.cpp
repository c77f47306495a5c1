// The character sets behind the character services: 64 Ki-bit maps computed
// at compile time, so that they need no start-up or locking.
#include "text/QelCharacters.h"

namespace qel {

namespace {

struct CharRange {
  char16_t first, last;
};

// Space separators (Zs) and spacing combining marks (Mc) as the character
// database of version 4.0.0 classifies them; later versions moved U+180E and
// U+200B out of Zs, which must not change what a word is here.
constexpr CharRange kSeparators[] = {
    {0x0020, 0x0020},
    {0x00A0, 0x00A0},
    {0x1680, 0x1680},
    {0x180E, 0x180E},
    {0x2000, 0x200B},
    {0x202F, 0x202F},
    {0x205F, 0x205F},
    {0x3000, 0x3000},
    // Mc
    {0x0903, 0x0903},
    {0x093E, 0x0940},
    {0x0949, 0x094C},
    {0x0982, 0x0983},
    {0x09BE, 0x09C0},
    {0x09C7, 0x09C8},
    {0x09CB, 0x09CC},
    {0x09D7, 0x09D7},
    {0x0A03, 0x0A03},
    {0x0A3E, 0x0A40},
    {0x0A83, 0x0A83},
    {0x0ABE, 0x0AC0},
    {0x0AC9, 0x0AC9},
    {0x0ACB, 0x0ACC},
    {0x0B02, 0x0B03},
    {0x0B3E, 0x0B3E},
    {0x0B40, 0x0B40},
    {0x0B47, 0x0B48},
    {0x0B4B, 0x0B4C},
    {0x0B57, 0x0B57},
    {0x0BBE, 0x0BBF},
    {0x0BC1, 0x0BC2},
    {0x0BC6, 0x0BC8},
    {0x0BCA, 0x0BCC},
    {0x0BD7, 0x0BD7},
    {0x0C01, 0x0C03},
    {0x0C41, 0x0C44},
    {0x0C82, 0x0C83},
    {0x0CBE, 0x0CBE},
    {0x0CC0, 0x0CC4},
    {0x0CC7, 0x0CC8},
    {0x0CCA, 0x0CCB},
    {0x0CD5, 0x0CD6},
    {0x0D02, 0x0D03},
    {0x0D3E, 0x0D40},
    {0x0D46, 0x0D48},
    {0x0D4A, 0x0D4C},
    {0x0D57, 0x0D57},
    {0x0D82, 0x0D83},
    {0x0DCF, 0x0DD1},
    {0x0DD8, 0x0DDF},
    {0x0DF2, 0x0DF3},
    {0x0F3E, 0x0F3F},
    {0x0F7F, 0x0F7F},
    {0x102C, 0x102C},
    {0x1031, 0x1031},
    {0x1038, 0x1038},
    {0x1056, 0x1057},
    {0x17B6, 0x17B6},
    {0x17BE, 0x17C5},
    {0x17C7, 0x17C8},
    {0x1923, 0x1926},
    {0x1929, 0x192B},
    {0x1930, 0x1931},
    {0x1933, 0x1938},
};

// Letters, marks and decimal digits (tools/gen_word_table.py), then what
// the rule adds: the low underscore and the surrogates.
constexpr CharRange kWordChars[] = {
#include "text/QelWordCharsData.inc"
    {u'_', u'_'},
    {0xD800, 0xDFFF},
};

template <std::size_t N>
constexpr detail::TCharBits BuildBits(const CharRange (&Ranges)[N]) {
  detail::TCharBits bits{};
  for (const CharRange& r : Ranges)
    for (unsigned c = r.first; c <= r.last; ++c) bits[c >> 6] |= std::uint64_t(1) << (c & 63);
  return bits;
}

constexpr detail::TCharBits Complement(detail::TCharBits Bits) {
  for (std::uint64_t& b : Bits) b = ~b;
  return Bits;
}

}  // namespace

namespace detail {
constinit const TCharBits kSeparatorBits = BuildBits(kSeparators);
constinit const TCharBits kNonWordBits = Complement(BuildBits(kWordChars));
}  // namespace detail

}  // namespace qel
