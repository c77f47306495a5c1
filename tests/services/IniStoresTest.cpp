// The three stores under one table of operations, and what each does with
// bad files, failing disks, locked or corrupt databases, killed writers and
// concurrent processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "platform/QelExceptions.h"
#include "component/QelStringList.h"
#include "services/QelIniCtrl.h"
#include "services/QelIniFile.h"
#include "services/QelMemIniFile.h"
#include "services/QelRegistryDb.h"
#include "ServicesFixture.h"

using namespace qel;

namespace {

// Each test runs once for every store target, and SetUp gives ini_ the settings that Configure
// applies. Because those settings are shared, a second component configured the same way reaches
// the same file, registry key or saved image, so tests can check what reached the store rather
// than what one component holds.
class StoresTest : public ServicesTest, public ::testing::WithParamInterface<TQelIniTarget> {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    Configure(ini_);
  }
  // Sets the fixed prefix, a file in the fixture tree and a registry path before choosing the
  // target, so the target finds its file or key already named.
  void Configure(TQelIniCtrl& ini) {
    ini.SetIniPrefix(ppFixed);
    ini.SetIniFile(text("store.ini"));
    ini.SetRegPath(u"Software\\QelTest");
    ini.SetTarget(GetParam());
  }
  TQelIniCtrl ini_;
};

// Text ends every item with a newline, so a list holding only x=1 joins to "x=1\n".
String Joined(const TStringList& l) { return l.Text(); }

}  // namespace

// Runs every typed writer and reader, the listings, the existence checks and the deletions against
// one store, then checks that the values outlive the component.
TEST_P(StoresTest, OperationTable) {
  ini_.WriteString(u"Main", u"Name", u"value \u00e9\u20ac");
  ini_.WriteInteger(u"Main", u"Count", -7);
  ini_.WriteBool(u"Main", u"On", true);
  ini_.WriteFloat(u"Main", u"Ratio", 2.5);
  ini_.WriteDateTime(u"Main", u"When", 45000.5);
  ini_.WriteColor(u"Main", u"Colour", clTeal);
  ini_.WriteString(u"Other", u"x", u"1");

  EXPECT_EQ(ini_.ReadString(u"Main", u"Name", u""), String(u"value \u00e9\u20ac"));
  EXPECT_EQ(ini_.ReadString(u"main", u"NAME", u""), String(u"value \u00e9\u20ac"));  // no regard to case
  EXPECT_EQ(ini_.ReadString(u"Main", u"Missing", u"dflt"), String(u"dflt"));
  EXPECT_EQ(ini_.ReadString(u"Nowhere", u"Name", u"dflt"), String(u"dflt"));
  EXPECT_EQ(ini_.ReadInteger(u"Main", u"Count", 0), -7);
  EXPECT_EQ(ini_.ReadInteger(u"Main", u"Name", 11), 11);  // not a number: the default
  EXPECT_TRUE(ini_.ReadBool(u"Main", u"On", false));
  EXPECT_EQ(ini_.ReadFloat(u"Main", u"Ratio", 0), 2.5);
  EXPECT_EQ(ini_.ReadDateTime(u"Main", u"When", 0), 45000.5);
  EXPECT_EQ(ini_.ReadColor(u"Main", u"Colour", 0), clTeal);

  TStringList l;
  ini_.ReadSection(u"Main", l);
  // The identifiers come back in the order they were written, whatever the store.
  EXPECT_EQ(Joined(l), String(u"Name\nCount\nOn\nRatio\nWhen\nColour\n"));
  ini_.ReadSections(l);
  // The list still holds the six identifiers from the read before, yet only the two section names
  // are expected, so ReadSections replaces the list's contents rather than appending to it.
  EXPECT_EQ(Joined(l), String(u"Main\nOther\n"));
  ini_.ReadSectionValues(u"Other", l);
  EXPECT_EQ(Joined(l), String(u"x=1\n"));
  EXPECT_TRUE(ini_.SectionExists(u"Main"));
  EXPECT_FALSE(ini_.SectionExists(u"Nowhere"));
  EXPECT_TRUE(ini_.ValueExists(u"Main", u"Count"));
  EXPECT_FALSE(ini_.ValueExists(u"Main", u"Missing"));

  ini_.DeleteKey(u"Main", u"Count");
  EXPECT_FALSE(ini_.ValueExists(u"Main", u"Count"));
  ini_.WriteString(u"Main", u"Name", u"changed");
  EXPECT_EQ(ini_.ReadString(u"Main", u"Name", u""), String(u"changed"));
  // Only Main goes; Other, written separately, must survive the erase.
  ini_.EraseSection(u"Main");
  EXPECT_FALSE(ini_.SectionExists(u"Main"));
  EXPECT_TRUE(ini_.SectionExists(u"Other"));

  // What was written is in the store itself: another component sees it
  // (the memory image once saved).
  ini_.Save();
  // A fresh component reads from the store itself; for the memory image this works only because of
  // the Save just before.
  TQelIniCtrl other;
  Configure(other);
  EXPECT_EQ(other.ReadString(u"Other", u"x", u""), String(u"1"));
}

