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
// also reports a found file's hits as it reads it (TestWithHits).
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
};

}  // namespace qel
