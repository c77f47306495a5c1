// TQelIniCtrl: section names, lists, encodings through the component, the
// composite typed values, and whole objects.
#include <gtest/gtest.h>

#include "platform/QelDateUtils.h"
#include "component/QelPublished.h"
#include "component/QelStringList.h"
#include "component/QelDateTime.h"
#include "services/QelIniCtrl.h"
#include "services/QelMemIniFile.h"
#include "services/QelPaths.h"
#include "ServicesFixture.h"

using namespace qel;

namespace {

// Exercises TQelIniCtrl on its memory target: IniCtrlTest's SetUp points a fixed-prefix
// settings.ini into the fixture tree, and Image returns the whole memory file as one text. Section
// names go through ResolveSection, which adds the user prefix and remembers the last name so that
// an empty one repeats it. Lists are stored as numbered or lettered entries, encoded modes change
// only text values, and font, point and rectangle values are split from comma-separated text.
// TSample publishes one property of each stored kind so that WriteObject and ReadObject can be
// checked value by value, and TQelDateTime checks the order in which ReadObject assigns related
// properties.
enum TShade { shLight, shMedium, shDark };

// One published property of every kind the component stores.
class TSample : public TPersistent {
 public:
  QEL_CLASS_NAME(TSample)
  std::int32_t Count() const { return FCount; }
  void SetCount(std::int32_t v) { FCount = v; }
  std::int64_t Big() const { return FBig; }
  void SetBig(std::int64_t v) { FBig = v; }
  bool Flag() const { return FFlag; }
  void SetFlag(bool v) { FFlag = v; }
  Char Letter() const { return FLetter; }
  void SetLetter(Char v) { FLetter = v; }
  TShade Shade() const { return FShade; }
  void SetShade(TShade v) { FShade = v; }
  TSet<TShade> Shades() const { return FShades; }
  void SetShades(TSet<TShade> v) { FShades = v; }
  double Ratio() const { return FRatio; }
  void SetRatio(double v) { FRatio = v; }
  String Text() const { return FText; }
  void SetText(const String& v) { FText = v; }
  // Published without a setter, with 0 as its declared default. It returns 7, which differs, yet
  // WriteObject stores nothing for it.
  std::int32_t Fixed() const { return 7; }
  // Published with the stored flag false, so WriteObject skips it and ReadObject leaves it at 0.
  std::int32_t Secret() const { return FSecret; }
  void SetSecret(std::int32_t v) { FSecret = v; }

  // Each entry gives name, kind, type name, declared default, getter and setter. The declared
  // defaults equal the field initialisers, which is why WriteObject of a fresh TSample leaves the
  // image empty.
  const TPropList& PublishedProperties() const override {
    using C = TSample;
    using K = TPropKind;
    static const TPropList props = {
        MakeProp<C, std::int32_t>("Count", K::Integer, "Integer", 3LL, &C::Count, &C::SetCount),
        MakeProp<C, std::int64_t>("Big", K::Int64, "Int64", 0LL, &C::Big, &C::SetBig),
        MakeProp<C, bool>("Flag", K::Boolean, "Boolean", 1LL, &C::Flag, &C::SetFlag),
        MakeProp<C, Char>("Letter", K::Char, "Char", (long long)u'?', &C::Letter, &C::SetLetter),
        MakeProp<C, TShade>("Shade", K::Enumeration, "TShade", (long long)shMedium, &C::Shade, &C::SetShade, true,
                            {"shLight", "shMedium", "shDark"}),
        MakeProp<C, TSet<TShade>>("Shades", K::Set, "TShades", 0LL, &C::Shades, &C::SetShades),
        MakeProp<C, double>("Ratio", K::Float, "Double", TPropValue(), &C::Ratio, &C::SetRatio),
        MakeProp<C, String>("Text", K::String, "string", String(), &C::Text, &C::SetText),
        MakeProp<C, std::int32_t>("Fixed", K::Integer, "Integer", 0LL, &C::Fixed, nullptr),
        MakeProp<C, std::int32_t>("Secret", K::Integer, "Integer", 0LL, &C::Secret, &C::SetSecret, false),
        EventProp("OnChange")};
    return props;
  }

