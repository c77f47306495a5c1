/*
 * Splits ";"-separated setting text into trimmed parts and drops the empty ones; mask parts are
 * also checked against earlier parts through a TStringList. Example: " *.txt ; ;*.doc " gives
 * "*.txt" and "*.doc".
 */
#include "search/QelSearchLists.h"

#include "component/QelStringList.h"

namespace qel {

namespace {

// Codes 32 and below count as blanks, so tabs and line breaks are trimmed as well.
bool IsBlankOrControl(Char c) { return c <= 32; }

String Trim(StringView s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlankOrControl(s[b])) ++b;
  while (e > b && IsBlankOrControl(s[e - 1])) --e;
  return String(s.substr(b, e - b));
}

}  // namespace

std::vector<String> SplitMaskText(const String& Text) {
  TStringList list;
  String text = Text;
  for (std::size_t semi; (semi = text.find(u';')) != String::npos;) {
    const String part = Trim(StringView(text).substr(0, semi));
    if (!part.empty() && list.IndexOf(part) < 0) list.Add(part);
    // The rest is trimmed before the next search, so "a; b" yields "b" without its blank.
    text = Trim(StringView(text).substr(semi + 1));
  }
  text = Trim(text);
  if (!text.empty()) list.Add(text);
  return std::vector<String>(list.begin(), list.end());
}

std::vector<String> SplitDirText(const String& Text) {
  std::vector<String> dirs;
  String text = Text;
  for (std::size_t semi; (semi = text.find(u';')) != String::npos;) {
    String part = Trim(StringView(text).substr(0, semi));
    if (!part.empty()) dirs.push_back(std::move(part));
    text = Trim(StringView(text).substr(semi + 1));
  }
  if (!text.empty()) dirs.push_back(std::move(text));
  return dirs;
}

}  // namespace qel