// Texts with line breaks and other control characters come back as written
// from every store, also once saved and read by another component.
TEST_P(StoresTest, ValuesComeBackAsWritten) {
  // A lone CR, a lone LF, CRLF, a trailing CR, leading and trailing spaces, quotes, a tab and a
  // control byte are each things a line-based format could split, trim or drop.
  const String values[] = {u"a\rb", u"a\nb", u"a\r\nb", u"\r", u"end\r", u" both ", u"\"quoted\"", u"tab\tx\x01"};
  for (std::size_t i = 0; i < std::size(values); ++i)
    ini_.WriteString(u"V", u"k" + FromUtf8(std::to_string(i)), values[i]);
  ini_.Save();
  TQelIniCtrl other;
  Configure(other);
  for (std::size_t i = 0; i < std::size(values); ++i) {
    const String ident = u"k" + FromUtf8(std::to_string(i));
    // Each value is checked in the writing component and in the fresh one, and the index streamed
    // on failure names the case.
    EXPECT_EQ(ini_.ReadString(u"V", ident, u"-"), values[i]) << i;
    EXPECT_EQ(other.ReadString(u"V", ident, u"-"), values[i]) << i;
  }
}

// A read and a Save with nothing written must leave neither the settings file nor the registry
// database on disk. Both paths are checked for every target.
TEST_P(StoresTest, ReadingAnEmptyStoreCreatesNothing) {
  TStringList l;
  EXPECT_EQ(ini_.ReadString(u"S", u"k", u"d"), String(u"d"));
  ini_.ReadSections(l);
  EXPECT_EQ(l.Count(), 0);
  ini_.Save();
  struct stat st;
  // stat fails when the path does not exist, so a nonzero result means nothing was created.
  EXPECT_NE(stat(path("store.ini").c_str(), &st), 0);
  EXPECT_NE(stat((configDir() + "/registry.db").c_str(), &st), 0);
}

// The name generator gives each instance a readable suffix, and its default branch covers
// itMemIniFile.
INSTANTIATE_TEST_SUITE_P(AllStores, StoresTest, ::testing::Values(itIniFile, itRegistry, itMemIniFile),
                         [](const auto& paramInfo) {
                           switch (paramInfo.param) {
                             case itIniFile: return std::string("IniFile");
                             case itRegistry: return std::string("Registry");
                             default: return std::string("MemIniFile");
                           }
                         });