 private:
  std::int32_t FCount = 3;
  std::int64_t FBig = 0;
  bool FFlag = true;
  Char FLetter = u'?';
  TShade FShade = shMedium;
  TSet<TShade> FShades;
  double FRatio = 0;
  String FText;
  std::int32_t FSecret = 0;
};

class IniCtrlTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    ini_.SetIniPrefix(ppFixed);
    ini_.SetIniFile(text("settings.ini"));
    ini_.SetTarget(itMemIniFile);
  }
  // Reads the memory image, not the disk file, so a check sees writes that were never flushed.
  String Image() {
    TStringList l;
    ini_.MemIniFile()->GetStrings(l);
    return l.Text();
  }
  TQelIniCtrl ini_;
};

}  // namespace

TEST_F(IniCtrlTest, DefaultsAndStoreNames) {
  TQelIniCtrl fresh;
  // With no settings the component uses the registry under the current user's root.
  EXPECT_EQ(fresh.EffectiveTarget(), itRegistry);
  EXPECT_EQ(fresh.RegRoot(), rpCurrentUser);
  // The default path takes the program file name and ends in a backslash.
  EXPECT_EQ(fresh.RegistryPath(), u"Software\\" + ProgramFileName() + u"\\");
  EXPECT_EQ(fresh.IniFileName(), FileNameToString(configDir()) + u"/" + ChangeFileExt(ProgramName(), u".INI"));
  EXPECT_EQ(fresh.MaxEntries(), 16);
  EXPECT_EQ(fresh.EncKey(), 27183);
  // SetIniFile adds ".INI" to the stored name, but IniFileName keeps only the file part and joins
  // it to the directory chosen by the prefix: here the config directory.
  fresh.SetIniFile(u"/some/where/name");
  EXPECT_EQ(fresh.IniFile(), u"/some/where/name.INI");
  EXPECT_EQ(fresh.IniFileName(), FileNameToString(configDir()) + u"/name.INI");
  // ppSystem uses the system folder and ppProgram the program directory; the file part is kept
  // each time.
  fresh.SetIniPrefix(ppSystem);
  EXPECT_EQ(fresh.IniFileName(), u"/etc/xdg/qel/name.INI");
  fresh.SetIniPrefix(ppProgram);
  EXPECT_EQ(fresh.IniFileName(), ProgramDirectory() + u"name.INI");
  // SetRegPath adds the missing trailing backslash.
  fresh.SetRegPath(u"Software\\Me");
  EXPECT_EQ(fresh.RegistryPath(), u"Software\\Me\\");
}

TEST_F(IniCtrlTest, SectionNamesResolve) {
  // Each row sets target, Common, NetUser and user, then gives a section name and the name it must
  // resolve to.
  struct Case {
    TQelIniTarget Target;
    bool Common;
    bool NetUser;
    const char16_t* User;
    const char16_t* Given;
    String Expected;
  } cases[] = {
      {itMemIniFile, true, false, u"", u"Main", u"Main"},
      {itMemIniFile, true, false, u"", u"", u"Common"},  // the very first empty name
      {itMemIniFile, false, false, u"ann", u"Main", u"ann.Main"},
      {itMemIniFile, false, true, u"ann", u"Main", LoggedOnUserName() + u".Main"},
      {itMemIniFile, true, false, u"", u"#ROOT", u"#ROOT"},
      {itRegistry, false, false, u"ann", u"Main", u"Main"},  // no user on the registry
      {itRegistry, true, false, u"", u"#ROOT", u""},
      {itRegistry, true, false, u"", u"", u"Common"},
  };
  for (const Case& c : cases) {
    TQelIniCtrl ini;
    ini.SetTarget(c.Target);
    ini.SetCommon(c.Common);
    ini.SetNetUser(c.NetUser);
    ini.SetUser(c.User);
    // For example row three: Common off and user ann, so Main becomes ann.Main. Row four takes the
    // logged-on user instead of ann, and on the registry the user is never added.
    EXPECT_EQ(ini.ResolveSection(c.Given), c.Expected) << ToUtf8(c.Given);
    // An empty name is the last resolved one, not resolved again.
    EXPECT_EQ(ini.ResolveSection(u""), c.Expected);
  }
}

