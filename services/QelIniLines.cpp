/*
 * Holds an INI text as raw lines and answers section and value queries by scanning them:
 * FindSection and SectionEnd bound a section, SplitValueLine splits a value line, and EncodeValue
 * and DecodeValue convert value text. Writes check names first, touch only the lines involved and
 * report whether the text changed; ApplyChanges merges snapshots through ValueMap, an index built
 * with the same line rules.
 */
#include "services/QelIniLines.h"

#include <map>

#include "component/QelStringList.h"
#include "platform/QelUpperCase.h"

namespace qel {

namespace {

constexpr std::size_t npos = std::size_t(-1);

bool IsBlank(Char c) { return c == u' ' || c == u'\t'; }

// Name and raw value of a "name=value" line.
bool SplitValueLine(StringView Line, StringView& Name, StringView& Raw) {
  // Splits at the first "=", so a value may contain "=" but a name cannot; only the name is
  // trimmed, and the raw value is left for DecodeValue.
  const auto eq = Line.find(u'=');
  if (eq == StringView::npos) return false;
  Name = TrimBlanks(Line.substr(0, eq));
  Raw = Line.substr(eq + 1);
  return true;
}

// Quotes exactly where DecodeValue would alter bare text: end blanks would be trimmed, an outer
// quote pair would be unquoted, and control characters could break the line. For example, ' a' is
// written in quotes while 'a b' stays bare.
bool NeedsQuotes(StringView v) {
  if (v.empty()) return false;
  if (IsBlank(v.front()) || IsBlank(v.back())) return true;
  if (v.size() >= 2 && v.front() == u'"' && v.back() == u'"') return true;
  for (Char c : v)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

int HexDigit(Char c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Comparing trimmed and full lengths rejects names with blanks or control characters at either
// end, which reads would trim away: " Main" trims to 4 characters against 5 and raises.
void CheckSectionName(StringView Section) {
  const StringView t = TrimBlanks(Section);
  if (t.empty() || t.size() != Section.size() || Section.find_first_of(u"]\r\n") != StringView::npos)
    throw EIniFileException(u"Section name cannot be written as an INI line: \"" + String(Section) + u"\"");
}

void CheckIdent(StringView Ident) {
  const StringView t = TrimBlanks(Ident);
  // A value name also may not start with "[" or ";", so its line cannot be taken for a header or a
  // comment.
  if (t.empty() || t.size() != Ident.size() || Ident.find_first_of(u"=\r\n") != StringView::npos ||
      Ident.front() == u'[' || Ident.front() == u';')
    throw EIniFileException(u"Value name cannot be written as an INI line: \"" + String(Ident) + u"\"");
}

// The values of every section, keyed by the folded names; the first section
// and the first value of a name answer, as for reads.
struct TSectionValues {
  String Name;
  std::map<String, std::pair<String, String>> Values;  // folded name: (name, value)
};

// Lines before the first header and under a repeated header belong to no section, and try_emplace
// keeps the first value of each folded name, as reads do. Values are stored decoded, so quoted and
// bare spellings of one value compare equal.
std::map<String, TSectionValues> ValueMap(const std::vector<String>& Lines) {
  std::map<String, TSectionValues> sections;
  TSectionValues* current = nullptr;
  for (const String& line : Lines) {
    if (const auto header = SectionHeaderName(line)) {
      const auto [at, added] = sections.try_emplace(UpperText(*header));
      if (added) at->second.Name = String(*header);
      current = added ? &at->second : nullptr;
      continue;
    }
    StringView name, raw;
    // Lines that only look like values (comments, odd headers) are not ours to merge.
    if (!current || !SplitValueLine(line, name, raw) || name.empty() || name.front() == u';' || name.front() == u'[')
      continue;
    current->Values.try_emplace(UpperText(name), String(name), TQelIniLines::DecodeValue(raw));
  }
  return sections;
}

}  // namespace

// Strips every character below 0x20 as well, so a CR kept inside a line (see SetText) never ends
// up in a name or a bare value.
StringView TrimBlanks(StringView s) {
  while (!s.empty() && (IsBlank(s.front()) || s.front() < 0x20)) s.remove_prefix(1);
  while (!s.empty() && (IsBlank(s.back()) || s.back() < 0x20)) s.remove_suffix(1);
  return s;
}

// Text after the first "]" is ignored, so "[Main] ; note" names Main. A "[" alone or a line
// without "]" is no header, while "[]" gives an empty name.
std::optional<StringView> SectionHeaderName(StringView Line) {
  const StringView t = TrimBlanks(Line);
  if (t.size() < 2 || t.front() != u'[') return std::nullopt;
  const auto close = t.find(u']');
  if (close == StringView::npos) return std::nullopt;
  return TrimBlanks(t.substr(1, close - 1));
}

void TQelIniLines::SetText(StringView Text) {
  FLines.clear();
  if (!Text.empty() && Text.front() == 0xFEFF) Text.remove_prefix(1);
  // Decided once for the whole text: "a\rb" splits into "a" and "b", but "a\rb\nc" gives "a\rb"
  // and "c".
  const bool crEndsLines = Text.find(u'\n') == StringView::npos;
  std::size_t start = 0;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] != u'\n' && !(Text[i] == u'\r' && (crEndsLines || (i + 1 < Text.size() && Text[i + 1] == u'\n'))))
      continue;
    FLines.emplace_back(Text.substr(start, i - start));
    if (Text[i] == u'\r' && i + 1 < Text.size() && Text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  // A last line without a break is kept; a trailing break adds no empty line, so "x\n" and "x"
  // both give one line.
  if (start < Text.size()) FLines.emplace_back(Text.substr(start));
}

String TQelIniLines::Text() const {
  std::size_t n = 0;
  for (const String& l : FLines) n += l.size() + 1;
  String out;
  out.reserve(n);
  for (const String& l : FLines) {
    out += l;
    out.push_back(u'\n');
  }
  return out;
}

std::size_t TQelIniLines::FindSection(StringView Section) const {
  const StringView want = TrimBlanks(Section);
  for (std::size_t i = 0; i < FLines.size(); ++i)
    if (const auto name = SectionHeaderName(FLines[i]); name && SameText(*name, want)) return i;
  return npos;
}

// Comments and blank lines before the next header belong to this section, so EraseSection removes
// them with it.
std::size_t TQelIniLines::SectionEnd(std::size_t Header) const {
  std::size_t i = Header + 1;
  while (i < FLines.size() && !SectionHeaderName(FLines[i])) ++i;
  return i;
}

// Only the first section of that name is searched; a missing value and a missing section both give
// nullopt.
std::optional<String> TQelIniLines::ReadValue(StringView Section, StringView Ident) const {
  const std::size_t h = FindSection(Section);
  if (h == npos) return std::nullopt;
  const StringView want = TrimBlanks(Ident);
  const std::size_t end = SectionEnd(h);
  for (std::size_t i = h + 1; i < end; ++i) {
    StringView name, raw;
    if (SplitValueLine(FLines[i], name, raw) && SameText(name, want)) return DecodeValue(raw);
  }
  return std::nullopt;
}

bool TQelIniLines::WriteValue(StringView Section, StringView Ident, StringView Value) {
  CheckSectionName(Section);
  CheckIdent(Ident);
  const String line = String(Ident) + u"=" + EncodeValue(Value);
  std::size_t h = FindSection(Section);
  if (h == npos) {
    if (!FLines.empty() && !TrimBlanks(FLines.back()).empty()) FLines.emplace_back();
    FLines.push_back(u"[" + String(Section) + u"]");
    FLines.push_back(line);
    return true;
  }
  const std::size_t end = SectionEnd(h);
  // New values go after the last non-blank line, keeping blank separators before the next header:
  // "[A]", "x=1", "", "[B]" plus y=2 becomes "[A]", "x=1", "y=2", "", "[B]". In an empty section
  // the value follows the header.
  std::size_t last = h;  // the last non-blank line of the section
  for (std::size_t i = h + 1; i < end; ++i) {
    StringView name, raw;
    // CheckIdent has ruled out end blanks, so Ident needs no trimming. Decoded values are
    // compared, so a padded or quoted line holding the same value is left alone and false is
    // returned.
    if (SplitValueLine(FLines[i], name, raw) && SameText(name, Ident)) {
      // A value that reads the same stays as it is written.
      if (DecodeValue(raw) == Value) return false;
      FLines[i] = line;
      return true;
    }
    if (!TrimBlanks(FLines[i]).empty()) last = i;
  }
  FLines.insert(FLines.begin() + std::ptrdiff_t(last + 1), line);
  return true;
}

void TQelIniLines::ReadSection(StringView Section, TStringList& Idents) const {
  Idents.Clear();
  const std::size_t h = FindSection(Section);
  if (h == npos) return;
  const std::size_t end = SectionEnd(h);
  for (std::size_t i = h + 1; i < end; ++i) {
    StringView name, raw;
    if (SplitValueLine(FLines[i], name, raw) && !name.empty()) Idents.Add(String(name));
  }
}

void TQelIniLines::ReadSections(TStringList& Sections) const {
  Sections.Clear();
  for (const String& l : FLines)
    if (const auto name = SectionHeaderName(l); name && Sections.IndexOf(String(*name)) < 0)
      Sections.Add(String(*name));
}

void TQelIniLines::ReadSectionValues(StringView Section, TStringList& Values) const {
  Values.Clear();
  const std::size_t h = FindSection(Section);
  if (h == npos) return;
  const std::size_t end = SectionEnd(h);
  for (std::size_t i = h + 1; i < end; ++i) {
    StringView name, raw;
    if (SplitValueLine(FLines[i], name, raw) && !name.empty()) Values.Add(String(name) + u"=" + DecodeValue(raw));
  }
}

bool TQelIniLines::SectionExists(StringView Section) const { return FindSection(Section) != npos; }

bool TQelIniLines::EraseSection(StringView Section) {
  bool changed = false;
  // FindSection runs again after each erase, because indices shift, until no section of that name
  // is left.
  for (std::size_t h; (h = FindSection(Section)) != npos;) {
    FLines.erase(FLines.begin() + std::ptrdiff_t(h), FLines.begin() + std::ptrdiff_t(SectionEnd(h)));
    changed = true;
  }
  return changed;
}

bool TQelIniLines::DeleteKey(StringView Section, StringView Ident) {
  const StringView wantSection = TrimBlanks(Section);
  const StringView want = TrimBlanks(Ident);
  bool changed = false;
  bool inSection = false;
  // inSection is set at every header, so values are removed from every section of the name. After
  // an erase, i stays where it is, because the next line has moved into it.
  for (std::size_t i = 0; i < FLines.size();) {
    if (const auto header = SectionHeaderName(FLines[i])) {
      inSection = SameText(*header, wantSection);
    } else if (inSection) {
      StringView name, raw;
      if (SplitValueLine(FLines[i], name, raw) && SameText(name, want)) {
        FLines.erase(FLines.begin() + std::ptrdiff_t(i));
        changed = true;
        continue;
      }
    }
    ++i;
  }
  return changed;
}

void TQelIniLines::ApplyChanges(const TQelIniLines& Base, const TQelIniLines& Mine) {
  const auto base = ValueMap(Base.FLines);
  const auto mine = ValueMap(Mine.FLines);
  // Sections are erased first, so a section Mine dropped goes together with any values another
  // writer added to it.
  for (const auto& [key, section] : base)
    if (!mine.count(key)) EraseSection(section.Name);
  for (const auto& [key, section] : mine) {
    const auto was = base.find(key);
    for (const auto& [ident, value] : section.Values) {
      const std::pair<String, String>* old = nullptr;
      if (was != base.end()) {
        const auto v = was->second.Values.find(ident);
        if (v != was->second.Values.end()) old = &v->second;
      }
      // A value is written only when Mine differs from Base: with Base x=1, Mine x=1 and x=2 in
      // these lines, 2 stays, while Mine x=3 overwrites it. WriteValue adds a missing section.
      if (!old || old->second != value.second) WriteValue(section.Name, value.first, value.second);
    }
    if (was == base.end()) continue;
    for (const auto& [ident, value] : was->second.Values)
      if (!section.Values.count(ident)) DeleteKey(section.Name, value.first);
  }
}

// Backslashes are escaped only inside quotes; a bare value such as C:\dir is written as it is, and
// DecodeValue unescapes only quoted values.
String TQelIniLines::EncodeValue(StringView Value) {
  if (!NeedsQuotes(Value)) return String(Value);
  static const char16_t hex[] = u"0123456789ABCDEF";
  String out = u"\"";
  for (Char c : Value) {
    switch (c) {
      case u'\\': out += u"\\\\"; break;
      case u'"': out += u"\\\""; break;
      case u'\n': out += u"\\n"; break;
      case u'\r': out += u"\\r"; break;
      case u'\t': out += u"\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += u"\\x";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 15]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back(u'"');
  return out;
}

String TQelIniLines::DecodeValue(StringView Raw) {
  const StringView t = TrimBlanks(Raw);
  if (t.size() < 2 || t.front() != u'"' || t.back() != u'"') return String(t);
  const StringView body = t.substr(1, t.size() - 2);
  String out;
  out.reserve(body.size());
  for (std::size_t i = 0; i < body.size(); ++i) {
    const Char c = body[i];
    if (c != u'\\' || i + 1 == body.size()) {
      out.push_back(c);
      continue;
    }
    const Char e = body[++i];
    switch (e) {
      case u'\\': out.push_back(u'\\'); break;
      case u'"': out.push_back(u'"'); break;
      case u'n': out.push_back(u'\n'); break;
      case u'r': out.push_back(u'\r'); break;
      case u't': out.push_back(u'\t'); break;
      case u'x':
        // i is at the "x", so both digits must lie inside the body: "\x09" gives a tab, while
        // "\x4G" falls through and stays as written.
        if (i + 2 < body.size() && HexDigit(body[i + 1]) >= 0 && HexDigit(body[i + 2]) >= 0) {
          out.push_back(Char(HexDigit(body[i + 1]) * 16 + HexDigit(body[i + 2])));
          i += 2;
          break;
        }
        [[fallthrough]];
      default:
        // Not an escape of ours (a hand-written path): kept as it stands.
        out.push_back(u'\\');
        out.push_back(e);
    }
  }
  return out;
}

}  // namespace qel
