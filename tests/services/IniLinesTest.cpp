// The INI line model, the memory image's own operations, the encodings and
// the typed value texts.
#include <gtest/gtest.h>

#include "platform/QelDateUtils.h"
#include "platform/QelExceptions.h"
#include "platform/QelStream.h"
#include "component/QelStringList.h"
#include "platform/QelUnicode.h"
#include "services/QelIniCrypt.h"
#include "services/QelIniLines.h"
#include "services/QelMemIniFile.h"
#include "services/QelValueText.h"
#include "ServicesFixture.h"

using namespace qel;

namespace {

// Exercises the INI layer beneath TQelIniCtrl: TQelIniLines, which keeps every line of a text and
// edits values in place, the TQelMemIniFile image with its normalising, renaming and stream
// loading, the key and text-key encodings, and the fixed value texts for floats, dates and
// colours. Lines turns a memory image back into one text so that results compare as whole files.
// The tests share no state; each builds its own object from a literal text or values.
String Lines(const TQelMemIniFile& m) {
  TStringList l;
  m.GetStrings(l);
  return l.Text();
}

}  // namespace

TEST(IniLines, KeepsEveryOtherLineWhenOneValueChanges) {
  TQelIniLines ini;
  const String text =
      u"; comment\n"
      u"garbage without equals\n"
      u"[Main]\n"
      u"  Name = spaced value  \n"
      u"Other=1\n"
      u"\n"
      u"[main]\n"
      u"Name=second section of the same name\n";
  ini.SetText(text);
  // Section and key names match regardless of case.
  EXPECT_EQ(ini.ReadValue(u"MAIN", u"name"), String(u"spaced value"));  // trimmed, first section wins
  EXPECT_TRUE(ini.WriteValue(u"Main", u"Other", u"2"));
  String expected = text;
  // Only the changed line differs. The comment, the garbage line and the spacing around Name are
  // kept as they were.
  expected.replace(expected.find(u"Other=1"), 7, u"Other=2");
  EXPECT_EQ(ini.Text(), expected);
  EXPECT_FALSE(ini.WriteValue(u"Main", u"Other", u"2"));  // same value: nothing changes

  TStringList sections;
  ini.ReadSections(sections);
  EXPECT_EQ(sections.Count(), 1);  // one name, however often it appears
  // EraseSection removes every section of that name, [Main] and [main], with all their lines, the
  // empty line included; lines before the first section remain.
  EXPECT_TRUE(ini.EraseSection(u"Main"));
  EXPECT_FALSE(ini.SectionExists(u"main"));
  EXPECT_EQ(ini.Text(), String(u"; comment\ngarbage without equals\n"));
}

// A CR alone is part of its line (it came from a value), unless the text
// has no LF at all: then CR ends the lines, as in an old Mac file.
TEST(IniLines, LoneCarriageReturnStaysInItsLine) {
  TQelIniLines ini;
  ini.SetText(u"[S]\nk=a\rb\nz=1\r\n");
  EXPECT_EQ(ini.ReadValue(u"S", u"k"), String(u"a\rb"));
  EXPECT_EQ(ini.ReadValue(u"S", u"z"), String(u"1"));
  ini.WriteValue(u"S", u"n", u"2");
  // Writing turns every line end into a plain LF, the CRLF after z=1 included, while k keeps the
  // CR inside its value.
  EXPECT_EQ(ini.Text(), String(u"[S]\nk=a\rb\nz=1\nn=2\n"));
  ini.SetText(u"[S]\rk=v\rz=1\r");
  EXPECT_EQ(ini.ReadValue(u"S", u"z"), String(u"1"));
  // With no LF anywhere, each CR ends a line: three lines.
  EXPECT_EQ(ini.Lines().size(), 3u);
}

// What one writer changed goes onto what another wrote meanwhile, value by
// value; what it did not change stays as the other left it.
TEST(IniLines, ApplyChangesMergesValueByValue) {
  TQelIniLines base, mine, theirs;
  base.SetText(u"[Shared]\nk=0\nj=0\n[Gone]\nx=1\n[Keep]\ny=1\n; a comment\n");
  mine.SetText(u"[shared]\nK=mine\nj=0\n[Keep]\n[Mine]\nm=1\n");
  theirs.SetText(u"[Shared]\nk=0\nj=theirs\nt=1\n[Gone]\nx=1\n[Keep]\ny=1\n; a comment\n[Theirs]\nq=1\n");
  // Changes from base to mine are applied to theirs: K takes mine's value and spelling, matched
  // without case; [Gone] is erased; y leaves [Keep] while its comment stays; [Mine] is appended
  // after an empty line. j and t, which only theirs changed, and [Theirs] are kept.
  theirs.ApplyChanges(base, mine);
  EXPECT_EQ(theirs.Text(), String(u"[Shared]\nK=mine\nj=theirs\nt=1\n[Keep]\n; a comment\n[Theirs]\nq=1\n\n"
                                  u"[Mine]\nm=1\n"));
}

