// Opening a file for its content test with no more system calls than the
// answer needs. A file the listing gave as a regular file (not a link) is
// opened without following links and without waiting, and not asked its
// type: the reading asks once a read comes back full, reads at explicit
// offsets (a FIFO put in the file's place refuses them), and a link put in
// its place makes the open fail, after which the file is opened the careful
// way. The careful way, for every other entry: open without waiting, ask
// the type, refuse anything but a regular file (a FIFO or a device would
// block or never end). A device put in a listed file's place between the
// listing and the open is the one case the first way does not refuse; it
// takes the rights to make device files, and it is then asked its type at
// its first full read.
#pragma once

#include <cstdint>

#include "refine/QelContentMatcher.h"
#include "search/QelContentTest.h"

namespace qel {

struct TQelOpenedFile {
  int Fd = -1;                        // -1: not opened, see Error
  int Error = 0;                      // errno; 0 with no descriptor: not a regular file
  TQelContentMatcher::TFileRead How;  // how the descriptor is to be read
};

TQelOpenedFile OpenForContent(const TQelContentFile& File);

// After a failed read of an unchecked descriptor: true when the file turned
// out not to be a regular file (the failure is then no error of the file's).
bool NotARegularFile(int Fd);

}  // namespace qel
