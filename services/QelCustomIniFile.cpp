/*
 * Supplies every store's integer, 64-bit and boolean readers and writers and its default existence
 * checks. All of them are built only on the store's ReadString, WriteString and ReadSection, so a
 * concrete store implements just the text operations.
 */
#include "services/QelCustomIniFile.h"

#include <charconv>
#include <string>

#include "platform/QelStrToInt.h"
#include "component/QelStringList.h"
#include "platform/QelUnicode.h"

namespace qel {

// A section counts as present only when it lists at least one ident, so an empty section reads as
// missing.
bool TQelCustomIniFile::SectionExists(const String& Section) {
  TStringList idents;
  ReadSection(Section, idents);
  return idents.Count() > 0;
}

bool TQelCustomIniFile::ValueExists(const String& Section, const String& Ident) {
  TStringList idents;
  ReadSection(Section, idents);
  return idents.IndexOf(Ident) >= 0;
}

std::int64_t TQelCustomIniFile::ReadInt64(const String& Section, const String& Ident, std::int64_t Default) {
  const String text = ReadString(Section, Ident, String());
  // Only texts that TryStrToInt refuses reach the 64-bit parse below.
  if (const auto v = TryStrToInt(text)) return *v;
  // 64-bit values (file sizes) as plain decimal.
  const std::string a = ToUtf8(text);
  std::int64_t v = 0;
  const char* first = a.data();
  if (!a.empty() && a[0] == '+') ++first;
  const auto r = std::from_chars(first, a.data() + a.size(), v);
  // from_chars takes no leading '+', so that sign is skipped first. The text must then parse whole
  // with at least one digit: "+12" gives 12, while "12x" and "+" fail here and give Default.
  if (r.ec == std::errc() && r.ptr == a.data() + a.size() && first != r.ptr) return v;
  return Default;
}

std::int32_t TQelCustomIniFile::ReadInteger(const String& Section, const String& Ident, std::int32_t Default) {
  const auto v = TryStrToInt(ReadString(Section, Ident, String()));
  return v ? *v : Default;
}

void TQelCustomIniFile::WriteInteger(const String& Section, const String& Ident, std::int64_t Value) {
  WriteString(Section, Ident, FromUtf8(std::to_string(Value)));
}

// Any non-zero number reads as true. A text that is not a number falls back through the 1 or 0
// passed as the integer default: "2" gives true, "yes" gives Default.
bool TQelCustomIniFile::ReadBool(const String& Section, const String& Ident, bool Default) {
  return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TQelCustomIniFile::WriteBool(const String& Section, const String& Ident, bool Value) {
  WriteString(Section, Ident, Value ? u"1" : u"0");
}

}  // namespace qel