// The writes before SetRegRoot go under the current-user root, as the read after switching back
// shows. "#ROOT" writes onto the opened key itself, and a backslash in a section name makes nested
// keys.
TEST_F(ServicesTest, RegistryKeepsRootsPathsAndTheOpenedKey) {
  TQelIniCtrl ini;
  ini.SetRegPath(u"Software\\Maker\\Tool");
  ini.WriteString(u"#ROOT", u"AtKey", u"1");
  ini.WriteString(u"Deep\\Er", u"v", u"2");
  ini.SetRegRoot(rpLocalMachine);
  ini.WriteString(u"Sub", u"v", u"3");
  // Deep\Er was written under the other root, so the local-machine root answers the default.
  EXPECT_EQ(ini.ReadString(u"Deep\\Er", u"v", u"none"), String(u"none"));  // another root

  sqlite3* db = nullptr;
  // The database is opened directly to check how keys and values are laid out.
  ASSERT_EQ(sqlite3_open((configDir() + "/registry.db").c_str(), &db), SQLITE_OK);
  // Joins each row's columns with "|" and ends the row with a newline. A NULL column shows as "-".
  auto query = [&](const char* sql) {
    std::string out;
    sqlite3_exec(
        db, sql,
        [](void* o, int n, char** v, char**) {
          for (int i = 0; i < n; ++i)
            *static_cast<std::string*>(o) += std::string(v[i] ? v[i] : "-") + (i + 1 < n ? "|" : "\n");
          return 0;
        },
        &out, nullptr);
    return out;
  };
  // All six root keys exist, with no parent, in this order of creation.
  EXPECT_EQ(
      query("SELECT name FROM keys WHERE parent IS NULL ORDER BY id"),
      "HKEY_CLASSES_ROOT\nHKEY_CURRENT_USER\nHKEY_LOCAL_MACHINE\nHKEY_USERS\nHKEY_CURRENT_CONFIG\nHKEY_DYN_DATA\n");
  // AtKey sits on Tool itself, v on Er (the last part of Deep\Er), and the second v on Sub under
  // the local-machine root.
  EXPECT_EQ(query("SELECT k.name, v.name, v.data FROM vals v JOIN keys k ON k.id = v.key ORDER BY v.rowid"),
            "Tool|AtKey|1\nEr|v|2\nSub|v|3\n");
  EXPECT_EQ(query("PRAGMA journal_mode"), "wal\n");
  // Closed before the component writes again, so this connection holds nothing open.
  sqlite3_close(db);

  ini.SetRegRoot(rpCurrentUser);
  ini.EraseSection(u"Deep");  // with its subkeys
  // The nested key Er went with Deep.
  EXPECT_FALSE(ini.SectionExists(u"Deep\\Er"));
  // Erasing a section leaves the values on the opened key alone.
  EXPECT_EQ(ini.ReadString(u"#ROOT", u"AtKey", u""), String(u"1"));
}

// The file holds a byte-order mark, a line before any section, a line without "=", undecodable
// bytes, a Latin-1 byte, a second [Main] and an empty name. Reads take what they can, and a write
// changes only its own line.
TEST_F(ServicesTest, BadSettingsFilesKeepEverythingAndReadWhatTheyCan) {
  std::string garbage = "\xEF\xBB\xBFjunk line\n[Main]\nno equals here\nGood=1\n\xFF\xFE bad bytes\n";
  garbage += "Latin=caf\xE9\n[Main]\nGood=duplicate\nLater=2\n=empty name\n";
  spit(path("bad.ini"), garbage);
  TQelIniCtrl ini;
  ini.SetIniPrefix(ppFixed);
  ini.SetIniFile(text("bad.ini"));
  ini.SetTarget(itIniFile);
  EXPECT_EQ(ini.ReadInteger(u"Main", u"Good", 0), 1);  // the first section answers
  // Later exists only in the second [Main], which no read reaches.
  EXPECT_EQ(ini.ReadString(u"Main", u"Later", u"-"), String(u"-"));
  EXPECT_EQ(ini.ReadString(u"Main", u"Latin", u""), String(u"caf") + Char(0xDCE9));  // the invalid byte as a stand-in
  // New=3 goes after the last line of the first [Main], which is the Latin line.
  ini.WriteString(u"Main", u"New", u"3");
  std::string expected = garbage.substr(3);  // the byte-order mark is not written back
  // 11 is the length of "Latin=caf\xE9\n": nine letters, the one byte and the newline.
  expected.insert(expected.find("Latin=caf\xE9\n") + 11, "New=3\n");
  // Everything else is written back byte for byte, including the junk lines and the second
  // section.
  EXPECT_EQ(slurp(path("bad.ini")), expected);
}

