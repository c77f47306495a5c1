/*
 * Lists a directory once and filters its entries by name mask and attributes. TDirListing reads
 * every entry with getdents64 into an Entry vector plus one string of NUL-ended names, and it
 * remembers the directory's device and inode so that a reopen can detect a different directory.
 * Attributes are filled lazily: the readdir type alone when it is enough for the Needs bits,
 * otherwise one cached statx per entry. TFileFind::Next walks the listing with a cursor and tests
 * the mask on raw bytes before any stat.
 */
#include "platform/QelFileFind.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/QelUnicode.h"
#include "platform/QelUpperCase.h"

namespace qel {

// --- TNameMask -------------------------------------------------------------

namespace {

// Glob over units with "*" and "?"; Eq compares a pattern unit with a name
// unit. Backtracks to the last "*" only, which is enough for these patterns.
template <class CharT, class Eq>
bool GlobMatch(std::basic_string_view<CharT> p, std::basic_string_view<CharT> n, Eq eq) {
  // star is the last "*" seen and mark the name position it covers up to; on a mismatch the star
  // swallows one more name unit. Example: "A*B" against "AXB" matches A, records the star, fails B
  // against X, advances mark to 2 and matches B.
  std::size_t pi = 0, ni = 0, star = std::size_t(-1), mark = 0;
  while (ni < n.size()) {
    if (pi < p.size() && p[pi] == CharT('*')) {
      star = pi++;
      mark = ni;
    } else if (pi < p.size() && (p[pi] == CharT('?') || eq(p[pi], n[ni]))) {
      ++pi;
      ++ni;
    } else if (star != std::size_t(-1)) {
      pi = star + 1;
      ni = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == CharT('*')) ++pi;
  return pi == p.size();
}

}  // namespace

TNameMask::TNameMask(StringView Pattern) : FPattern(UpperText(Pattern)) {
  FAll = Pattern == u"*.*" || Pattern == u"*";
  FIsAscii = true;
  for (Char c : FPattern) {
    if (c >= 0x80) {
      FIsAscii = false;
      break;
    }
    FAscii.push_back(char(c));
  }
  // A suffix pattern is an ASCII pattern made of a leading star and literal text, such as "*.TXT";
  // Matches compares its tail byte by byte.
  FSuffix = FIsAscii && FAscii.size() > 1 && FAscii[0] == '*' && FAscii.find_first_of("*?", 1) == std::string::npos;
}

bool TNameMask::Matches(std::string_view RawName) const {
  if (FAll) return true;
  if (FSuffix) {
    // When the name's last bytes are ASCII they are its last characters (an
    // ASCII byte is a character of its own in any case), and they compare
    // as the full match would; otherwise the full match decides.
    const std::size_t n = FAscii.size() - 1;
    // Example: "*.TXT" has n 4; "a.txt" ends in ".txt", all ASCII, and each byte upper-cased
    // equals ".TXT", so it matches without converting the name.
    if (RawName.size() < n) return false;
    const std::string_view end = RawName.substr(RawName.size() - n);
    bool ascii = true;
    for (char c : end) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
      for (std::size_t i = 0; i < n; ++i)
        if (AsciiUpper(end[i]) != FAscii[i + 1]) return false;
      return true;
    }
  }
  if (FIsAscii) {
    bool ascii = true;
    for (char c : RawName)
      if (static_cast<unsigned char>(c) >= 0x80) {
        ascii = false;
        break;
      }
    // An ASCII pattern over an all-ASCII name is globbed on the bytes; any other case converts the
    // name and compares upper-cased units.
    if (ascii) return GlobMatch<char>(FAscii, RawName, [](char p, char n) { return p == AsciiUpper(n); });
  }
  return MatchUnits(FileNameToString(RawName));
}

bool TNameMask::MatchUnits(StringView Name) const {
  return GlobMatch<Char>(FPattern, Name, [](Char p, Char n) { return p == UpperChar(n); });
}

// --- TDirListing -----------------------------------------------------------

namespace {

struct linux_dirent64 {
  ino64_t d_ino;
  off64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

inline bool IsDotName(std::string_view n) { return n == "." || n == ".."; }

std::uint32_t ModeAttr(mode_t mode) {
  if (S_ISREG(mode)) return faArchive;
  if (S_ISDIR(mode)) return faDirectory;
  return faSysFile;
}

}  // namespace

int TDirListing::Open(int AtFd, const std::string& Name) {
  Close();
  FEntries.clear();
  FNames.clear();
  FFd = ::openat(AtFd, Name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (FFd < 0) return errno;
  struct statx sx;
  if (::statx(FFd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO, &sx) != 0) {
    const int err = errno;
    Close();
    return err;
  }
  // Device and inode identify this directory for OpenAgain, which refuses a reopened path whose
  // identity differs.
  FDev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  FIno = sx.stx_ino;
  // Not told (kernels before 5.8): it may be one.
  FMountRoot = !(sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) || (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);

  alignas(linux_dirent64) char buf[32768];
  for (;;) {
    const long n = ::syscall(SYS_getdents64, FFd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      Close();
      return err;
    }
    if (n == 0) break;
    std::size_t count = 0;
    for (long off = 0; off < n; off += reinterpret_cast<const linux_dirent64*>(buf + off)->d_reclen) ++count;
    FEntries.reserve(FEntries.size() + count);
    FNames.reserve(FNames.size() + std::size_t(n));
    for (long off = 0; off < n;) {
      const auto* d = reinterpret_cast<const linux_dirent64*>(buf + off);
      off += d->d_reclen;
      Entry e{};
      e.NameOffset = std::uint32_t(FNames.size());
      e.NameLength = std::uint32_t(std::strlen(d->d_name));
      e.DType = d->d_type;
      e.Link = d->d_type == DT_LNK;
      // Names keep their NUL so that StatEntry can pass FNames.data() plus the offset straight to
      // statx as a C string.
      FNames.append(d->d_name, e.NameLength + 1);  // with its NUL
      FEntries.push_back(e);
    }
  }
  return 0;
}

int TDirListing::Reopen(int AtFd, const char* Name) {
  Close();
  const int fd = OpenAgain(AtFd, Name);
  // OpenAgain returns a negative errno on failure, turned back into a positive code here; the
  // entries are kept, so the listing's names can still be examined through the new descriptor.
  if (fd < 0) return -fd;
  FFd = fd;
  return 0;
}

int TDirListing::OpenAgain(int AtFd, const char* Name) const {
  const int fd = ::openat(AtFd, Name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -errno;
  struct stat st;
  int err = 0;
  if (::fstat(fd, &st) != 0) {
    err = errno;
  } else if (st.st_dev != FDev || st.st_ino != FIno) {
    // Same path but a different directory, for example one replaced since the listing, is reported
    // as ESTALE.
    err = ESTALE;
  }
  if (err) {
    ::close(fd);
    return -err;
  }
  return fd;
}

void TDirListing::Close() {
  if (FFd >= 0) ::close(FFd);
  FFd = -1;
}

void TDirListing::ReleaseEntries() {
  // Swapping with empty containers frees their memory, which clear would keep.
  std::vector<Entry>().swap(FEntries);
  std::string().swap(FNames);
}

namespace {

// File systems whose regular files give what is asked for up to their end.
bool ShortReadsEndOn(long Type) {
  switch (Type) {
    case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4 alike
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case SQUASHFS_MAGIC:
    case ISOFS_SUPER_MAGIC:
    case MSDOS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case RAMFS_MAGIC: return true;
    default: return false;
  }
}

}  // namespace

bool TDirListing::ShortReadsEnd() const {
  // The last file system asked about on this thread: a walk crosses few.
  thread_local dev_t lastDev = 0;
  thread_local int lastAnswer = -1;
  if (FFd < 0) return false;
  // Cached per thread by device; lastAnswer starts at -1, so the initial device 0 is never taken
  // for a cached answer.
  if (lastAnswer >= 0 && lastDev == FDev) return lastAnswer == 1;
  struct statfs fs;
  const bool answer = ::fstatfs(FFd, &fs) == 0 && ShortReadsEndOn(long(fs.f_type));
  lastDev = FDev;
  lastAnswer = answer ? 1 : 0;
  return answer;
}

void TDirListing::Record(std::size_t i, std::uint32_t Attr, TSearchRec& Rec) const {
  FillSearchRec(Rec, Name(i), Attr, FEntries[i]);
  Rec.Index = i;
}

std::uint32_t TypeAttributes(unsigned char DType) {
  switch (DType) {
    case DT_REG: return faArchive;
    case DT_DIR: return faDirectory;
    default: return faSysFile;
  }
}

bool EntryNeedsStat(unsigned char DType, unsigned Needs) {
  const bool typeKnown = DType != DT_LNK && DType != DT_UNKNOWN;
  const bool dirNeedsNothing = DType == DT_DIR && !(Needs & (fnTimes | fnReadOnly));
  // Example: a DT_REG entry with Needs 0 needs no stat; a DT_DIR entry whose Needs has neither
  // fnTimes nor fnReadOnly needs none; a link or unknown type always needs one, and so does a
  // regular file once any need is set.
  return !(typeKnown && (Needs == 0 || dirNeedsNothing));
}

void TDirListing::StatEntry(Entry& e) { ExamineEntry(FFd, FNames.data() + e.NameOffset, e); }

void ExamineEntry(int DirFd, const char* name, TDirListing::Entry& e) {
  struct statx sx;
  const unsigned mask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_ATIME | STATX_MTIME | STATX_CTIME | STATX_BTIME |
                        STATX_INO | STATX_NLINK;
  if (e.DType == DT_UNKNOWN) {
    // readdir could not tell the type: ask whether the entry is a link.
    struct statx own;
    e.Link =
        ::statx(DirFd, name, AT_NO_AUTOMOUNT | AT_SYMLINK_NOFOLLOW, STATX_TYPE, &own) == 0 && S_ISLNK(own.stx_mode);
  }
  // The target is examined first; only when that fails for a link or unknown type is the entry
  // itself examined, and success there marks a dangling link, reported as system.
  int r = ::statx(DirFd, name, AT_NO_AUTOMOUNT | AT_STATX_SYNC_AS_STAT, mask, &sx);
  bool dangling = false;
  if (r != 0 && (e.DType == DT_LNK || e.DType == DT_UNKNOWN)) {
    r = ::statx(DirFd, name, AT_NO_AUTOMOUNT | AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, mask, &sx);
    dangling = r == 0;
  }
  if (r != 0) {
    // What readdir told stays: the type (a link whose target is unknown is
    // system, as a dangling one), and the reason.
    e.Stat = 2;
    e.Error = errno;
    e.Attr = e.DType == DT_DIR ? faDirectory : e.DType == DT_REG ? faArchive : faSysFile;
    return;
  }
  // Stat is 0 while unexamined, 1 after a successful statx and 2 after a failed one, with Error
  // then holding its errno.
  e.Stat = 1;
  e.Attr = dangling ? faSysFile : ModeAttr(sx.stx_mode);
  if (!(sx.stx_mode & S_IWUSR)) e.Attr |= faReadOnly;
  e.Size = (e.Attr & faDirectory) ? 0 : std::int64_t(sx.stx_size);
  e.LastAccess = {sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec};
  e.LastWrite = {sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
  if (sx.stx_mask & STATX_BTIME) {
    e.Creation = {sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec};
  } else {
    // Without a birth time, creation is the earlier of the last write and the last status change.
    const bool mtimeFirst = sx.stx_mtime.tv_sec < sx.stx_ctime.tv_sec || (sx.stx_mtime.tv_sec == sx.stx_ctime.tv_sec &&
                                                                          sx.stx_mtime.tv_nsec <= sx.stx_ctime.tv_nsec);
    e.Creation = mtimeFirst ? e.LastWrite : TFileTime{sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec};
  }
  e.Change = {sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec};
  e.Links = sx.stx_nlink;
  e.Dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  e.Ino = sx.stx_ino;
}

std::uint32_t TDirListing::Attributes(std::size_t i, unsigned Needs) {
  Entry& e = FEntries[i];
  if (e.Stat == 0) {
    if (EntryNeedsStat(e.DType, Needs)) {
      StatEntry(e);
    } else {
      e.Attr = TypeAttributes(e.DType);
    }
  }
  // The statx or readdir result is cached in the entry; the hidden bit comes from the name on
  // every call.
  return e.Attr | NameAttributes(Name(i));
}

std::uint32_t NameAttributes(std::string_view Name) {
  return !Name.empty() && Name[0] == '.' && !IsDotName(Name) ? faHidden : 0;
}

void FillSearchRec(TSearchRec& Rec, std::string_view Name, std::uint32_t Attr, const TDirListing::Entry& E) {
  Rec.RawName = Name;
  Rec.Attr = Attr;
  Rec.Link = E.Link;
  // Size and StatError are taken only from the matching Stat state; an unexamined entry reports
  // size 0 and no error.
  Rec.Size = E.Stat == 1 ? E.Size : 0;
  Rec.CreationTime = E.Creation;
  Rec.LastAccessTime = E.LastAccess;
  Rec.LastWriteTime = E.LastWrite;
  Rec.StatError = E.Stat == 2 ? E.Error : 0;
}

// --- TFileFind -------------------------------------------------------------

bool TFileFind::Next(TSearchRec& Rec) {
  while (FNext < FListing.Count()) {
    const std::size_t i = FNext++;
    if (FSkipTaken && FListing.Taken(i)) continue;
    const std::string_view name = FListing.Name(i);
    // The mask is tested before Attributes, so names it rejects are never examined with statx.
    if (!FMask.Matches(name)) continue;
    const std::uint32_t attr = FListing.Attributes(i, FNeeds);
    const TDirListing::Entry& e = FListing.At(i);
    if (e.Stat == 2 && e.Error == ENOENT) continue;  // gone since the listing
    // Hidden, system and directory entries are returned only when FAttrMask has their bit, and
    // other bits never exclude one; example: FAttrMask faDirectory passes directories but skips
    // dot files.
    if (attr & (faHidden | faSysFile | faDirectory) & ~FAttrMask) continue;
    FListing.Record(i, attr, Rec);
    return true;
  }
  return false;
}

}  // namespace qel
