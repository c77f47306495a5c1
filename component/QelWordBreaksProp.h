// The published WordBreaks property (what ends a word: wbSpaces, the
// default, or wbNonWordChars), declared once for every class that carries
// it: the search options and the expression component.
#pragma once

#include "component/QelPublished.h"
#include "text/QelCharacters.h"

namespace qel {

template <class C>
TPropInfo WordBreaksProp() {
  return MakeProp<C, TQelWordBreaks>("WordBreaks", TPropKind::Enumeration, "TQelWordBreaks", (long long)wbSpaces,
                                     &C::WordBreaks, &C::SetWordBreaks, true, {"wbSpaces", "wbNonWordChars"});
}

}  // namespace qel
