// Name masks and directory listings: the two halves of find-first /
// find-next, checked directly against small tables.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "platform/QelFileFind.h"
#include "platform/QelUnicode.h"

using namespace qel;

// Each mask is built from UTF-8 text, while names go to Matches as raw bytes, so names that are
// not valid UTF-8 still take part.
TEST(NameMask, MatchesAsThePlatformDoes) {
  const struct {
    const char* mask;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.*", "README", true},  // "*.*" also takes names without a dot
      {"*.*", ".profile", true},
      {"*", "a.b.c", true},
      {"*.txt", "notes.TXT", true},  // letters without regard to case
      {"*.TXT", "notes.txt", true},
      {"*.txt", "notes.txt.bak", false},
      {"*.txt", ".txt", true},  // "*" may take nothing
      {"*.h", "x.hpp", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"a?c", "abbc", false},
      {"a?c",
       "a\xC3\xA9"
       "c",
       true},  // "?" is one UTF-16 unit: é
      {"a??c",
       "a\xF0\x9F\x98\x80"
       "c",
       true},  // and a surrogate pair two
      {"a?c",
       "a\xF0\x9F\x98\x80"
       "c",
       false},
      {"?", "\xFF", true},                               // an invalid byte is one unit
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89", true},  // É and é, beyond ASCII
      {"*ab", "aab", true},                              // "*" gives back what it took
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"*a*", "bbb", false},
      {"data[1].csv", "data[1].csv", true},  // brackets are plain characters
      {"data[1].csv", "data1.csv", false},
      // "*" and a plain end: the end compared, as long as it is ASCII.
      {"*b.c", "Ab.C", true},
      {"*.c", "\xC3\xA9.c", true},
      {"*.c", "x.\xC3\xA9", false},
      {"*x.c", "\xC3\xA9.c", false},
      {"*.txt", "txt", false},
  };
  // Each case builds its own mask, and a failure names both the mask and the name.
  for (const auto& c : cases) {
    const TNameMask mask(FromUtf8(c.mask));
    EXPECT_EQ(mask.Matches(c.name), c.matches) << "mask " << c.mask << " name " << c.name;
  }
}

namespace {

// A unique directory under /tmp, made by mkdtemp and removed with everything in it when the object
// is destroyed.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/qelfindXXXXXX";
    FPath = mkdtemp(tmpl);
  }
  // Write permission is restored first so that directories made without it, such as the 0555 .git
  // below, do not stop the removal.
  ~TempDir() { std::system(("chmod -R u+w '" + FPath + "' && rm -rf '" + FPath + "'").c_str()); }
  std::string Path(const std::string& name) const { return FPath + "/" + name; }
  const std::string& Root() const { return FPath; }
  // Creates or truncates the file with the given mode and writes all of the content; an ASSERT
  // failing here returns only from this helper, and the calling test goes on.
  void File(const std::string& name, const std::string& content, mode_t mode = 0644) const {
    const int fd = open(Path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(fd, 0) << name;
    ASSERT_EQ(write(fd, content.data(), content.size()), ssize_t(content.size()));
    close(fd);
  }

 private:
  std::string FPath;
};

}  // namespace

