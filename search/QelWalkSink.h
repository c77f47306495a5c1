// What a directory walk reports, and to whom. TQelWalker calls its sink on
// the walking thread, in walk order: a directory entered (or one that could
// not be opened), then every entry its masks return, each one's status
// error, content error and acceptance, then its subdirectories, depth first.
// Each call answers whether the walk goes on; Stop ends it at once, with no
// further call.
//
// The values handed over are views into the walker's own buffers, valid
// during the call only: a sink that keeps something copies it. Every value
// is self-contained (the directory text, the raw name, the status), so a
// stage that holds entries back and hands them on later (a reorder window
// behind parallel content tests) can copy and replay them unchanged.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/QelFileFind.h"
#include "platform/QelTypes.h"
#include "search/QelFoundHits.h"

namespace qel {

enum class TQelWalkReply { Continue, Stop };

// A directory of the walk.
struct TQelWalkDir {
  const String& Path;  // as given for a start directory, with the separator
  std::size_t Depth;   // 0: a start directory
  std::size_t Start;   // the index of its start directory in the walk's list
};

// One entry of a directory, as its listing gave it.
struct TQelWalkEntry {
  const String& Directory;   // with the separator
  std::string_view RawName;  // the name's bytes on disk
  const TSearchRec& Rec;     // attributes; size and times where asked for
  long UtcOffset;            // seconds east of UTC in force when the directory was entered
  // The entry's directory, open during the call (-1: not known), so a sink
  // can open the file by RawName whatever the length of its path.
  int DirFd = -1;
  // Found, when the walk asked its content test for hits: what the test
  // reported; null otherwise.
  const TQelFoundHits* Hits = nullptr;

  // The full path as text.
  String Path() const;
};

class TQelWalkSink {
 public:
  virtual ~TQelWalkSink() = default;

  // What the sink reads of every entry beyond its name and type
  // (TFindNeed bits): asked before each mask's enumeration.
  virtual unsigned Needs() { return 0; }
  // For a sink whose needs may change from one entry to the next (a
  // handler asking for more fields in the middle of a directory): where
  // they stand, read again before every entry. A load, not a call, so a
  // walk pays nothing for it while they stay the same. Asked once per walk.
  virtual const std::atomic<unsigned>* LiveNeeds() { return nullptr; }

  virtual TQelWalkReply DirectoryEntered(const TQelWalkDir& Dir) = 0;
  // The directory could not be opened (after its DirectoryEntered), or could
  // not be opened again to go on with its subdirectories; Error is errno.
  virtual TQelWalkReply DirectoryError(const TQelWalkDir& Dir, int Error) = 0;
  // Every entry a mask returns, "." and ".." included, before any filter.
  virtual TQelWalkReply EntryVisited(const TQelWalkEntry& Entry) = 0;
  // The entry's status could not be read (Error is errno); it goes on
  // through the filters with what is known. Not raised for "." and "..".
  virtual TQelWalkReply EntryStatError(const TQelWalkEntry& Entry, int Error) = 0;
  // The content test could not read the file: Error is errno, or 0 when the
  // entry is not a regular file (a FIFO, a socket, a device). Not a match.
  virtual TQelWalkReply FileError(const TQelWalkEntry& Entry, int Error) = 0;
  // The entry passed every filter.
  virtual TQelWalkReply Found(const TQelWalkEntry& Entry) = 0;
};

}  // namespace qel