TEST_F(IniCtrlTest, EmptySectionFollowsTheLastOneAndUsersPrefixOnlyResolvedNames) {
  // No section has been resolved yet, so the empty name becomes Common.
  ini_.WriteString(u"", u"a", u"1");
  ini_.WriteString(u"Paths", u"b", u"2");
  // The last resolved name was Paths, so c=3 lands next to b=2.
  ini_.WriteString(u"", u"c", u"3");
  ini_.SetCommon(false);
  ini_.SetUser(u"ann");
  ini_.WriteString(u"Main", u"d", u"4");
  // A section added later starts after an empty line.
  EXPECT_EQ(Image(), String(u"[Common]\na=1\n\n[Paths]\nb=2\nc=3\n\n[ann.Main]\nd=4\n"));
  EXPECT_FALSE(ini_.SectionExists(u"Main"));  // the name as given
  EXPECT_TRUE(ini_.SectionExists(u"ann.Main"));
  EXPECT_TRUE(ini_.ValueExists(u"Main", u"d"));  // resolved
}

TEST_F(IniCtrlTest, StringListsWithBothCounters) {
  for (bool alpha : {false, true}) {
    ini_.SetAlphaCounter(alpha);
    // Stale does not appear in ReadSection's list below, so WriteStrings empties the section
    // before writing the list.
    ini_.WriteString(u"List", u"Stale", u"x");
    TStringList in;
    in.SetText(u"a\nb\nc\n");
    ini_.WriteStrings(u"List", u"Item", in);
    TStringList idents;
    ini_.ReadSection(u"List", idents);
    // The numeric counter starts at 0 and the alpha counter at A.
    EXPECT_EQ(idents.Text(), String(alpha ? u"ItemA\nItemB\nItemC\n" : u"Item0\nItem1\nItem2\n"));
    TStringList out;
    ini_.ReadStrings(u"List", u"Item", out);
    EXPECT_EQ(out.Text(), in.Text());
    // The count limits how many entries are read.
    ini_.ReadStringsExt(u"List", u"Item", 2, out);
    EXPECT_EQ(out.Text(), String(u"a\nb\n"));
    // Only the first entry is written. Item1 and Item2 no longer exist afterwards, or ReadStrings
    // would return a, b and c.
    ini_.WriteStringsExt(u"List", u"Item", 1, in);
    ini_.ReadStrings(u"List", u"Item", out);
    EXPECT_EQ(out.Text(), String(u"a\n"));
  }
  // Reading stops at the first empty entry.
  ini_.SetAlphaCounter(false);
  ini_.WriteString(u"Gap", u"Item0", u"a");
  ini_.WriteString(u"Gap", u"Item1", u"");
  ini_.WriteString(u"Gap", u"Item2", u"c");
  TStringList out;
  ini_.ReadStrings(u"Gap", u"Item", out);
  EXPECT_EQ(out.Text(), String(u"a\n"));
}

TEST_F(IniCtrlTest, MaxEntriesAndTheAlphaCounter) {
  ini_.SetMaxEntries(30);
  EXPECT_EQ(ini_.MaxEntries(), 30);
  ini_.SetAlphaCounter(true);
  // The alpha counter allows at most 26 entries, one per letter, so 30 is cut down when it is
  // switched on.
  EXPECT_EQ(ini_.MaxEntries(), 26);  // lowered
  ini_.SetMaxEntries(30);
  EXPECT_EQ(ini_.MaxEntries(), 26);  // refused
  ini_.SetMaxEntries(5);
  // Values up to 26 are still accepted.
  EXPECT_EQ(ini_.MaxEntries(), 5);
  ini_.SetAlphaCounter(false);
  ini_.SetMaxEntries(40);
  TStringList in, out;
  for (int i = 0; i < 40; ++i) in.Add(u"v" + FromUtf8(std::to_string(i)));
  ini_.SetAlphaCounter(true);  // 40 -> 26
  // Only the first 26 of the 40 strings are written.
  ini_.WriteStrings(u"L", u"I", in);
  ini_.ReadStrings(u"L", u"I", out);
  ASSERT_EQ(out.Count(), 26);
  EXPECT_EQ(out[25], String(u"v25"));
  // The 26th entry, index 25, holds v25 under the ident IZ.
  EXPECT_EQ(ini_.ReadString(u"L", u"IZ", u""), String(u"v25"));
}