// Builds a file of at least 10 << 20 = 10,485,760 bytes, each line a key with 100 x's. The memory
// image must load it without error and save it whole with the new section appended.
TEST_F(ServicesTest, LargeSettingsFileIsReadAndRewrittenWhole) {
  std::string big = "[Big]\n";
  for (int i = 0; big.size() < (10u << 20); ++i) big += "Key" + std::to_string(i) + "=" + std::string(100, 'x') + "\n";
  spit(path("big.ini"), big);
  TQelIniCtrl ini;
  ini.SetIniPrefix(ppFixed);
  ini.SetIniFile(text("big.ini"));
  ini.SetTarget(itMemIniFile);
  EXPECT_EQ(ini.MemIniLoadError(), String());
  ini.WriteString(u"Small", u"k", u"v");
  ini.Save();
  // The new section follows a blank line, and the big section is unchanged.
  EXPECT_EQ(slurp(path("big.ini")), big + "\n[Small]\nk=v\n");
}

// An unreadable file is left alone until something changes; then it is
// kept beside the new one as a backup (a directory is never replaced).
TEST_F(ServicesTest, UnreadableImageIsKeptAsABackupBeforeItIsReplaced) {
  // The cases are a directory, a file holding NUL bytes, and a file one byte over 64 MiB.
  const std::string cases[] = {"dir.ini", "nul.ini", "big.ini"};
  tree_.dir("dir.ini");
  // The explicit length keeps the NULs: seven characters, three NULs, six letters and the
  // literal's own terminating NUL make 17 bytes.
  spit(path("nul.ini"), std::string("[S]\nk=v\0\0\0binary", 17));
  spit(path("big.ini"), "[S]\nk=" + std::string((64u << 20) + 1, 'x') + "\n");
  // An older backup already holds the plain .bak name, so the big file's backup must take another
  // name and leave this one as it is.
  spit(path("big.ini.bak"), "an older backup");
  for (const std::string& name : cases) {
    // A directory has no bytes to compare, so its expected content is empty.
    const std::string before = name == "dir.ini" ? std::string() : slurp(path(name));
    TQelIniCtrl ini;
    ini.SetIniPrefix(ppFixed);
    ini.SetIniFile(text(name));
    ini.SetTarget(itMemIniFile);
    EXPECT_NE(ini.MemIniLoadError(), String()) << name;
    EXPECT_EQ(ini.ReadString(u"S", u"k", u"default"), String(u"default"));
    ini.Save();  // nothing changed: the file stays
    ini.WriteString(u"S", u"k", u"new");
    if (name == "dir.ini") {
      EXPECT_THROW(ini.Save(), EOSError);  // a directory is not replaced
      continue;
    }
    // The write changed only the image, so the unreadable file is still as it was before Save.
    EXPECT_EQ(slurp(path(name)), before);
    ini.Save();
    EXPECT_EQ(slurp(path(name)), "[S]\nk=new\n");
    // big.ini.bak is taken, so big.ini's backup becomes big.ini.bak1.
    const std::string backup = name == "big.ini" ? "big.ini.bak1" : name + ".bak";
    EXPECT_EQ(ini.MemIniFile()->BackupFile(), text(backup)) << name;
    // The backup holds exactly the unreadable bytes.
    EXPECT_EQ(slurp(path(backup)), before) << name;
    ini.WriteString(u"S", u"k", u"newer");
    ini.Save();  // the file is readable now: no second backup
    EXPECT_EQ(ini.MemIniFile()->BackupFile(), String());
  }
  // The earlier backup was never overwritten.
  EXPECT_EQ(slurp(path("big.ini.bak")), "an older backup");
}

