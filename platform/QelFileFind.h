// File enumeration: the find-first / find-next / close of the original
// platform, on opendir/readdir and statx.
//
// A directory is read once into a TDirListing (names and types from readdir,
// one reused buffer); every enumeration of it (one per name mask, then the
// subdirectory pass) filters that listing, so the directory is read once per
// visit whatever the number of masks. statx runs only for what the caller
// asks for (size, times, mode) and for entries whose type readdir cannot tell
// (links are followed; unknown types). Attributes on POSIX:
//   directory 0x10  a directory after following links
//   hidden    0x02  the name begins with "." ("." and ".." excepted)
//   read-only 0x01  the owner's write bit is clear
//   system    0x04  neither a regular file nor a directory (device, FIFO,
//                   socket, dangling link)
//   archive   0x20  a regular file
//   volume    0x08  never
// An entry whose statx fails for any reason but its removal is still
// listed, with what readdir told (its type; a link counts as system) and
// the error, so that what is listed does not depend on what was asked of
// the entries. A listing whose descriptor was closed (deep trees) can be
// given it back by Reopen, which checks that the same directory is there.
// Names are stored with a NUL after each, so a name can be handed to the
// system as it stands.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/QelTypes.h"

namespace qel {

inline constexpr std::uint32_t faReadOnly = 0x01;
inline constexpr std::uint32_t faHidden = 0x02;
inline constexpr std::uint32_t faSysFile = 0x04;
inline constexpr std::uint32_t faVolumeID = 0x08;
inline constexpr std::uint32_t faDirectory = 0x10;
inline constexpr std::uint32_t faArchive = 0x20;
inline constexpr std::uint32_t faAnyFile = 0x1FF;

// What an enumeration must fill in beyond name and attribute type bits.
enum TFindNeed : unsigned { fnSize = 1, fnTimes = 2, fnReadOnly = 4 };

struct TFileTime {
  std::int64_t Seconds = 0;  // UTC, since 1970
  std::int64_t Nanoseconds = 0;
};

// A compiled name pattern with the platform's semantics: "*" any run, "?"
// one UTF-16 code unit, letters compared without regard to case (UpperChar),
// and "*.*" matching every name, also names without a dot.
class TNameMask {
 public:
  explicit TNameMask(StringView Pattern);
  bool Matches(std::string_view RawName) const;
  bool MatchesAll() const { return FAll; }

 private:
  bool MatchUnits(StringView Name) const;

  String FPattern;     // upper-cased
  std::string FAscii;  // upper-cased, when the pattern is ASCII
  bool FAll = false;
  bool FIsAscii = false;
  // "*" and then no wildcard (masks of an extension): the name's end is
  // compared, when it is ASCII.
  bool FSuffix = false;
};

struct TSearchRec;

// One directory's entries, read in one pass. Keeps the directory open (for
// statx and for opening children relative to it) until Close or destruction.
class TDirListing {
 public:
  struct Entry {
    std::uint32_t NameOffset;
    std::uint32_t NameLength;
    unsigned char DType;
    unsigned char Stat;  // 0 not yet, 1 done, 2 failed
    bool Link;           // a symbolic link (followed for everything else)
    bool Taken;          // set by the caller: an earlier enumeration took it
    int Error;           // errno of a failed statx
    std::uint32_t Attr;
    std::int64_t Size;
    TFileTime Creation, LastAccess, LastWrite;
    TFileTime Change;    // the status change time (no record shows it)
    std::uint32_t Links;  // hard links
    dev_t Dev;
    ino_t Ino;
  };

  TDirListing() = default;
  ~TDirListing() { Close(); }
  TDirListing(const TDirListing&) = delete;
  TDirListing& operator=(const TDirListing&) = delete;

  // Opens and reads the directory Name relative to the directory open as
  // AtFd (AT_FDCWD for a path). Answers 0 or the errno of the failure.
  int Open(int AtFd, const std::string& Name);
  // Opens the listed directory again at Name relative to AtFd (the listing
  // is kept). Answers 0, an errno, or ESTALE when another directory is there.
  int Reopen(int AtFd, const char* Name);
  // The same, handing the descriptor to the caller instead of keeping it:
  // a descriptor, or minus the errno.
  int OpenAgain(int AtFd, const char* Name) const;
  void Close();
  bool IsOpen() const { return FFd >= 0; }
  int Fd() const { return FFd; }
  dev_t Dev() const { return FDev; }
  ino_t Ino() const { return FIno; }
  // The directory is the root of a mount (or the system could not tell):
  // only there can a walk that follows no link meet a directory again
  // below itself (a bind mount of an ancestor).
  bool MountRoot() const { return FMountRoot; }