TEST_F(IniCtrlTest, EncodedTextsRoundTripAndOnlyTextsAreEncoded) {
  struct Mode {
    TQelIniCryptMode Mode;
  } modes[] = {{icmKey}, {icmTextKey}, {icmCustom}};
  for (const Mode& m : modes) {
    ini_.Clear();
    ini_.SetEncoded(true);
    ini_.SetCryptMode(m.Mode);
    // The handlers are set in every mode; the checks below need the brackets only in the stored
    // text of icmCustom.
    ini_.OnEncodeString = [](TObject*, String& s) { s = u"<" + s + u">"; };
    ini_.OnDecodeString = [](TObject*, String& s) { s = s.substr(1, s.size() - 2); };
    // The backslash, é and the euro sign are all in the code page the key modes use (see the
    // IniCrypt tests). The newline must survive the encoding and the line quoting as well.
    const String text = u"C:\\Temp \u00e9\u20ac\nline";
    ini_.WriteString(u"S", u"Text", text);
    ini_.WriteInteger(u"S", u"Int", 42);
    ini_.WritePoint(u"S", u"Pt", {3, -4});
    TStringList list;
    list.SetText(u"one\ntwo\n");
    ini_.WriteStrings(u"L", u"I", list);
    EXPECT_EQ(ini_.ReadString(u"S", u"Text", u""), text);
    // A missing value returns the default as given, not decoded.
    EXPECT_EQ(ini_.ReadString(u"S", u"Missing", u"dflt"), String(u"dflt"));
    EXPECT_EQ(ini_.ReadInteger(u"S", u"Int", 0), 42);
    // A point is not a text value, so it is stored plainly and still reads back.
    EXPECT_EQ(ini_.ReadPoint(u"S", u"Pt", {}), (TPoint{3, -4}));
    TStringList back;
    ini_.ReadStrings(u"L", u"I", back);
    EXPECT_EQ(back.Text(), list.Text());
    // Stored: the integer plain, the text not.
    ini_.SetEncoded(false);
    EXPECT_EQ(ini_.ReadString(u"S", u"Int", u""), String(u"42"));
    EXPECT_NE(ini_.ReadString(u"S", u"Text", u""), text);
    if (m.Mode == icmCustom) {
      EXPECT_EQ(ini_.ReadString(u"S", u"Text", u""), u"<" + text + u">");
    }
  }
}

