// The recursive backtracking wildcard matcher as it stood before the
// linear-time matcher replaced it, kept unchanged as the reference the tests
// compare the library's matcher with: same token list, same search
// primitives, one recursion per token and every later occurrence of a
// literal tried in turn. Buffer form only (character indices); slow on
// purpose, so it is only run on short inputs.
#pragma once

#include <cstdint>

#include "platform/QelTypes.h"
#include "text/QelCharacters.h"

namespace qel::test {

// As TQelWildcardProcessor::FindWildcard over Text[0, Length) from Position.
std::int64_t ReferenceFindWildcard(StringView szTemplate, const Char* Text, std::int64_t Length, std::int64_t& Position,
                                   String& Founded, bool WholeWordsOnly, bool MatchCase, Char AnySingleCharacter = u'?',
                                   Char AnySequenceCharacter = u'*', TQelWordBreaks Breaks = wbSpaces);

}  // namespace qel::test
