/*
 * Converts floats, dates, times and colours to and from fixed texts. Writers format into small
 * stack buffers with to_chars or snprintf and convert the result from UTF-8. Readers trim blanks
 * and run small cursor parsers (Number, ParseDate, ParseTime) that advance a position through the
 * text. A text is accepted only when that position reaches its end; otherwise EConvertError quotes
 * the caller's original text. Range checks of the parsed fields are left to TryEncodeDate and
 * TryEncodeTime, and colours go through one name table that is searched in order both ways.
 */
#include "services/QelValueText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/QelDateUtils.h"
#include "platform/QelExceptions.h"
#include "platform/QelResStrings.h"
#include "platform/QelStrToInt.h"
#include "component/QelStringList.h"
#include "platform/QelUnicode.h"

namespace qel {

namespace {

constexpr const char16_t* SInvalidFloat = u"'%s' is not a valid floating point value";
constexpr const char16_t* SInvalidDate = u"'%s' is not a valid date";
constexpr const char16_t* SInvalidTime = u"'%s' is not a valid time";
constexpr const char16_t* SInvalidColor = u"'%s' is not a valid colour";

// Only the blank character is removed; tabs and line breaks stay, and the parsers then reject
// them.
StringView Trim(StringView s) {
  while (!s.empty() && s.front() == u' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == u' ') s.remove_suffix(1);
  return s;
}

// Reads an unsigned decimal number of at most MaxDigits digits at Pos.
bool Number(StringView s, std::size_t& Pos, unsigned MaxDigits, unsigned& Value) {
  // Returns false when there is no digit at Pos. The digit cap stops reading without failing:
  // '12345' with MaxDigits 4 gives 1234 and leaves Pos at the '5', which the caller then rejects.
  // With at most four digits the value cannot overflow.
  std::size_t start = Pos;
  Value = 0;
  while (Pos < s.size() && s[Pos] >= u'0' && s[Pos] <= u'9' && Pos - start < MaxDigits)
    Value = Value * 10 + unsigned(s[Pos++] - u'0');
  return Pos > start;
}

bool ParseDate(StringView s, std::size_t& Pos, TDateTime& Date) {
  unsigned y, m, d;
  // Fields take 1 to 4, 1 to 2 and 1 to 2 digits, so '2024-3-7' reads as well as '2024-03-07'.
  if (!Number(s, Pos, 4, y) || Pos >= s.size() || s[Pos++] != u'-') return false;
  if (!Number(s, Pos, 2, m) || Pos >= s.size() || s[Pos++] != u'-') return false;
  if (!Number(s, Pos, 2, d)) return false;
  return TryEncodeDate(y, m, d, Date);
}

bool ParseTime(StringView s, std::size_t& Pos, TDateTime& Time) {
  unsigned h, n, sec = 0, ms = 0;
  if (!Number(s, Pos, 2, h) || Pos >= s.size() || s[Pos++] != u':') return false;
  if (!Number(s, Pos, 2, n)) return false;
  // Seconds are optional, so '10:30' is read as 10:30:00. A fraction is read only after seconds.
  if (Pos < s.size() && s[Pos] == u':') {
    ++Pos;
    if (!Number(s, Pos, 2, sec)) return false;
    if (Pos < s.size() && s[Pos] == u'.') {
      ++Pos;
      const std::size_t start = Pos;
      if (!Number(s, Pos, 3, ms)) return false;
      // Scales the fraction to milliseconds by its digit count: '.5' gives 500, '.05' gives 50 and
      // '.123' stays 123. A fourth digit is left unread, so the caller's end check fails.
      for (std::size_t digits = Pos - start; digits < 3; ++digits) ms *= 10;
    }
  }
  return TryEncodeTime(h, n, sec, ms, Time);
}

// "." and "/" as the date separator when the text has no "-".
String WithDateSeparator(StringView Text) {
  String s(Trim(Text));
  // Replaced only when the text has no '-': '2024.03.07' becomes '2024-03-07'.
  if (s.find(u'-') == String::npos)
    for (Char& c : s)
      if (c == u'.' || c == u'/') c = u'-';
  return s;
}

struct TColorName {
  TColor Value;
  const char16_t* Name;
};

// The toolkit's colour names: the standard colours, then the system ones.
constexpr TColorName kColorNames[] = {{clBlack, u"clBlack"},
                                      {clMaroon, u"clMaroon"},
                                      {clGreen, u"clGreen"},
                                      {clOlive, u"clOlive"},
                                      {clNavy, u"clNavy"},
                                      {clPurple, u"clPurple"},
                                      {clTeal, u"clTeal"},
                                      {clGray, u"clGray"},
                                      {clSilver, u"clSilver"},
                                      {clRed, u"clRed"},
                                      {clLime, u"clLime"},
                                      {clYellow, u"clYellow"},
                                      {clBlue, u"clBlue"},
                                      {clFuchsia, u"clFuchsia"},
                                      {clAqua, u"clAqua"},
                                      {clWhite, u"clWhite"},
                                      {clMoneyGreen, u"clMoneyGreen"},
                                      {clSkyBlue, u"clSkyBlue"},
                                      {clCream, u"clCream"},
                                      {clMedGray, u"clMedGray"},
                                      {clNone, u"clNone"},
                                      {clDefault, u"clDefault"},
                                      {clSystemColor | 0, u"clScrollBar"},
                                      {clSystemColor | 1, u"clBackground"},
                                      {clSystemColor | 2, u"clActiveCaption"},
                                      {clSystemColor | 3, u"clInactiveCaption"},
                                      {clSystemColor | 4, u"clMenu"},
                                      {clSystemColor | 5, u"clWindow"},
                                      {clSystemColor | 6, u"clWindowFrame"},
                                      {clSystemColor | 7, u"clMenuText"},
                                      {clSystemColor | 8, u"clWindowText"},
                                      {clSystemColor | 9, u"clCaptionText"},
                                      {clSystemColor | 10, u"clActiveBorder"},
                                      {clSystemColor | 11, u"clInactiveBorder"},
                                      {clSystemColor | 12, u"clAppWorkSpace"},
                                      {clSystemColor | 13, u"clHighlight"},
                                      {clSystemColor | 14, u"clHighlightText"},
                                      {clSystemColor | 15, u"clBtnFace"},
                                      {clSystemColor | 16, u"clBtnShadow"},
                                      {clSystemColor | 17, u"clGrayText"},
                                      {clSystemColor | 18, u"clBtnText"},
                                      {clSystemColor | 19, u"clInactiveCaptionText"},
                                      {clSystemColor | 20, u"clBtnHighlight"},
                                      {clSystemColor | 21, u"cl3DDkShadow"},
                                      {clSystemColor | 22, u"cl3DLight"},
                                      {clSystemColor | 23, u"clInfoText"},
                                      {clSystemColor | 24, u"clInfoBk"},
                                      {clSystemColor | 26, u"clHotLight"},
                                      {clSystemColor | 27, u"clGradientActiveCaption"},
                                      {clSystemColor | 28, u"clGradientInactiveCaption"},
                                      {clSystemColor | 29, u"clMenuHighlight"},
                                      {clSystemColor | 30, u"clMenuBar"}};

}  // namespace

String FloatToStr(double Value) {
  char buf[64];
  // to_chars without a format gives the shortest text that reads back as the same double, with '.'
  // as separator, and 64 characters hold any double.
  const auto r = std::to_chars(buf, buf + sizeof buf, Value);
  return FromUtf8(std::string_view(buf, std::size_t(r.ptr - buf)));
}

// from_chars accepts neither leading blanks nor '+', hence the Trim and the skipped '+'. The whole
// text must be consumed, so '1.5x', empty text and '1e400' (out of double range, which from_chars
// reports as an error) all fail.
double StrToFloat(StringView Text) {
  const std::string a = ToUtf8(Trim(Text));
  double v = 0;
  const char* first = a.data();
  if (!a.empty() && a[0] == '+') ++first;
  const auto r = std::from_chars(first, a.data() + a.size(), v);
  if (a.empty() || r.ec != std::errc() || r.ptr != a.data() + a.size())
    throw EConvertError(Format(SInvalidFloat, {String(Text)}));
  return v;
}

String DateToStr(TDateTime Value) {
  unsigned y, m, d;
  DecodeDate(Value, y, m, d);
  char buf[32];
  // The year is zero-padded to four digits, so year 987 gives '0987'.
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", y, m, d);
  return FromUtf8(buf);
}

String TimeToStr(TDateTime Value) {
  unsigned h, n, s, ms;
  DecodeTime(Value, h, n, s, ms);
  char buf[32];
  // Milliseconds are written only when they are not 0: 10:30:00.250 gives '10:30:00.250' and
  // 10:30:00.000 gives '10:30:00'.
  if (ms)
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u.%03u", h, n, s, ms);
  else
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", h, n, s);
  return FromUtf8(buf);
}

String DateTimeToStr(TDateTime Value) { return DateToStr(Value) + u" " + TimeToStr(Value); }

TDateTime StrToDate(StringView Text) {
  const String s = WithDateSeparator(Text);
  std::size_t pos = 0;
  TDateTime d;
  if (!ParseDate(s, pos, d) || pos != s.size()) throw EConvertError(Format(SInvalidDate, {String(Text)}));
  return d;
}

TDateTime StrToTime(StringView Text) {
  // No separator replacement is done here; only ':' and '.' are accepted.
  const StringView s = Trim(Text);
  std::size_t pos = 0;
  TDateTime t;
  if (!ParseTime(s, pos, t) || pos != s.size()) throw EConvertError(Format(SInvalidTime, {String(Text)}));
  return t;
}

TDateTime StrToDateTime(StringView Text) {
  const String s = WithDateSeparator(Text);
  std::size_t pos = 0;
  // t starts at 0, so a date without a time part is composed with time 0.
  TDateTime d, t = 0;
  bool ok = ParseDate(s, pos, d);
  if (ok && pos < s.size()) {
    while (pos < s.size() && (s[pos] == u' ' || s[pos] == u'T')) ++pos;
    ok = ParseTime(s, pos, t);
  }
  // A date followed only by separators fails here, because ParseTime then finds no digit.
  if (!ok || pos != s.size()) throw EConvertError(Format(SInvalidDateTime, {String(Text)}));
  return ComposeDateTime(d, t);
}

String ColorToString(TColor Color) {
  // The first table entry with an equal value wins.
  for (const auto& c : kColorNames)
    if (c.Value == Color) return c.Name;
  char buf[16];
  // A value that no entry has, for example 0x00123456, is written as '$00123456'.
  std::snprintf(buf, sizeof buf, "$%08X", unsigned(Color));
  return FromUtf8(buf);
}

TColor StringToColor(StringView Text) {
  const StringView t = Trim(Text);
  // The name table is tried first, with SameText; only a text matching no name goes to
  // TryStrToInt, whose result is used as the colour with no range check here.
  for (const auto& c : kColorNames)
    if (SameText(t, c.Name)) return c.Value;
  if (const auto v = TryStrToInt(t)) return *v;
  throw EConvertError(Format(SInvalidColor, {String(Text)}));
}

}  // namespace qel
