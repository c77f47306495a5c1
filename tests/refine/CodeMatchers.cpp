/*
 * Turns the written form of a code sequence into variants, reads a segment's codes in order, and
 * writes variants back as space-separated debug text, so a failing comparison prints readably.
 */
#include "CodeMatchers.h"

namespace qel::test {

std::vector<TVariant> ParseCode(const std::string& text) {
  std::vector<TVariant> out;
  std::size_t i = 0;
  const std::string open = "\xC2\xAB", close = "\xC2\xBB";  // « »
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    if (text.compare(i, open.size(), open) == 0) {
      // A quoted word runs to the next closing mark and keeps its blanks and digits as they are.
      const std::size_t end = text.find(close, i + open.size());
      out.push_back(TVariant::Ansi(text.substr(i + open.size(), end - i - open.size())));
      i = end + close.size();
      continue;
    }
    std::size_t end = text.find(' ', i);
    if (end == std::string::npos) end = text.size();
    const std::string tok = text.substr(i, end - i);
    // Only a single digit from 0 to 4 becomes an opcode; "5" or "04" stay words.
    if (tok.size() == 1 && tok[0] >= '0' && tok[0] <= '4')
      out.push_back(TVariant::UInt8(std::uint8_t(tok[0] - '0')));
    else
      out.push_back(TVariant::Ansi(tok));
    i = end;
  }
  return out;
}

std::vector<TVariant> CodesOf(const TSegment& seg) {
  std::vector<TVariant> out;
  for (int i = 0; i < seg.Count(); ++i) out.push_back(seg.GetCode(i));
  return out;
}

std::string CodeText(const std::vector<TVariant>& codes) {
  std::string out;
  for (const TVariant& v : codes) out += (out.empty() ? "" : " ") + VarToDebugText(v);
  return out;
}

}  // namespace qel::test