// A memory image that takes another file name writes its whole image there
// at the next save, though nothing changed since it was loaded.
TEST_F(ServicesTest, RenamedImageIsWrittenToItsNewFile) {
  TQelIniCtrl ini;
  ini.SetIniPrefix(ppFixed);
  ini.SetIniFile(text("first.ini"));
  ini.SetTarget(itMemIniFile);
  ini.WriteString(u"S", u"k", u"v");
  ini.Save();
  // Nothing changed since the last Save, yet the new file receives the whole image.
  ini.SetIniFile(text("second.ini"));
  ini.Save();
  EXPECT_EQ(slurp(path("second.ini")), "[S]\nk=v\n");
  // With the Windows-style prefix, a bare file name resolves under the configuration home, here
  // the "other" directory, as other/qel/third.ini.
  setenv("XDG_CONFIG_HOME", path("other").c_str(), 1);
  ini.SetIniFile(u"third.ini");
  ini.SetIniPrefix(ppWindows);
  ini.Save();
  EXPECT_EQ(slurp(path("other/qel/third.ini")), "[S]\nk=v\n");
}

// Two images of one file (two windows, or two processes) each write what
// they changed onto what the other saved: neither undoes the other.
TEST_F(ServicesTest, TwoImagesOfOneFileKeepEachOthersChanges) {
  spit(path("two.ini"), "[Shared]\nk=0\nj=0\n[Old]\nx=1\n");
  // Both images open the same file; nothing is loaded yet when they are configured.
  const auto open = [&](TQelIniCtrl& ini) {
    ini.SetIniPrefix(ppFixed);
    ini.SetIniFile(text("two.ini"));
    ini.SetTarget(itMemIniFile);
  };
  TQelIniCtrl a, b;
  open(a);
  open(b);
  a.WriteString(u"A", u"a", u"1");
  a.WriteString(u"Shared", u"k", u"from a");
  a.WriteString(u"Shared", u"j", u"0");  // written, but not changed
  b.WriteString(u"B", u"b", u"1");
  b.WriteString(u"Shared", u"j", u"from b");
  b.DeleteKey(u"Old", u"x");
  a.Save();
  b.Save();
  // The result holds a's new k, b's new j (a's unchanged j=0 does not overwrite it), an [Old]
  // section emptied to a blank line, and A then B appended in save order, each after a blank line.
  EXPECT_EQ(slurp(path("two.ini")), "[Shared]\nk=from a\nj=from b\n[Old]\n\n[A]\na=1\n\n[B]\nb=1\n");
  // Each image now holds what was merged, and a second round merges again.
  EXPECT_EQ(b.ReadString(u"A", u"a", u""), String(u"1"));
  // A second round merges b's saved changes into a again.
  a.WriteString(u"A", u"a", u"2");
  a.Save();
  // After its save, a holds b's j as well.
  EXPECT_EQ(a.ReadString(u"Shared", u"j", u""), String(u"from b"));
  // A fresh component reads the merged file from disk.
  TQelIniCtrl c;
  open(c);
  EXPECT_EQ(c.ReadString(u"A", u"a", u""), String(u"2"));
  EXPECT_EQ(c.ReadString(u"B", u"b", u""), String(u"1"));
  EXPECT_FALSE(c.ValueExists(u"Old", u"x"));
}