  std::size_t Count() const { return FEntries.size(); }
  std::string_view Name(std::size_t i) const {
    return {FNames.data() + FEntries[i].NameOffset, FEntries[i].NameLength};
  }
  // The same name, NUL-terminated.
  const char* CName(std::size_t i) const { return FNames.data() + FEntries[i].NameOffset; }
  // Attribute bits of entry i; statx runs at most once per entry, and only
  // when Needs or the entry's type require it.
  std::uint32_t Attributes(std::size_t i, unsigned Needs);
  const Entry& At(std::size_t i) const { return FEntries[i]; }
  bool Taken(std::size_t i) const { return FEntries[i].Taken; }
  void Take(std::size_t i) { FEntries[i].Taken = true; }
  // Entry i as an enumeration reports it, with Attr from Attributes.
  void Record(std::size_t i, std::uint32_t Attr, TSearchRec& Rec) const;
  // Gives back the memory of the entries and names (the descriptor and the
  // directory's identity stay).
  void ReleaseEntries();
  // The bytes the entries and names take.
  std::size_t Footprint() const { return FEntries.capacity() * sizeof(Entry) + FNames.capacity(); }
  // Whether a read of a regular file of this directory that delivers less
  // than asked for is the file's end, as on disk and memory file systems.
  // Not on /proc, /sys, network or user-space file systems, whose files may
  // come a piece per read. Asks the system once per file system and thread.
  bool ShortReadsEnd() const;

 private:
  void StatEntry(Entry& e);

  int FFd = -1;
  dev_t FDev = 0;
  ino_t FIno = 0;
  bool FMountRoot = false;
  std::vector<Entry> FEntries;
  std::string FNames;
};

// One found entry, as the enumeration reports it.
struct TSearchRec {
  std::string_view RawName;
  std::uint32_t Attr = 0;
  std::int64_t Size = 0;
  TFileTime CreationTime, LastAccessTime, LastWriteTime;
  std::size_t Index = 0;  // in the listing
  bool Link = false;      // reached through a symbolic link
  int StatError = 0;      // errno when the entry could not be examined: only
                          // the type and the name are known
};

// The steps of examining one entry, shared by listings and by a walk served
// from a copy of the tree (which examines entries of directories it never
// lists): whether Needs make an entry of this type be examined; the
// attributes of its type when not; examining it (E's DType and Link as
// readdir told them, the rest filled as above); the attribute its name
// adds; the record of an examined (or not) entry with its attributes.
bool EntryNeedsStat(unsigned char DType, unsigned Needs);
std::uint32_t TypeAttributes(unsigned char DType);
void ExamineEntry(int DirFd, const char* Name, TDirListing::Entry& E);
std::uint32_t NameAttributes(std::string_view Name);
void FillSearchRec(TSearchRec& Rec, std::string_view Name, std::uint32_t Attr, const TDirListing::Entry& E);

// find-first / find-next over a listing: entries whose name matches Mask and
// whose hidden, system and directory bits are all in AttrMask (other entries
// are returned whatever the mask); with SkipTaken, not the entries taken by
// an earlier enumeration.
class TFileFind {
 public:
  TFileFind(TDirListing& Listing, const TNameMask& Mask, std::uint32_t AttrMask, unsigned Needs, bool SkipTaken = false)
      : FListing(Listing), FMask(Mask), FAttrMask(AttrMask), FNeeds(Needs), FSkipTaken(SkipTaken) {}
  bool First(TSearchRec& Rec) {
    FNext = 0;
    return Next(Rec);
  }
  bool Next(TSearchRec& Rec);
  // What the entries after this one must fill in.
  void SetNeeds(unsigned Needs) { FNeeds = Needs; }

 private:
  TDirListing& FListing;
  const TNameMask& FMask;
  std::uint32_t FAttrMask;
  unsigned FNeeds;
  bool FSkipTaken;
  std::size_t FNext = 0;
};

}  // namespace qel
