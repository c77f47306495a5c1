// TQelIniCtrl: the component through which components keep settings, in
// one of three stores: an INI file, a registry key, or an in-memory INI
// image written to its file by Save. Besides texts, integers and booleans
// it stores floats, dates, times, colours, fonts, points, rectangles,
// string lists, colour lists and the published properties of whole
// objects, all as texts, optionally encoded (QelIniCrypt.h).
//
// Every operation opens its store for the call alone: a fresh INI-file
// object (locked for writing, replaced atomically), a registry connection
// (read-only for the reading operations, one transaction otherwise), or the
// held memory image (operations do nothing when there is none). Store
// failures are raised to the caller; the store is then unchanged.
//
// Section names are resolved first (ResolveSection): an empty name is the
// last resolved one ("Common" at first); the INI stores put the user in
// front ("ann.Main") unless Common; on the registry "#ROOT" is the opened
// key itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "component/QelSearchBase.h"
#include "services/QelGraphics.h"
#include "services/QelPaths.h"
#include "services/QelRegIniFile.h"

namespace qel {

class TStringList;
struct TPropInfo;
class TQelCustomIniFile;
class TQelMemIniFile;

enum TQelIniTarget { itIniFile, itRegistry, itAuto, itMemIniFile };
enum TQelRegRootKey { rpClassesRoot, rpCurrentUser, rpLocalMachine, rpUsers, rpCurrentConfig, rpDynData };
enum TQelIniCryptMode { icmKey, icmTextKey, icmCustom };

using TQelIniCryptEvent = std::function<void(TObject* Sender, String& Text)>;

HKEY RegRootKeyHandle(TQelRegRootKey Root);

class TQelIniCtrl : public TQelCustomComponent {
 public:
  QEL_CLASS_NAME(TQelIniCtrl)
  explicit TQelIniCtrl(TComponent* AOwner = nullptr);
  ~TQelIniCtrl() override;

  // --- published properties ---
  bool AlphaCounter() const { return FAlphaCounter; }
  void SetAlphaCounter(bool Value);
  bool Common() const { return FCommon; }
  void SetCommon(bool Value) { FCommon = Value; }
  const String& IniFile() const { return FIniFile; }
  void SetIniFile(const String& Value);
  bool MemIniUtf8() const { return FMemIniUtf8; }
  void SetMemIniUtf8(bool Value);
  TQelPathPrefix IniPrefix() const { return FIniPrefix; }
  void SetIniPrefix(TQelPathPrefix Value);
  std::uint8_t MaxEntries() const { return FMaxEntries; }
  // Refused (nothing changes) above 26 while AlphaCounter is on.
  void SetMaxEntries(std::uint8_t Value);
  bool NetUser() const { return FNetUser; }
  void SetNetUser(bool Value) { FNetUser = Value; }
  const String& User() const { return FUser; }
  void SetUser(const String& Value) { FUser = Value; }
  const String& RegPath() const { return FRegPath; }
  void SetRegPath(const String& Value) { FRegPath = Value; }
  TQelRegRootKey RegRoot() const { return FRegRoot; }
  void SetRegRoot(TQelRegRootKey Value) { FRegRoot = Value; }
  TQelIniTarget Target() const { return FTarget; }
  void SetTarget(TQelIniTarget Value);
  std::uint16_t EncKey() const { return FEncKey; }
  void SetEncKey(std::uint16_t Value) { FEncKey = Value; }
  bool Encoded() const { return FEncoded; }
  void SetEncoded(bool Value) { FEncoded = Value; }
  TQelIniCryptMode CryptMode() const { return FCryptMode; }
  void SetCryptMode(TQelIniCryptMode Value) { FCryptMode = Value; }
  TQelIniCryptEvent OnEncodeString;
  TQelIniCryptEvent OnDecodeString;

  const TPropList& PublishedProperties() const override;

  // --- derived state ---
  // itAuto stands for itRegistry.
  TQelIniTarget EffectiveTarget() const { return FTarget == itAuto ? itRegistry : FTarget; }
  // The INI file's full name: IniFile (or the program's name with ".INI")
  // in the prefix's directory.
  String IniFileName() const;
  // RegPath with a trailing "\", or the application's default path.
  String RegistryPath() const;
  const String& LastSection() const { return FLastSection; }
  // The held memory image (nullptr unless the memory store is active).
  TQelMemIniFile* MemIniFile() const { return FMemIni.get(); }
  // Why the memory image could not be loaded (empty when it could).
  String MemIniLoadError() const;
  // The registry database (empty: the user's default one). For tests and
  // programs that keep a registry of their own.
  void SetRegistryDatabase(const String& FileName) { FRegistryDatabase = FileName; }
  String ResolveSection(const String& Section);