TEST_F(ServicesTest, UnwritableDirectoryRaisesAndChangesNothing) {
  tree_.dir("ro");
  spit(path("ro/s.ini"), "[S]\nk=old\n");
  // The root stays traversable so the other user can reach the file. The directory forbids new
  // files, and the file itself is read-only.
  chmod(tree_.root().c_str(), 0755);
  chmod(path("ro").c_str(), 0555);
  chmod(path("ro/s.ini").c_str(), 0444);
  const std::string file = path("ro/s.ini");
  EXPECT_TRUE(AsUnprivilegedUser([&] {
    bool ok = true;
    // For both file targets, a read must work, and a write with Save must raise EOSError. If ok is
    // set to false, nothing raised. For the file target the error may already come from
    // WriteString.
    for (TQelIniTarget target : {itIniFile, itMemIniFile}) {
      TQelIniCtrl ini;
      ini.SetIniPrefix(ppFixed);
      ini.SetIniFile(FileNameToString(file));
      ini.SetTarget(target);
      ok = ok && ini.ReadString(u"S", u"k", u"") == u"old";
      try {
        ini.WriteString(u"S", u"k", u"new");
        ini.Save();
        ok = false;
      } catch (const EOSError&) {}
    }
    // The registry in a configuration directory nobody may write to.
    setenv("XDG_CONFIG_HOME", (tree_.root() + "/ro").c_str(), 1);
    TQelIniCtrl reg;
    try {
      reg.WriteString(u"S", u"k", u"v");
      ok = false;
    } catch (const ERegistryException&) {}
    // The failed registry write leaves nothing to read back.
    return ok && reg.ReadString(u"S", u"k", u"d") == u"d";
  }));
  // The file is unchanged on disk after every failed attempt.
  EXPECT_EQ(slurp(file), "[S]\nk=old\n");
}