TEST(IniLines, NewValuesGoAfterTheLastLineOfTheirSection) {
  TQelIniLines ini;
  ini.SetText(u"[A]\r\nx=1\r\n\r\n[B]\r\ny=2");
  // Input with CRLF and no final line end: z goes after x, before the empty line, and the new
  // section C is appended after an empty line.
  ini.WriteValue(u"A", u"z", u"3");
  ini.WriteValue(u"C", u"w", u"4");
  EXPECT_EQ(ini.Text(), String(u"[A]\nx=1\nz=3\n\n[B]\ny=2\n\n[C]\nw=4\n"));
}

TEST(IniLines, ValuesThatWouldNotSurviveALineAreQuotedAndComeBack) {
  const String values[] = {u"",
                           u"plain C:\\dir\\file",
                           u" lead",
                           u"trail ",
                           u"two\nlines",
                           u"cr\r",
                           u"\"quoted\"",
                           String(u"nul\0byte", 8),
                           u"tab\tin",
                           u"\x7f",
                           u"back\\slash \"mixed\"\n"};
  // Each value must read back exactly and take one line after the section header, however its
  // newlines, CR, NUL, tab, DEL, quotes or edge spaces are written.
  for (const String& v : values) {
    TQelIniLines ini;
    ini.WriteValue(u"S", u"k", v);
    TQelIniLines reread;
    reread.SetText(ini.Text());
    EXPECT_EQ(reread.ReadValue(u"S", u"k"), v) << ToUtf8(ini.Text());
    EXPECT_EQ(reread.Lines().size(), 2u) << ToUtf8(ini.Text());
  }
  // Hand-written: backslashes that are no escape of ours stay.
  EXPECT_EQ(TQelIniLines::DecodeValue(u" \"C:\\path\\x\" "), String(u"C:\\path\\x"));
}

TEST(IniLines, NamesThatCannotBeLinesAreRefused) {
  TQelIniLines ini;
  // Each bad name must raise EIniFileException before anything is written, so no lines exist
  // afterwards.
  for (const char16_t* section : {u"", u"a]b", u"two\nlines", u" lead"})
    EXPECT_THROW(ini.WriteValue(section, u"k", u"v"), EIniFileException);
  for (const char16_t* ident : {u"", u"a=b", u"x\ny", u"[x", u";x", u"trail "})
    EXPECT_THROW(ini.WriteValue(u"S", ident, u"v"), EIniFileException);
  EXPECT_TRUE(ini.Lines().empty());
}

TEST(MemIniFile, NormalizeCutsCommentsAndTrims) {
  struct Case {
    const char16_t* Token;
    bool TrimValue;
    const char16_t* Expected;
  } cases[] = {
      {u";", true, u"[S]\n\nkey=value\nk2=a=b\nstray text\n"},
      {u";", false, u"[S]\n\nkey= value \nk2= a=b\nstray text\n"},
      {u"", true, u"[S]\n; only a comment\nkey=value ; note\nk2=a=b\n  stray text  ;x\n"},
  };
  for (const Case& c : cases) {
    TQelMemIniFile m(u"/nonexistent/x.ini", false);
    TStringList in;
    in.SetText(u"[S]\n; only a comment\n  key = value ; note\nk2 = a=b\n  stray text  ;x\n");
    m.SetStrings(in);
    // Worked on the second row: "  key = value ; note" loses the comment, and only the key is
    // trimmed, leaving "key= value ". k2 is split at its first "=". An empty token changes no line
    // at all, not even trimming.
    m.Normalize(c.Token, c.TrimValue);
    EXPECT_EQ(Lines(m), String(c.Expected)) << ToUtf8(c.Token) << c.TrimValue;
  }
}

TEST(MemIniFile, RenameSectionNeedsTheExactHeader) {
  TQelMemIniFile m(u"/nonexistent/x.ini", false);
  TStringList in;
  in.SetText(u"[Old]\na=1\n[old]\nb=2\n");
  m.SetStrings(in);
  // Only the header that matches exactly, case included, is renamed.
  m.RenameSection(u"Old", u"New");
  EXPECT_EQ(Lines(m), String(u"[New]\na=1\n[old]\nb=2\n"));
  // A missing name, or one with a trailing space, is ignored silently.
  m.RenameSection(u"Missing", u"X");
  m.RenameSection(u"New ", u"X");  // not an exact match
  EXPECT_EQ(Lines(m), String(u"[New]\na=1\n[old]\nb=2\n"));
}

TEST(MemIniFile, LoadFromStreamReplacesTheImage) {
  TQelMemIniFile m(u"/nonexistent/x.ini", false);
  m.WriteString(u"Gone", u"a", u"1");
  TMemoryStream s;
  const std::string bytes = "\xEF\xBB\xBF[S]\nk=caf\xC3\xA9\n";
  s.WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
  s.SetPosition(0);
  m.LoadFromStream(s);
  EXPECT_FALSE(m.SectionExists(u"Gone"));
  EXPECT_EQ(m.ReadString(u"S", u"k", u""), String(u"caf\u00e9"));
}

