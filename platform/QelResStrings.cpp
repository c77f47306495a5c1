/*
 * Expands the template in one pass, copying text and replacing each %s, %d or %.Nd with the next
 * argument; %% gives one percent sign, and an unknown or unfinished directive is copied unchanged.
 */
#include "platform/QelResStrings.h"

namespace qel {

String Format(StringView fmt, std::initializer_list<FormatArg> args) {
  String out;
  auto next = args.begin();
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] != u'%' || i + 1 >= fmt.size()) {
      out.push_back(fmt[i]);
      continue;
    }
    std::size_t j = i + 1;
    if (fmt[j] == u'%') {
      out.push_back(u'%');
      i = j;
      continue;
    }
    int precision = -1;
    if (fmt[j] == u'.') {
      precision = 0;
      for (++j; j < fmt.size() && fmt[j] >= u'0' && fmt[j] <= u'9'; ++j) precision = precision * 10 + (fmt[j] - u'0');
    }
    // For "%.5q" the text "%.5" is copied and scanning resumes at "q" as plain text.
    if (j >= fmt.size() || (fmt[j] != u's' && fmt[j] != u'd')) {
      out.append(fmt.substr(i, j - i));
      i = j - 1;
      continue;
    }
    if (next != args.end()) {
      // The argument's type, not the letter, decides the output: %s given a number prints its
      // digits.
      if (const auto* n = std::get_if<long long>(&*next)) {
        // Negating in unsigned arithmetic keeps the most negative long long from overflowing.
        const unsigned long long mag = *n < 0 ? 0ULL - (unsigned long long)*n : (unsigned long long)*n;
        String digits;
        for (unsigned long long v = mag; v || digits.empty(); v /= 10)
          digits.insert(digits.begin(), Char(u'0' + v % 10));
        while (precision > 0 && digits.size() < std::size_t(precision)) digits.insert(digits.begin(), u'0');
        if (*n < 0) out.push_back(u'-');
        out += digits;
      } else {
        out += std::get<String>(*next);
      }
      ++next;
    }
    i = j;
  }
  return out;
}

}  // namespace qel
