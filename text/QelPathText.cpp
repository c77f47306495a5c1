#include "text/QelPathText.h"

namespace qel {

String AddTrailingBackslash(StringView s) {
  String out(s);
  const bool blank = s.find_first_not_of(u' ') == StringView::npos;
  if (blank || s.back() != u'\\') out.push_back(u'\\');
  return out;
}

}  // namespace qel