TEST(IniCrypt, KeyEncodingRoundTripsEveryCodePageText) {
  String all;
  // Every code-page character from 1 to 255 is covered. Keys 0 and 65535 are the ends of the key
  // range, and an empty String is checked too.
  for (unsigned b = 1; b < 256; ++b) all.push_back(Cp1252Char(static_cast<unsigned char>(b)));
  for (std::uint16_t key : {std::uint16_t(27183), std::uint16_t(0), std::uint16_t(65535)}) {
    for (const String& text : {all, String(u"C:\\Program Files\\x"), String(u"\u20ac uro \u00e9t\u00e9"), String()}) {
      EXPECT_EQ(KeyDecode(KeyEncode(text, key), key), text);
      EXPECT_EQ(TextKeyDecode(TextKeyEncode(text, key), key), text);
    }
  }
  // Outside the code page: narrowed to "?".
  EXPECT_EQ(KeyDecode(KeyEncode(u"\u0416x", 27183), 27183), String(u"?x"));
  // Different keys give different texts.
  EXPECT_NE(KeyEncode(u"secret", 1), KeyEncode(u"secret", 2));
}

TEST(IniCrypt, TextKeyFormIsCountColonAndPrintableGroups) {
  for (const String& text : {String(u"a"), String(u"ab"), String(u"abc"), String(u"abcd\u00ff\u20ac\u0001")}) {
    const String enc = TextKeyEncode(text, 27183);
    const auto colon = enc.find(u':');
    ASSERT_NE(colon, String::npos);
    EXPECT_EQ(enc.substr(0, colon), FromUtf8(std::to_string(text.size())));
    const String body = enc.substr(colon + 1);
    // Every three characters become four printable ones, with the last group padded: for example 7
    // characters give (7 + 2) / 3 * 4 = 12.
    EXPECT_EQ(body.size(), (text.size() + 2) / 3 * 4);
    for (Char c : body) EXPECT_TRUE(c >= u'0' && c <= u'o') << ToUtf8(enc);
  }
  // The first byte is the most significant: "A" XOR (27183 >> 8 = 0x6A)
  // = 0x2B, padded with two blanks: 0x2B2020 -> 10, 50, 0, 32.
  EXPECT_EQ(TextKeyEncode(u"A", 27183), String(u"1::b0P"));
  // Not the printable form: answered unchanged.
  for (const char16_t* bad : {u"plain", u"x:0000", u"5:000", u"1:zzzz", u"7:0000"})
    EXPECT_EQ(TextKeyDecode(bad, 27183), String(bad));
}

TEST(ValueText, FixedFormsReadBack) {
  // FloatToStr must give a text that reads back to exactly the same double, the smallest denormal
  // included.
  for (double d : {0.0, 0.1, -2.5, 1e300, 123456789.125, 5e-324}) EXPECT_EQ(StrToFloat(FloatToStr(d)), d);
  EXPECT_EQ(FloatToStr(0.1), String(u"0.1"));
  const TDateTime dt = EncodeDate(2024, 2, 29) + EncodeTime(13, 5, 9, 250);
  EXPECT_EQ(DateToStr(dt), String(u"2024-02-29"));
  EXPECT_EQ(TimeToStr(dt), String(u"13:05:09.250"));
  EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 2, 29)), String(u"2024-02-29 00:00:00"));
  EXPECT_DOUBLE_EQ(StrToDateTime(DateTimeToStr(dt)), dt);
  // Dots and slashes also separate the parts, and surrounding spaces are trimmed.
  for (const char16_t* s : {u"2024.02.29", u"2024/02/29", u" 2024-02-29 "})
    EXPECT_DOUBLE_EQ(StrToDate(s), EncodeDate(2024, 2, 29)) << ToUtf8(s);
  // An impossible day, a missing year, empty text or trailing characters raise EConvertError.
  for (const char16_t* s : {u"2023-02-29", u"29.02", u"", u"2024-02-29x"}) EXPECT_THROW(StrToDate(s), EConvertError);
  EXPECT_THROW(StrToTime(u"25:00"), EConvertError);
  EXPECT_THROW(StrToFloat(u"1,5"), EConvertError);
  EXPECT_EQ(ColorToString(clRed), String(u"clRed"));
  EXPECT_EQ(ColorToString(0x00804020), String(u"$00804020"));
  // Colour names match regardless of case, a $ text is hexadecimal, and a plain decimal text is
  // read as the colour number.
  EXPECT_EQ(StringToColor(u"clbtnface"), clSystemColor | 15);
  EXPECT_EQ(StringToColor(u"$00804020"), 0x00804020);
  EXPECT_EQ(StringToColor(u"255"), clRed);
  EXPECT_THROW(StringToColor(u"clNoSuchColour"), EConvertError);
}