TEST_F(IniCtrlTest, FontPointAndRectangleRules) {
  TQelFont font{u"Mono", 12, clRed, TFontStyles{fsBold, fsStrikeOut}};
  ini_.WriteFont(u"F", u"Font", font);
  // Name, size, colour name, then the four style flags in the order bold, italic, underline,
  // strike out: fsBold and fsStrikeOut give 1,0,0,1.
  EXPECT_EQ(ini_.ReadString(u"F", u"Font", u""), String(u"Mono,12,clRed,1,0,0,1"));
  TQelFont back;
  EXPECT_TRUE(ini_.ReadFont(u"F", u"Font", back));
  EXPECT_EQ(back, font);

  const TQelFont untouched{u"Keep", 9, clBlue, TFontStyles{fsItalic}};
  struct FontCase {
    const char16_t* Stored;
    bool Answer;
    TQelFont Expected;
  } fonts[] = {
      {u"", false, untouched},                                                     // nothing stored: false, font alone
      {u"A,1,clRed,1,0,0", true, untouched},                                       // six parts: true, unchanged
      {u"A,big,clLime,0,1,0,0", true, {u"A", 10, clLime, TFontStyles{fsItalic}}},  // size not a number: 10
      {u"A,8,$00000001,0,0,2,0", true, {u"A", 8, 1, TFontStyles{fsUnderline}}},
  };
  // A non-zero flag counts as set, so the 2 in the underline place of the last row gives
  // fsUnderline. A size that is not a number becomes 10.
  for (const FontCase& c : fonts) {
    ini_.WriteString(u"F", u"Case", c.Stored);
    TQelFont f = untouched;
    EXPECT_EQ(ini_.ReadFont(u"F", u"Case", f), c.Answer) << ToUtf8(c.Stored);
    EXPECT_EQ(f, c.Expected) << ToUtf8(c.Stored);
  }
  ini_.WriteString(u"F", u"Case", u"A,8,clRed,x,0,0,0");
  TQelFont f = untouched;
  // A flag that is not a number raises an error, and the font is left as it was, so no part is
  // assigned before all parts are read.
  EXPECT_THROW(ini_.ReadFont(u"F", u"Case", f), EConvertError);
  EXPECT_EQ(f, untouched);

  const TPoint dp{5, 6};
  struct PointCase {
    const char16_t* Stored;
    TPoint Expected;
  } points[] = {{u"12", {0, 0}}, {u" 7 , -8 ", {7, -8}}, {u"x,9", {0, 9}}, {u"1,2,3", {1, 0}}};
  // The text is split at the first comma only. In "1,2,3" the second part is "2,3", which is not a
  // number, so y is 0. A part that is not a number becomes 0, and a text without a comma gives
  // 0,0, never the default.
  for (const PointCase& c : points) {
    ini_.WriteString(u"P", u"Pt", c.Stored);
    EXPECT_EQ(ini_.ReadPoint(u"P", u"Pt", dp), c.Expected) << ToUtf8(c.Stored);
  }
  EXPECT_EQ(ini_.ReadPoint(u"P", u"Missing", dp), dp);

  const TRect dr{1, 2, 3, 4};
  struct RectCase {
    const char16_t* Stored;
    TRect Expected;
  } rects[] = {{u"10,20,30,40", {10, 20, 30, 40}}, {u"10,20,30", {}}, {u"1,2,3,4,5", {}}, {u"a, 2 ,c,4", {0, 2, 0, 4}}};
  // A rectangle needs exactly four parts, or all four become 0. Each part is trimmed, and a part
  // that is not a number becomes 0.
  for (const RectCase& c : rects) {
    ini_.WriteString(u"R", u"Rc", c.Stored);
    EXPECT_EQ(ini_.ReadRect(u"R", u"Rc", dr), c.Expected) << ToUtf8(c.Stored);
  }
  // Only a missing value gives the default.
  EXPECT_EQ(ini_.ReadRect(u"R", u"Missing", dr), dr);
  ini_.WriteRect(u"R", u"Rc", {-1, 0, 800, 600});
  EXPECT_EQ(ini_.ReadString(u"R", u"Rc", u""), String(u"-1,0,800,600"));

  ini_.WriteString(u"T", u"Bad", u"not a date");
  // Unlike points and rectangles, dates, floats and colours raise EConvertError on bad text.
  EXPECT_THROW(ini_.ReadDate(u"T", u"Bad", 0), EConvertError);
  EXPECT_THROW(ini_.ReadFloat(u"T", u"Bad", 0), EConvertError);
  EXPECT_THROW(ini_.ReadColor(u"T", u"Bad", 0), EConvertError);
}