TEST_F(ServicesTest, FullDiskLeavesTheOldFileWhole) {
  const std::string file = path("full.ini");
  spit(file, "[S]\nk=old\n");
  // A file-size limit stands for the full disk: writes past it fail.
  const int rc = InChild([&] {
    // Ignoring SIGXFSZ makes writes past the limit fail with EFBIG instead of killing the child.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    TQelIniCtrl ini;
    ini.SetIniPrefix(ppFixed);
    ini.SetIniFile(FileNameToString(file));
    ini.SetTarget(itIniFile);
    try {
      // 100,000 characters exceed the 4096-byte limit, and the file target saves on this write.
      ini.WriteString(u"S", u"big", String(100000, u'x'));
    } catch (const EOSError& e) {
      // The child exits 0 for EFBIG, 2 for any other EOSError, 1 when nothing was raised, and 98
      // through InChild for any other exception.
      return e.ErrorCode() == EFBIG ? 0 : 2;
    }
    return 1;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(slurp(file), "[S]\nk=old\n");
  // No temporary file is left behind.
  int entries = 0;
  // rfind(name, 0) == 0 tests for the prefix, so only entries whose names begin with full.ini are
  // counted.
  for (const auto& e : std::filesystem::directory_iterator(tree_.root()))
    entries += e.path().filename().string().rfind("full.ini", 0) == 0;
  EXPECT_EQ(entries, 1);
}

TEST_F(ServicesTest, KilledInTheMiddleOfASaveLeavesAWholeFile) {
  const std::string file = path("crash.ini");
  const qel::String name = text("crash.ini");
  for (int round = 0; round < 6; ++round) {
    // The child never leaves its loop. Each write saves a 400,000-character value of all a's or
    // all b's until the parent kills it.
    const pid_t child = fork();
    if (child == 0) {
      TQelIniCtrl ini;
      ini.SetIniPrefix(ppFixed);
      ini.SetIniFile(name);
      ini.SetTarget(itIniFile);
      for (int i = 0;; ++i) ini.WriteString(u"S", u"v", String(400000, i % 2 ? u'a' : u'b'));
    }
    // The wait grows from 30 to 155 ms over the six rounds, so the kill lands at different points
    // of a save.
    std::this_thread::sleep_for(std::chrono::milliseconds(30 + 25 * round));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    TQelIniFile f(name, false);
    const String v = f.ReadString(u"S", u"v", u"");
    if (v.empty()) continue;  // killed before the first save
    // A surviving value is whole and made of one letter: never cut off, never a mix of two saves.
    EXPECT_EQ(v.size(), 400000u);
    EXPECT_EQ(v.find_first_not_of(v[0]), String::npos);
    // 400,000 plus 7 bytes: "[S]\n" is 4, "v=" is 2 and the final newline is 1.
    EXPECT_EQ(slurp(file).size(), 400000u + 7);
  }
}

TEST_F(ServicesTest, TwoProcessesWritingOneStoreLoseNothing) {
  for (TQelIniTarget target : {itIniFile, itRegistry}) {
    std::vector<pid_t> children;
    // Two children per target each write 40 keys into a section of their own at the same time.
    for (int p = 0; p < 2; ++p) {
      const pid_t child = fork();
      if (child == 0) {
        TQelIniCtrl ini;
        ini.SetIniPrefix(ppFixed);
        ini.SetIniFile(text("shared.ini"));
        ini.SetRegPath(u"Software\\Shared");
        ini.SetTarget(target);
        const String section = u"Writer" + FromUtf8(std::to_string(p));
        for (int i = 0; i < 40; ++i) ini.WriteInteger(section, u"k" + FromUtf8(std::to_string(i)), i);
        // _exit ends the child without running atexit handlers or returning into the test
        // framework.
        _exit(0);
      }
      children.push_back(child);
    }
    for (pid_t c : children) {
      int status = 0;
      waitpid(c, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    TQelIniCtrl ini;
    ini.SetIniPrefix(ppFixed);
    ini.SetIniFile(text("shared.ini"));
    ini.SetRegPath(u"Software\\Shared");
    ini.SetTarget(target);
    for (int p = 0; p < 2; ++p) {
      TStringList idents;
      ini.ReadSection(u"Writer" + FromUtf8(std::to_string(p)), idents);
      // Both sections hold all 40 keys, so neither process overwrote what the other wrote.
      EXPECT_EQ(idents.Count(), 40) << target << " writer " << p;
    }
  }
}

TEST_F(ServicesTest, LockedRegistryWaitsCorruptRegistryRaises) {
  TQelIniCtrl ini;
  // Creates the database before the child opens it.
  ini.WriteString(u"S", u"k", u"first");
  const std::string db = configDir() + "/registry.db";
  // The child writes to the pipe only once it holds the exclusive transaction, so the parent's
  // write starts against a held lock.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    sqlite3* h = nullptr;
    sqlite3_open(db.c_str(), &h);
    sqlite3_exec(h, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
    if (write(ready[1], "x", 1) != 1) _exit(1);
    // Holds the lock for 400 ms before committing.
    usleep(400000);
    sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(h);
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  const auto start = std::chrono::steady_clock::now();
  ini.WriteString(u"S", u"k", u"second");  // waits for the other writer
  // At least 200 ms passed, so the write waited for the lock rather than failing.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  waitpid(child, nullptr, 0);
  EXPECT_EQ(ini.ReadString(u"S", u"k", u""), String(u"second"));

  // The database is overwritten with 8192 'Z' bytes. The WAL and shared-memory files are removed
  // so nothing can be recovered from them.
  spit(db, std::string(8192, 'Z'));
  unlink((db + "-wal").c_str());
  unlink((db + "-shm").c_str());
  try {
    ini.WriteString(u"S", u"k", u"third");
    ADD_FAILURE() << "no error";
  } catch (const ERegistryException& e) {
    // The message names the database file and carries SQLite's "not a database" text.
    EXPECT_NE(e.Message().find(u"registry.db"), String::npos);
    EXPECT_NE(e.Message().find(u"not a database"), String::npos) << ToUtf8(e.Message());
  }
  // Reads raise as well; they do not answer the default.
  EXPECT_THROW(ini.ReadString(u"S", u"k", u""), ERegistryException);
  EXPECT_EQ(slurp(db), std::string(8192, 'Z'));  // left for the user to inspect
}
