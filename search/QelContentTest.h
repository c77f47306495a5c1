// The content test of a walk: does a file's content satisfy the search?
// The walker asks it for every file that passed the cheap filters.
//
// A test object owns everything it works with (its reading buffers, its
// prepared matcher) and serves one thread at a time: a walk that tests
// files on several threads gives each thread its own object. A file is named
// by a directory descriptor and a name relative to it (AT_FDCWD and a path
// for a file outside any walk), so the walk's own descriptor can be used
// and paths of any length work. The answer is a value, not an exception:
// match, no match, an error with its errno, or cancelled (the cancel check
// answered true between two chunks of the file). Asked for them, a test
// also reports a found file's hits as it reads it (TestWithHits). A walk
// hands over what its listing told of the file (TestListed), so that a test
// asks the system no more than the answer needs.
#pragma once

#include "search/QelFoundHits.h"

namespace qel {

enum class TQelContentVerdict { Match, NoMatch, Error, Cancelled };

struct TQelContentResult {
  TQelContentVerdict Verdict = TQelContentVerdict::NoMatch;
  // With Error: the errno of the failed call, or 0 when the entry is not a
  // regular file (a FIFO, socket or device, which would never end or block).
  int Error = 0;
};

// A file to test, as the walk knows it.
struct TQelContentFile {
  int DirFd = -1;              // its directory, open during the call (AT_FDCWD: Name is a path)
  const char* Name = nullptr;  // relative to DirFd, NUL-terminated
  // The listing said "regular file, not a link": the file may be opened
  // without following links and read without asking its type first.
  bool ListedRegular = false;
  // A short read of it is its end (TDirListing::ShortReadsEnd).
  bool ShortReadsEnd = false;
};

class TQelContentTest {
 public:
  virtual ~TQelContentTest() = default;
  // Name must stay valid during the call; DirFd stays open.
  virtual TQelContentResult Test(int DirFd, const char* Name) = 0;
  // The same; for a match, Hits is filled as Hits.Mode asks. A test that
  // cannot report hits leaves them unknown.
  virtual TQelContentResult TestWithHits(int DirFd, const char* Name, TQelFoundHits& Hits) {
    Hits.Reset();
    return Test(DirFd, Name);
  }
  // A file of a walk's listing, with what the listing told of it; Hits:
  // null, or filled as TestWithHits fills it. By default the tests above.
  virtual TQelContentResult TestListed(const TQelContentFile& File, TQelFoundHits* Hits) {
    return Hits ? TestWithHits(File.DirFd, File.Name, *Hits) : Test(File.DirFd, File.Name);
  }
};

}  // namespace qel