  // --- plain values ---
  String ReadString(const String& Section, const String& Ident, const String& Default);
  void WriteString(const String& Section, const String& Ident, const String& Value);
  std::int32_t ReadInteger(const String& Section, const String& Ident, std::int32_t Default);
  void WriteInteger(const String& Section, const String& Ident, std::int32_t Value);
  bool ReadBool(const String& Section, const String& Ident, bool Default);
  void WriteBool(const String& Section, const String& Ident, bool Value);

  // --- typed values, stored as texts (QelValueText.h) ---
  double ReadFloat(const String& Section, const String& Ident, double Default);
  void WriteFloat(const String& Section, const String& Ident, double Value);
  TDateTime ReadDate(const String& Section, const String& Ident, TDateTime Default);
  void WriteDate(const String& Section, const String& Ident, TDateTime Value);
  TDateTime ReadTime(const String& Section, const String& Ident, TDateTime Default);
  void WriteTime(const String& Section, const String& Ident, TDateTime Value);
  TDateTime ReadDateTime(const String& Section, const String& Ident, TDateTime Default);
  void WriteDateTime(const String& Section, const String& Ident, TDateTime Value);
  TColor ReadColor(const String& Section, const String& Ident, TColor Default);
  void WriteColor(const String& Section, const String& Ident, TColor Value);
  bool ReadFont(const String& Section, const String& Ident, TQelFont& aValue);
  void WriteFont(const String& Section, const String& Ident, const TQelFont& aValue);
  TPoint ReadPoint(const String& Section, const String& Ident, const TPoint& Default);
  void WritePoint(const String& Section, const String& Ident, const TPoint& Value);
  TRect ReadRect(const String& Section, const String& Ident, const TRect& Default);
  void WriteRect(const String& Section, const String& Ident, const TRect& Value);

  // --- lists ---
  void ReadStrings(const String& Section, const String& IdentPrefix, TStringList& Strings);
  void ReadStringsExt(const String& Section, const String& IdentPrefix, int Count, TStringList& Strings);
  void WriteStrings(const String& Section, const String& IdentPrefix, const TStringList& Strings);
  void WriteStringsExt(const String& Section, const String& IdentPrefix, int Count, const TStringList& Strings);
  void ReadColorList(const String& Section, TStringList& Strings);
  void WriteColorList(const String& Section, const TStringList& Strings);

  // --- objects (their published properties) ---
  void ReadObject(const String& Section, TPersistent& aValue);
  void WriteObject(const String& Section, const TPersistent& aValue);
  // Whether WriteObject writes the property: it has a setter and is
  // stored, and it is an integer-like value other than its declared
  // default, a float other than 0 or a text other than empty.
  static bool IsObjectValueWritten(const TPersistent& aValue, const TPropInfo& Prop);

  // --- sections ---
  void ReadSection(const String& Section, TStringList& Strings);
  void ReadSections(TStringList& Strings);
  void ReadSectionValues(const String& Section, TStringList& Strings);
  bool SectionExists(const String& Section);
  bool ValueExists(const String& Section, const String& Ident);
  void EraseSection(const String& Section);
  void DeleteKey(const String& Section, const String& Ident);

  // --- the memory image ---
  void Load();
  void Save();
  void Clear();

  // The encoding of stored texts, as the reading and writing use it.
  String EncodeString(const String& Text);
  String DecodeString(const String& Text);

 private:
  // One operation on the store: Op gets the store (nullptr: the memory
  // store without an image, nothing to do); writing operations are
  // committed when Op returns.
  void WithStore(bool ForWriting, const std::function<void(TQelCustomIniFile&)>& Op);
  String ListIdent(const String& IdentPrefix, int Counter) const;
  String ReadEncoded(const String& Section, const String& Ident, const String& Default);
  void RecreateMemIni();

  bool FAlphaCounter = false;
  bool FCommon = true;
  String FIniFile;
  bool FMemIniUtf8 = false;
  TQelPathPrefix FIniPrefix = ppWindows;
  std::uint8_t FMaxEntries = 16;
  bool FNetUser = false;
  String FUser;
  String FRegPath;
  TQelRegRootKey FRegRoot = rpCurrentUser;
  TQelIniTarget FTarget = itAuto;
  std::uint16_t FEncKey = 27183;
  bool FEncoded = false;
  TQelIniCryptMode FCryptMode = icmKey;

  String FLastSection;
  bool FHasLastSection = false;  // the last resolved name may be the empty root
  std::unique_ptr<TQelMemIniFile> FMemIni;
  String FRemoteComputer;  // always empty: the registry is the local one
  String FRegistryDatabase;
};

// The default registry path that a blank RegPath stands for, supplied by
// the application object; until one exists: "Software\" and the program
// file's path.
void SetDefaultRegPathProvider(std::function<String()> Provider);
String DefaultRegPath();

}  // namespace qel