TEST_F(IniCtrlTest, ColourListsUseTheSectionAsGiven) {
  ini_.SetCommon(false);
  ini_.SetUser(u"ann");
  TStringList in;
  in.SetText(u"Text=clBlack\nno equals sign\nBack=$00FFEEDD\n");
  // Colour lists ignore the user prefix, so the section is [Colours] rather than [ann.Colours],
  // and a line without "=" is skipped.
  ini_.WriteColorList(u"Colours", in);
  EXPECT_EQ(Image(), String(u"[Colours]\nText=clBlack\nBack=$00FFEEDD\n"));
  TStringList out;
  ini_.ReadColorList(u"Colours", out);
  EXPECT_EQ(out.Text(), String(u"Text=clBlack\nBack=$00FFEEDD\n"));
}

TEST_F(IniCtrlTest, WriteObjectWritesOnlyWhatDiffersAndReadObjectRestoresIt) {
  TSample defaults;
  ini_.WriteObject(u"Obj", defaults);
  EXPECT_EQ(Image(), String());  // every value at its default

  TSample s;
  s.SetCount(-12);
  s.SetBig(5000000000LL);
  s.SetFlag(false);
  s.SetLetter(u'\u00e9');
  s.SetShade(shDark);
  s.SetShades({shLight, shDark});
  s.SetRatio(0.25);
  s.SetText(u"hello");
  s.SetSecret(9);  // not stored
  ini_.WriteObject(u"Obj", s);
  // A set is stored as a bit mask, for example shLight (bit 0) plus shDark (bit 2) gives 1 + 4 =
  // 5. The enumeration is stored by its ordinal 2, the Char by its code 233, and false as 0.
  EXPECT_EQ(Image(), String(u"[Obj]\nCount=-12\nBig=5000000000\nFlag=0\nLetter=233\nShade=2\nShades=5\n"
                            u"Ratio=0.25\nText=hello\n"));
  TSample r;
  ini_.ReadObject(u"Obj", r);
  EXPECT_EQ(r.Count(), -12);
  EXPECT_EQ(r.Big(), 5000000000LL);
  EXPECT_FALSE(r.Flag());
  EXPECT_EQ(r.Letter(), u'\u00e9');
  EXPECT_EQ(r.Shade(), shDark);
  EXPECT_EQ(r.Shades(), (TSet<TShade>{shLight, shDark}));
  EXPECT_EQ(r.Ratio(), 0.25);
  EXPECT_EQ(r.Text(), String(u"hello"));
  EXPECT_EQ(r.Secret(), 0);

  // Values that are not numbers keep the current value.
  ini_.WriteString(u"Obj", u"Count", u"many");
  ini_.WriteString(u"Obj", u"Ratio", u"half");
  TSample k;
  ini_.ReadObject(u"Obj", k);
  EXPECT_EQ(k.Count(), 3);
  EXPECT_EQ(k.Ratio(), 0);
  // Text is still read from the stored hello, so a bad value does not stop the properties after
  // it.
  EXPECT_EQ(k.Text(), String(u"hello"));
}

TEST_F(IniCtrlTest, ReadObjectAssignsADayTheStoredMonthAllows) {
  // 2024-02-29 over 1990-01-01: the month is refused until the year is in.
  TQelDateTime d;
  // Writing this value stores day, month and year as separate values, which ReadObject must assign
  // in an order each step allows.
  d.SetDateTimeValue(EncodeDate(2024, 2, 29) + EncodeTime(10, 20, 30, 0));
  ini_.WriteObject(u"Date", d);
  TQelDateTime back;
  ini_.ReadObject(u"Date", back);
  EXPECT_DOUBLE_EQ(back.DateTimeValue(), d.DateTimeValue());
  // A value no order makes valid is raised after the others are in.
  ini_.WriteInteger(u"Date", u"Day", 31);
  ini_.WriteInteger(u"Date", u"Month", 4);
  TQelDateTime bad;
  EXPECT_THROW(ini_.ReadObject(u"Date", bad), EConvertError);
  // Day 31 fits January, the month not yet changed, so it is assigned, as is the year 2024. Month
  // 4 with day 31 is refused and is the error raised last, leaving month 1.
  EXPECT_EQ(bad.Day(), 31);
  EXPECT_EQ(bad.Month(), 1);
  EXPECT_EQ(bad.Year(), 2024);
}
