/*
 * Component that turns typed values into stored texts and routes each call to one store: an INI
 * file, the registry, or a memory image kept between calls. A public call first resolves its
 * section name, then encodes text values when Encoded is set. It then hands a lambda to WithStore,
 * which opens a store object for that single call and, for writes, calls UpdateFile after the
 * lambda. Writes to the memory image reach UpdateFile only through Save. Changing Target or
 * MemIniUtf8 rebuilds the image, and the file-name properties rename it.
 */
#include "services/QelIniCtrl.h"

#include <mutex>
#include <string>

#include "component/QelPublished.h"
#include "platform/QelStrToInt.h"
#include "component/QelStringList.h"
#include "platform/QelUnicode.h"
#include "services/QelIniCrypt.h"
#include "services/QelIniFile.h"
#include "services/QelMemIniFile.h"
#include "services/QelValueText.h"

namespace qel {

namespace {

// Used as the user part of section names when NetUser is set and no logged-on name is available.
constexpr const char16_t* SUnknownUser = u"(Unknown)";

// This mutex guards the process-wide registry path provider.
std::mutex gRegPathLock;
std::function<String()> gRegPathProvider;

String IntText(long long v) { return FromUtf8(std::to_string(v)); }

int StrToIntDef(StringView s, int Default) {
  const auto v = TryStrToInt(s);
  return v ? *v : Default;
}

// Every comma splits and empty parts are kept: "a,,b" gives three parts and "" gives one empty
// part. There is no quoting, so a part cannot itself contain a comma.
std::vector<String> SplitList(StringView Text) {
  std::vector<String> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= Text.size(); ++i) {
    if (i < Text.size() && Text[i] != u',') continue;
    parts.emplace_back(Text.substr(start, i - start));
    start = i + 1;
  }
  return parts;
}

// Only blanks are trimmed; tabs and other white space stay.
String TrimSpaces(StringView s) {
  while (!s.empty() && s.front() == u' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == u' ') s.remove_suffix(1);
  return String(s);
}

// Kinds whose TPropValue holds a long long; ReadObject and WriteObject read them with
// std::get<long long>.
bool IsIntegerKind(TPropKind k) {
  return k == TPropKind::Integer || k == TPropKind::Int64 || k == TPropKind::Boolean || k == TPropKind::Char ||
         k == TPropKind::Enumeration || k == TPropKind::Set;
}

}  // namespace

// Any value outside the listed enumerators falls through to HKEY_CURRENT_USER.
HKEY RegRootKeyHandle(TQelRegRootKey Root) {
  switch (Root) {
    case rpClassesRoot: return HKEY_CLASSES_ROOT;
    case rpCurrentUser: return HKEY_CURRENT_USER;
    case rpLocalMachine: return HKEY_LOCAL_MACHINE;
    case rpUsers: return HKEY_USERS;
    case rpCurrentConfig: return HKEY_CURRENT_CONFIG;
    case rpDynData: return HKEY_DYN_DATA;
  }
  return HKEY_CURRENT_USER;
}

void SetDefaultRegPathProvider(std::function<String()> Provider) {
  std::lock_guard<std::mutex> g(gRegPathLock);
  gRegPathProvider = std::move(Provider);
}

String DefaultRegPath() {
  std::function<String()> provider;
  {
    std::lock_guard<std::mutex> g(gRegPathLock);
    // The provider is copied under the lock and called after it is released. A provider may
    // therefore call SetDefaultRegPathProvider without deadlocking on the non-recursive mutex.
    provider = gRegPathProvider;
  }
  if (provider) return provider();
  // With no provider the path is "Software\" plus the program file name plus "\", and it ends in a
  // backslash just as RegistryPath's result does.
  return u"Software\\" + ProgramFileName() + u"\\";
}

TQelIniCtrl::TQelIniCtrl(TComponent* AOwner) : TQelCustomComponent(AOwner) {}

TQelIniCtrl::~TQelIniCtrl() = default;

const TPropList& TQelIniCtrl::PublishedProperties() const {
  using C = TQelIniCtrl;
  using K = TPropKind;
  // Built once, on the first call, on top of the inherited list. The defaults given here are the
  // values IsObjectValueWritten compares integer kinds against.
  static const TPropList props = InheritProps(
      TQelCustomComponent::PublishedProperties(),
      {MakeProp<C, bool>("AlphaCounter", K::Boolean, "Boolean", 0LL, &C::AlphaCounter, &C::SetAlphaCounter),
       MakeProp<C, bool>("Common", K::Boolean, "Boolean", 1LL, &C::Common, &C::SetCommon),
       MakeProp<C, String>("IniFile", K::String, "string", String(), &C::IniFile, &C::SetIniFile),
       MakeProp<C, bool>("MemIniUtf8", K::Boolean, "Boolean", 0LL, &C::MemIniUtf8, &C::SetMemIniUtf8),
       MakeProp<C, TQelPathPrefix>("IniPrefix", K::Enumeration, "TQelPathPrefix", (long long)ppWindows, &C::IniPrefix,
                                   &C::SetIniPrefix, true, {"ppWindows", "ppSystem", "ppProgram", "ppFixed"}),
       MakeProp<C, std::uint8_t>("MaxEntries", K::Integer, "Byte", 16LL, &C::MaxEntries, &C::SetMaxEntries),
       MakeProp<C, bool>("NetUser", K::Boolean, "Boolean", 0LL, &C::NetUser, &C::SetNetUser),
       MakeProp<C, String>("User", K::String, "string", String(), &C::User, &C::SetUser),
       MakeProp<C, String>("RegPath", K::String, "string", String(), &C::RegPath, &C::SetRegPath),
       MakeProp<C, TQelRegRootKey>(
           "RegRoot", K::Enumeration, "TQelRegRootKey", (long long)rpCurrentUser, &C::RegRoot, &C::SetRegRoot, true,
           {"rpClassesRoot", "rpCurrentUser", "rpLocalMachine", "rpUsers", "rpCurrentConfig", "rpDynData"}),
       MakeProp<C, TQelIniTarget>("Target", K::Enumeration, "TQelIniTarget", (long long)itAuto, &C::Target,
                                  &C::SetTarget, true, {"itIniFile", "itRegistry", "itAuto", "itMemIniFile"}),
       MakeProp<C, std::uint16_t>("EncKey", K::Integer, "Word", 27183LL, &C::EncKey, &C::SetEncKey),
       MakeProp<C, bool>("Encoded", K::Boolean, "Boolean", 0LL, &C::Encoded, &C::SetEncoded),
       MakeProp<C, TQelIniCryptMode>("CryptMode", K::Enumeration, "TQelIniCryptMode", (long long)icmKey, &C::CryptMode,
                                     &C::SetCryptMode, true, {"icmKey", "icmTextKey", "icmCustom"}),
       EventProp("OnEncodeString", "TQelIniCryptEvent"), EventProp("OnDecodeString", "TQelIniCryptEvent")});
  return props;
}

// --- properties ---

void TQelIniCtrl::SetAlphaCounter(bool Value) {
  FAlphaCounter = Value;
  // List idents then run from "A" to "Z", so enabling the letter counter clamps MaxEntries to 26.
  if (Value && FMaxEntries > 26) FMaxEntries = 26;
}

void TQelIniCtrl::SetMaxEntries(std::uint8_t Value) {
  // With the letter counter on, a value above 26 is ignored and the old MaxEntries stays.
  if (FAlphaCounter && Value > 26) return;
  FMaxEntries = Value;
}

void TQelIniCtrl::SetIniFile(const String& Value) {
  FIniFile = Value;
  // For example, "settings" and "settings." both become "settings.INI", while "a.cfg" is kept as
  // it is.
  if (!FIniFile.empty() && TrimSpaces(ExtractFileExt(FIniFile)).size() <= 1) {
    // No extension, or a bare ".": the name gets ".INI".
    if (!FIniFile.empty() && FIniFile.back() == u'.') FIniFile.pop_back();
    FIniFile += u".INI";
  }
  // An existing memory image is retargeted to the new full name, with the prefix applied, through
  // Rename instead of being rebuilt.
  if (FMemIni) FMemIni->Rename(IniFileName(), false);
}

void TQelIniCtrl::SetIniPrefix(TQelPathPrefix Value) {
  FIniPrefix = Value;
  if (FMemIni) FMemIni->Rename(IniFileName(), false);
}

void TQelIniCtrl::SetMemIniUtf8(bool Value) {
  if (Value == FMemIniUtf8) return;
  FMemIniUtf8 = Value;
  // Drops the current image and builds a new one, but only when the effective target is the memory
  // image.
  RecreateMemIni();
}

void TQelIniCtrl::SetTarget(TQelIniTarget Value) {
  if (Value == FTarget) return;
  FTarget = Value;
  RecreateMemIni();
}

String TQelIniCtrl::IniFileName() const {
  // With no IniFile set, the program file name with its extension changed to ".INI" is used; the
  // prefix is applied in both cases.
  const String name = FIniFile.empty() ? ChangeFileExt(ProgramFileName(), u".INI") : FIniFile;
  return ApplyPathPrefix(FIniPrefix, name);
}

String TQelIniCtrl::RegistryPath() const {
  if (TrimSpaces(FRegPath).empty()) return DefaultRegPath();
  // A blank RegPath falls back to the default path. Otherwise a trailing backslash is ensured:
  // "Soft\App" becomes "Soft\App\".
  return FRegPath.back() == u'\\' ? FRegPath : FRegPath + u"\\";
}

// Empty when there is no memory image.
String TQelIniCtrl::MemIniLoadError() const { return FMemIni ? FMemIni->LoadError() : String(); }

String TQelIniCtrl::ResolveSection(const String& Section) {
  // An empty Section reuses the last resolved name, which already carries its user prefix. For
  // example, after "Window" resolves to "u1.Window", a call with "" also gives "u1.Window", even
  // if User has changed since then.
  if (Section.empty() && FHasLastSection) return FLastSection;
  // Only the first call can fall back to "Common"; after that an empty name reuses the cached
  // section.
  const String name = Section.empty() ? String(u"Common") : Section;
  String resolved;
  if (EffectiveTarget() == itRegistry) {
    // The registry target ignores Common and the user settings; "#ROOT" becomes the empty section
    // name.
    resolved = name == u"#ROOT" ? String() : name;
  } else if (FCommon) {
    resolved = name;
  } else if (FNetUser) {
    const String user = LoggedOnUserName();
    // The logged-on name is looked up on every call; when it is empty, "(Unknown)" stands in for
    // it.
    resolved = (user.empty() ? String(SUnknownUser) : user) + u"." + name;
  } else {
    resolved = FUser + u"." + name;
  }
  // The cache is set on every non-empty resolution, including those made only for reads.
  FLastSection = resolved;
  FHasLastSection = true;
  return resolved;
}

// Each call opens its own file or registry store object, which is destroyed when its case block
// ends. If Op throws, UpdateFile is skipped, so the changes made on that object are not stored.
// The memory image gets no UpdateFile here at all. When there is no image, or the target is
// itAuto, Op never runs and the callers keep their defaults.
void TQelIniCtrl::WithStore(bool ForWriting, const std::function<void(TQelCustomIniFile&)>& Op) {
  switch (EffectiveTarget()) {
    case itIniFile: {
      TQelIniFile f(IniFileName(), ForWriting);
      Op(f);
      if (ForWriting) f.UpdateFile();
      break;
    }
    case itRegistry: {
      TQelRegIniFile r(RegRootKeyHandle(FRegRoot), FRemoteComputer, RegistryPath(), !ForWriting, FRegistryDatabase);
      Op(r);
      if (ForWriting) r.UpdateFile();
      break;
    }
    case itMemIniFile:
      if (FMemIni) Op(*FMemIni);
      break;
    case itAuto: break;
  }
}

// --- encoding ---

String TQelIniCtrl::EncodeString(const String& Text) {
  // With Encoded off, the text passes through unchanged. icmCustom without a handler also returns
  // it unchanged; the handler edits s in place.
  if (!FEncoded) return Text;
  switch (FCryptMode) {
    case icmKey: return KeyEncode(Text, FEncKey);
    case icmTextKey: return TextKeyEncode(Text, FEncKey);
    case icmCustom: {
      String s = Text;
      if (OnEncodeString) OnEncodeString(this, s);
      return s;
    }
  }
  return Text;
}

String TQelIniCtrl::DecodeString(const String& Text) {
  // This mirrors EncodeString. icmTextKey returns a text that is not in its printable form
  // unchanged, whereas icmKey transforms every text.
  if (!FEncoded) return Text;
  switch (FCryptMode) {
    case icmKey: return KeyDecode(Text, FEncKey);
    case icmTextKey: return TextKeyDecode(Text, FEncKey);
    case icmCustom: {
      String s = Text;
      if (OnDecodeString) OnDecodeString(this, s);
      return s;
    }
  }
  return Text;
}

// --- plain values ---

String TQelIniCtrl::ReadEncoded(const String& Resolved, const String& Ident, const String& Default) {
  // The default is passed to the store in encoded form, so a missing value comes back as
  // EncodeString(Default) and decodes to Default. If no store runs, the same encoded default is
  // decoded.
  String result = EncodeString(Default);
  const String encodedDefault = result;
  WithStore(false, [&](TQelCustomIniFile& s) { result = s.ReadString(Resolved, Ident, encodedDefault); });
  return DecodeString(result);
}

String TQelIniCtrl::ReadString(const String& Section, const String& Ident, const String& Default) {
  return ReadEncoded(ResolveSection(Section), Ident, Default);
}

void TQelIniCtrl::WriteString(const String& Section, const String& Ident, const String& Value) {
  const String section = ResolveSection(Section);
  const String value = EncodeString(Value);
  WithStore(true, [&](TQelCustomIniFile& s) { s.WriteString(section, Ident, value); });
}

std::int32_t TQelIniCtrl::ReadInteger(const String& Section, const String& Ident, std::int32_t Default) {
  const String section = ResolveSection(Section);
  // Integers and booleans bypass EncodeString and DecodeString, so they are stored as plain
  // decimal even when Encoded is set.
  std::int32_t result = Default;
  WithStore(false, [&](TQelCustomIniFile& s) { result = s.ReadInteger(section, Ident, Default); });
  return result;
}

void TQelIniCtrl::WriteInteger(const String& Section, const String& Ident, std::int32_t Value) {
  const String section = ResolveSection(Section);
  WithStore(true, [&](TQelCustomIniFile& s) { s.WriteInteger(section, Ident, Value); });
}

bool TQelIniCtrl::ReadBool(const String& Section, const String& Ident, bool Default) {
  const String section = ResolveSection(Section);
  bool result = Default;
  WithStore(false, [&](TQelCustomIniFile& s) { result = s.ReadBool(section, Ident, Default); });
  return result;
}

void TQelIniCtrl::WriteBool(const String& Section, const String& Ident, bool Value) {
  const String section = ResolveSection(Section);
  WithStore(true, [&](TQelCustomIniFile& s) { s.WriteBool(section, Ident, Value); });
}

// --- typed values ---

double TQelIniCtrl::ReadFloat(const String& Section, const String& Ident, double Default) {
  // Each typed reader formats its default with the same function its writer uses and reads through
  // ReadString, so encoding applies. It then parses the text, and a missing value makes the round
  // trip through text. Exceptions from the parsers are not caught here.
  return StrToFloat(ReadString(Section, Ident, FloatToStr(Default)));
}
void TQelIniCtrl::WriteFloat(const String& Section, const String& Ident, double Value) {
  WriteString(Section, Ident, FloatToStr(Value));
}
TDateTime TQelIniCtrl::ReadDate(const String& Section, const String& Ident, TDateTime Default) {
  return StrToDate(ReadString(Section, Ident, DateToStr(Default)));
}
void TQelIniCtrl::WriteDate(const String& Section, const String& Ident, TDateTime Value) {
  WriteString(Section, Ident, DateToStr(Value));
}
TDateTime TQelIniCtrl::ReadTime(const String& Section, const String& Ident, TDateTime Default) {
  return StrToTime(ReadString(Section, Ident, TimeToStr(Default)));
}
void TQelIniCtrl::WriteTime(const String& Section, const String& Ident, TDateTime Value) {
  WriteString(Section, Ident, TimeToStr(Value));
}
TDateTime TQelIniCtrl::ReadDateTime(const String& Section, const String& Ident, TDateTime Default) {
  return StrToDateTime(ReadString(Section, Ident, DateTimeToStr(Default)));
}
void TQelIniCtrl::WriteDateTime(const String& Section, const String& Ident, TDateTime Value) {
  WriteString(Section, Ident, DateTimeToStr(Value));
}
TColor TQelIniCtrl::ReadColor(const String& Section, const String& Ident, TColor Default) {
  return StringToColor(ReadString(Section, Ident, ColorToString(Default)));
}
void TQelIniCtrl::WriteColor(const String& Section, const String& Ident, TColor Value) {
  WriteString(Section, Ident, ColorToString(Value));
}

bool TQelIniCtrl::ReadFont(const String& Section, const String& Ident, TQelFont& aValue) {
  const String text = ReadString(Section, Ident, String());
  // A missing or empty value answers false and leaves aValue untouched.
  if (text.empty()) return false;
  const std::vector<String> parts = SplitList(text);
  // Anything other than exactly seven parts answers true and leaves aValue untouched.
  if (parts.size() != 7) return true;
  // The font is built on a copy and assigned only at the end, so if StringToColor or StrToInt
  // throws, aValue stays as it was.
  TQelFont font = aValue;
  font.Name = parts[0];
  // The size is trimmed and falls back to 10 when it is not a number. The name and colour parts
  // are used untrimmed.
  font.Size = StrToIntDef(TrimSpaces(parts[1]), 10);
  font.Color = StringToColor(parts[2]);
  font.Style = TFontStyles();
  const TFontStyle styles[4] = {fsBold, fsItalic, fsUnderline, fsStrikeOut};
  for (int i = 0; i < 4; ++i)
    if (StrToInt(TrimSpaces(parts[std::size_t(3 + i)])) != 0) font.Style.Include(styles[i]);
  aValue = font;
  return true;
}

void TQelIniCtrl::WriteFont(const String& Section, const String& Ident, const TQelFont& aValue) {
  // The stored layout is "Name,Size,Color,Bold,Italic,Underline,StrikeOut", with each style
  // written as 1 or 0, for example "Sans Serif,10,<colour text>,1,0,0,0".
  String text = aValue.Name + u"," + IntText(aValue.Size) + u"," + ColorToString(aValue.Color);
  for (TFontStyle st : {fsBold, fsItalic, fsUnderline, fsStrikeOut}) text += aValue.Style.Contains(st) ? u",1" : u",0";
  WriteString(Section, Ident, text);
}

TPoint TQelIniCtrl::ReadPoint(const String& Section, const String& Ident, const TPoint& Default) {
  const String text = ReadString(Section, Ident, IntText(Default.X) + u"," + IntText(Default.Y));
  const auto comma = text.find(u',');
  // A text without a comma gives (0,0), not Default. A half that is not a number gives 0, so "5,
  // 7" gives {5,7}.
  if (comma == String::npos) return TPoint();
  return {StrToIntDef(TrimSpaces(StringView(text).substr(0, comma)), 0),
          StrToIntDef(TrimSpaces(StringView(text).substr(comma + 1)), 0)};
}

void TQelIniCtrl::WritePoint(const String& Section, const String& Ident, const TPoint& Value) {
  WriteString(Section, Ident, IntText(Value.X) + u"," + IntText(Value.Y));
}

TRect TQelIniCtrl::ReadRect(const String& Section, const String& Ident, const TRect& Default) {
  const String text = ReadString(Section, Ident,
                                 IntText(Default.Left) + u"," + IntText(Default.Top) + u"," + IntText(Default.Right) +
                                     u"," + IntText(Default.Bottom));
  const std::vector<String> parts = SplitList(text);
  // Exactly four comma-separated parts are required; any other count gives an empty rectangle.
  if (parts.size() != 4) return TRect();
  return {StrToIntDef(TrimSpaces(parts[0]), 0), StrToIntDef(TrimSpaces(parts[1]), 0),
          StrToIntDef(TrimSpaces(parts[2]), 0), StrToIntDef(TrimSpaces(parts[3]), 0)};
}

void TQelIniCtrl::WriteRect(const String& Section, const String& Ident, const TRect& Value) {
  WriteString(
      Section, Ident,
      IntText(Value.Left) + u"," + IntText(Value.Top) + u"," + IntText(Value.Right) + u"," + IntText(Value.Bottom));
}

// --- lists ---

String TQelIniCtrl::ListIdent(const String& IdentPrefix, int Counter) const {
  // Counter 0 gives IdentPrefix + "A"; the 26 cap elsewhere keeps the letters between A and Z.
  // Without the letter counter, the idents are IdentPrefix + "0", IdentPrefix + "1", and so on.
  if (FAlphaCounter) return IdentPrefix + Char(65 + Counter);
  return IdentPrefix + IntText(Counter);
}

void TQelIniCtrl::ReadStrings(const String& Section, const String& IdentPrefix, TStringList& Strings) {
  ReadStringsExt(Section, IdentPrefix, FMaxEntries, Strings);
}

void TQelIniCtrl::ReadStringsExt(const String& Section, const String& IdentPrefix, int Count, TStringList& Strings) {
  const String section = ResolveSection(Section);
  if (FAlphaCounter && Count > 26) Count = 26;
  Strings.Clear();
  const String none = EncodeString(String());
  WithStore(false, [&](TQelCustomIniFile& s) {
    for (int i = 0; i < Count; ++i) {
      const String value = DecodeString(s.ReadString(section, ListIdent(IdentPrefix, i), none));
      // Reading stops at the first missing or empty entry, so a gap ends the list, and an empty
      // string cannot sit in the middle of one.
      if (value.empty()) break;
      Strings.Add(value);
    }
  });
}

void TQelIniCtrl::WriteStrings(const String& Section, const String& IdentPrefix, const TStringList& Strings) {
  WriteStringsExt(Section, IdentPrefix, FMaxEntries, Strings);
}

void TQelIniCtrl::WriteStringsExt(const String& Section, const String& IdentPrefix, int Count,
                                  const TStringList& Strings) {
  const String section = ResolveSection(Section);
  if (FAlphaCounter && Count > 26) Count = 26;
  const int n = std::min(Strings.Count(), Count);
  std::vector<String> encoded;
  // Values are encoded before the store is opened, so an OnEncodeString handler runs while no
  // store object exists.
  for (int i = 0; i < n; ++i) encoded.push_back(EncodeString(Strings[i]));
  // One store operation: the list is replaced whole or not at all.
  WithStore(true, [&](TQelCustomIniFile& s) {
    // Erasing removes every value in the resolved section, not only this prefix's entries, so a
    // list should have its section to itself.
    s.EraseSection(section);
    for (int i = 0; i < n; ++i) s.WriteString(section, ListIdent(IdentPrefix, i), encoded[std::size_t(i)]);
  });
}

void TQelIniCtrl::ReadColorList(const String& Section, TStringList& Strings) {
  Strings.Clear();
  // The section is passed as given, without ResolveSection or decoding, and the last-section cache
  // is left unchanged.
  WithStore(false, [&](TQelCustomIniFile& s) { s.ReadSectionValues(Section, Strings); });
}

void TQelIniCtrl::WriteColorList(const String& Section, const TStringList& Strings) {
  WithStore(true, [&](TQelCustomIniFile& s) {
    for (const String& line : Strings) {
      const auto eq = line.find(u'=');
      // Lines are split at the first "=", so "a=b=c" writes ident "a" with the value "b=c". Lines
      // without "=" are skipped, and values are written unencoded.
      if (eq != String::npos) s.WriteString(Section, line.substr(0, eq), line.substr(eq + 1));
    }
  });
}

// --- objects ---

bool TQelIniCtrl::IsObjectValueWritten(const TPersistent& aValue, const TPropInfo& Prop) {
  // Only properties that have a setter, a getter and Stored set are written. Integer kinds are
  // written when they differ from their default, floats when non-zero, strings when non-empty, and
  // other kinds never.
  if (!Prop.Set || !Prop.Get || !Prop.Stored) return false;
  const TPropValue v = Prop.Get(aValue);
  if (IsIntegerKind(Prop.Kind)) return v != Prop.Default;
  if (Prop.Kind == TPropKind::Float) return std::get<double>(v) != 0;
  if (Prop.Kind == TPropKind::String) return !std::get<String>(v).empty();
  return false;
}

void TQelIniCtrl::WriteObject(const String& Section, const TPersistent& aValue) {
  const String section = ResolveSection(Section);
  WithStore(true, [&](TQelCustomIniFile& s) {
    for (const TPropInfo& p : aValue.PublishedProperties()) {
      // A value left out because it equals its default is not written. ReadObject then keeps the
      // object's current value rather than restoring that default.
      if (!IsObjectValueWritten(aValue, p)) continue;
      const String name = FromUtf8(p.Name);
      const TPropValue v = p.Get(aValue);
      if (p.Kind == TPropKind::Float) {
        // Object values are written without EncodeString.
        s.WriteString(section, name, FloatToStr(std::get<double>(v)));
      } else if (p.Kind == TPropKind::String) {
        s.WriteString(section, name, std::get<String>(v));
      } else {
        s.WriteInteger(section, name, std::get<long long>(v));
      }
    }
  });
}

void TQelIniCtrl::ReadObject(const String& Section, TPersistent& aValue) {
  const String section = ResolveSection(Section);
  // Values first, assignments after: a setter may call back into this
  // component, and the store is then closed.
  std::vector<std::pair<const TPropInfo*, TPropValue>> values;
  WithStore(false, [&](TQelCustomIniFile& s) {
    for (const TPropInfo& p : aValue.PublishedProperties()) {
      if (!p.Set || !p.Get) continue;
      const String name = FromUtf8(p.Name);
      const TPropValue current = p.Get(aValue);
      if (IsIntegerKind(p.Kind)) {
        // Every readable and settable property is read, whether or not it is Stored. The current
        // value serves as the default, so a missing ident leaves the property as it is.
        values.emplace_back(&p, (long long)s.ReadInt64(section, name, std::get<long long>(current)));
      } else if (p.Kind == TPropKind::Float) {
        const String text = s.ReadString(section, name, String());
        double d = std::get<double>(current);
        try {
          // An empty or unparsable float keeps the current value.
          if (!text.empty()) d = StrToFloat(text);
        } catch (const EConvertError&) {}
        values.emplace_back(&p, d);
      } else if (p.Kind == TPropKind::String) {
        values.emplace_back(&p, s.ReadString(section, name, std::get<String>(current)));
      }
    }
  });
  // A value refused now may be accepted once the others are in (a day of
  // the month that the stored month allows); the first refusal that stays
  // is raised after every other value was assigned.
  std::vector<std::pair<const TPropInfo*, TPropValue>> refused;
  for (int pass = 0; pass < 2; ++pass) {
    refused.clear();
    std::exception_ptr first;
    for (auto& [p, v] : values) {
      // Values equal to the current ones are skipped, so their setters and any side effects are
      // not run.
      if (p->Get(aValue) == v) continue;
      try {
        // Only EConvertError is collected. Any other exception leaves immediately, keeping the
        // assignments already made.
        p->Set(aValue, v);
      } catch (const EConvertError&) {
        if (!first) first = std::current_exception();
        refused.emplace_back(p, v);
      }
    }
    if (refused.empty()) return;
    if (pass == 1) std::rethrow_exception(first);
    // The second pass retries only the refused values. For example, a day of 31 refused while the
    // month still allows only 30 succeeds once the stored month has been set.
    values = refused;
  }
}

// --- sections ---

void TQelIniCtrl::ReadSection(const String& Section, TStringList& Strings) {
  const String section = ResolveSection(Section);
  Strings.Clear();
  WithStore(false, [&](TQelCustomIniFile& s) { s.ReadSection(section, Strings); });
}

void TQelIniCtrl::ReadSections(TStringList& Strings) {
  Strings.Clear();
  // Lists the raw stored section names, user prefixes included.
  WithStore(false, [&](TQelCustomIniFile& s) { s.ReadSections(Strings); });
}

void TQelIniCtrl::ReadSectionValues(const String& Section, TStringList& Strings) {
  const String section = ResolveSection(Section);
  Strings.Clear();
  WithStore(false, [&](TQelCustomIniFile& s) { s.ReadSectionValues(section, Strings); });
}

bool TQelIniCtrl::SectionExists(const String& Section) {
  bool result = false;
  // The section is passed unresolved: callers give the full stored name, including any user
  // prefix.
  WithStore(false, [&](TQelCustomIniFile& s) { result = s.SectionExists(Section); });
  return result;
}

bool TQelIniCtrl::ValueExists(const String& Section, const String& Ident) {
  const String section = ResolveSection(Section);
  bool result = false;
  WithStore(false, [&](TQelCustomIniFile& s) { result = s.ValueExists(section, Ident); });
  return result;
}

void TQelIniCtrl::EraseSection(const String& Section) {
  const String section = ResolveSection(Section);
  // This removes the resolved section, including any list stored in it.
  WithStore(true, [&](TQelCustomIniFile& s) { s.EraseSection(section); });
}

void TQelIniCtrl::DeleteKey(const String& Section, const String& Ident) {
  const String section = ResolveSection(Section);
  WithStore(true, [&](TQelCustomIniFile& s) { s.DeleteKey(section, Ident); });
}

// --- the memory image ---

void TQelIniCtrl::RecreateMemIni() {
  // The old image is dropped first, so FMemIni stays null whenever the effective target is not the
  // memory image.
  FMemIni.reset();
  if (EffectiveTarget() == itMemIniFile) FMemIni = std::make_unique<TQelMemIniFile>(IniFileName(), FMemIniUtf8);
}

// Load rebuilds the image from IniFileName() and replaces any image held until now.
void TQelIniCtrl::Load() { RecreateMemIni(); }

void TQelIniCtrl::Save() {
  // This is the only path in this component by which memory-image writes reach UpdateFile.
  if (FMemIni) FMemIni->UpdateFile();
}

void TQelIniCtrl::Clear() {
  // Empties the kept image through its Clear; UpdateFile is not called, so the change is stored
  // only by a later Save.
  if (FMemIni) FMemIni->Clear();
}

}  // namespace qel
