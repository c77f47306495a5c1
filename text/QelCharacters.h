// Character services: the word-separator test that defines word boundaries
// and the upper-casing behind case-insensitive matching (which lives in the
// OS layer, platform/QelUpperCase.h, and is offered here with it). Both are
// constant-time table reads; they run once per character of every searched
// text, so they are inline reads of tables computed at compile time.
//
// Two rules say which characters end a word (the WordBreaks option of the
// search components). wbSpaces, the default: the separators of
// IsWordSeparator, so a word runs up to the next space and punctuation or a
// line break is part of it. wbNonWordChars: every character that is not a
// word character ends a word; word characters are the letters, marks and
// decimal digits of the Unicode 15.0 character database up to U+FFFF, the
// low underscore, and the surrogates (a character beyond U+FFFF is two code
// units that cannot be classified one at a time, and most of those
// characters are letters and ideographs, so a word is not cut inside them).
#pragma once

#include <array>
#include <cstdint>

#include "platform/QelTypes.h"
#include "platform/QelUpperCase.h"

namespace qel {

enum TQelWordBreaks { wbSpaces, wbNonWordChars };

namespace detail {
using TCharBits = std::array<std::uint64_t, 0x10000 / 64>;
extern const TCharBits kSeparatorBits;
extern const TCharBits kNonWordBits;
}  // namespace detail

// True for the code units of general category Zs or Mc.
inline bool IsWordSeparator(Char c) { return (detail::kSeparatorBits[c >> 6] >> (c & 63)) & 1; }

// The characters that end a word under one rule: a table read per character,
// whichever the rule, so a matcher holds one and tests through it.
class TQelBreakChars {
 public:
  explicit TQelBreakChars(TQelWordBreaks Rule = wbSpaces)
      : FBits(Rule == wbNonWordChars ? detail::kNonWordBits.data() : detail::kSeparatorBits.data()), FRule(Rule) {}
  bool operator()(Char c) const { return (FBits[c >> 6] >> (c & 63)) & 1; }
  TQelWordBreaks Rule() const { return FRule; }

 private:
  const std::uint64_t* FBits;
  TQelWordBreaks FRule;
};

}  // namespace qel