// One entry of each kind: plain, read-only and hidden files, a plain and a hidden read-only
// directory, links to a file, to a directory and to nothing, and a fifo.
TEST(DirListing, AttributesSizesAndLinks) {
  TempDir d;
  d.File("plain.txt", "12345");
  d.File("readonly", "ro", 0444);
  d.File(".hidden", "");
  ASSERT_EQ(mkdir(d.Path("sub").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(d.Path(".git").c_str(), 0555), 0);
  ASSERT_EQ(symlink("plain.txt", d.Path("tofile").c_str()), 0);
  ASSERT_EQ(symlink("sub", d.Path("todir").c_str()), 0);
  ASSERT_EQ(symlink("missing", d.Path("dangling").c_str()), 0);
  ASSERT_EQ(mkfifo(d.Path("fifo").c_str(), 0644), 0);

  struct Expected {
    std::uint32_t attr;
    std::int64_t size;  // -1: not compared
    bool link;
  };
  // A dot at the front gives faHidden, no write permission gives faReadOnly, regular files get
  // faArchive, and what is neither file nor directory (the fifo, the dangling link) gets
  // faSysFile.
  const std::map<std::string, Expected> expected = {
      {"plain.txt", {faArchive, 5, false}},
      {"readonly", {faArchive | faReadOnly, 2, false}},
      {".hidden", {faArchive | faHidden, 0, false}},
      {"sub", {faDirectory, 0, false}},
      {".git", {faDirectory | faHidden | faReadOnly, 0, false}},
      {"tofile", {faArchive, 5, true}},  // links are followed
      {"todir", {faDirectory, 0, true}},
      {"dangling", {faSysFile, -1, true}},
      {"fifo", {faSysFile, 0, false}},
      {".", {faDirectory, 0, false}},  // listed as the platform lists them, never hidden
      {"..", {faDirectory, 0, false}},
  };

  // A path that is not relative together with AT_FDCWD opens the directory itself; 0 means
  // success.
  TDirListing listing;
  ASSERT_EQ(listing.Open(AT_FDCWD, d.Root()), 0);
  std::map<std::string, Expected> seen;
  for (std::size_t i = 0; i < listing.Count(); ++i) {
    // Attributes come from this call with fnSize | fnReadOnly, while size and the link flag are
    // read straight from the entry.
    const std::uint32_t attr = listing.Attributes(i, fnSize | fnReadOnly);
    seen[std::string(listing.Name(i))] = {attr, listing.At(i).Size, listing.At(i).Link};
  }
  // Equal counts mean nothing is listed twice or left out: eleven entries with "." and "..".
  ASSERT_EQ(seen.size(), expected.size());
  for (const auto& [name, e] : expected) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(seen.count(name));
    EXPECT_EQ(seen[name].attr, e.attr);
    // A size of -1 leaves the dangling link's size unchecked.
    if (e.size >= 0) {
      EXPECT_EQ(seen[name].size, e.size);
    }
    EXPECT_EQ(seen[name].link, e.link);
  }
}

// Open answers the errno value instead of throwing, and a failed open leaves the listing closed.
TEST(DirListing, OpenAnswersTheErrno) {
  TempDir d;
  d.File("file", "");
  TDirListing listing;
  EXPECT_EQ(listing.Open(AT_FDCWD, d.Path("missing")), ENOENT);
  EXPECT_EQ(listing.Open(AT_FDCWD, d.Path("file")), ENOTDIR);
  EXPECT_FALSE(listing.IsOpen());
}

// Four entries: a plain, a hidden and a non-matching file, and a directory whose name matches
// "*.txt".
TEST(FileFind, FiltersByMaskAndAttributeMask) {
  TempDir d;
  d.File("a.txt", "");
  d.File(".b.txt", "");
  d.File("c.log", "");
  ASSERT_EQ(mkdir(d.Path("d.txt").c_str(), 0755), 0);
  TDirListing listing;
  ASSERT_EQ(listing.Open(AT_FDCWD, d.Root()), 0);
  // Each call runs a fresh TFileFind over the same open listing and collects First and Next into a
  // multiset, so a name returned twice would show.
  const auto found = [&](const char* mask, std::uint32_t attrMask) {
    const TNameMask m(FromUtf8(mask));
    TFileFind find(listing, m, attrMask, 0);
    std::multiset<std::string> names;
    TSearchRec rec;
    for (bool more = find.First(rec); more; more = find.Next(rec)) names.insert(std::string(rec.RawName));
    return names;
  };
  using Names = std::multiset<std::string>;
  EXPECT_EQ(found("*.txt", faAnyFile), (Names{"a.txt", ".b.txt", "d.txt"}));
  EXPECT_EQ(found("*.txt", 0), (Names{"a.txt"}));  // hidden and directories need their bits
  EXPECT_EQ(found("*.txt", faHidden), (Names{"a.txt", ".b.txt"}));
  // faDirectory lets d.txt through but still keeps out the hidden .b.txt.
  EXPECT_EQ(found("*.txt", faDirectory), (Names{"a.txt", "d.txt"}));
  // "." and ".." match "*.*" and, as directories, come through with faAnyFile.
  EXPECT_EQ(found("*.*", faAnyFile), (Names{".", "..", "a.txt", ".b.txt", "c.log", "d.txt"}));
}
