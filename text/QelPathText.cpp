/*
 * Appends the path separator to text that does not already end with one.
 */
#include "text/QelPathText.h"

namespace qel {

String AddTrailingBackslash(StringView s) {
  String out(s);
  // Tested before s.back(), which must not be read on an empty s.
  const bool blank = s.find_first_not_of(u' ') == StringView::npos;
  if (blank || s.back() != PathDelim) out.push_back(PathDelim);
  return out;
}

}  // namespace qel
