// Reading one file for the index: its status before and after (a file that
// changes while it is read is not indexed), its distinct trigrams up to a
// bound, and the rule for files read too soon after a change.
//
// A file whose timestamps are not safely older than the moment its reading
// began is "racily clean": a write right after the read could leave its
// status as it was. It is not read; the index keeps it marked, so searches
// test it and the next run reads it again. A file with more distinct
// trigrams than its lists are worth (random or compressed bytes, huge
// texts) is kept as one that may hold anything: reading stops there, so
// memory stays bounded whatever the files hold.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <vector>

#include "index/QelIndexDb.h"
#include "index/QelTrigrams.h"
#include "search/QelWalkControl.h"

namespace qel {

// A file holding more distinct trigrams than this, or more than half its
// size in bytes (and above a small floor), is indexed as one that may hold
// anything.
constexpr std::size_t kQelMaxFileTrigrams = std::size_t(1) << 20;
std::size_t QelFileTrigramLimit(std::int64_t Size);

// True when a file of this status, read from ReadStart (nanoseconds of
// CLOCK_REALTIME_COARSE) on, could change again without its status
// showing it.
bool QelRacilyClean(const TQelFileStamp& Stamp, std::int64_t ReadStart);

TQelFileStamp QelStampOf(const struct stat& St);

class TQelFileReader {
 public:
  enum class TOutcome {
    Indexed,     // Trigrams() holds the content's
    Racy,        // not read: kept marked TQelIndexedFile::Racy
    AnyContent,  // too many trigrams: kept marked TQelIndexedFile::AnyContent
    Failed,      // not a regular file, or reading failed
    Changed,     // its status moved while it was read
    Cancelled,
  };

  TQelFileReader();
  // Reads the open file Fd (Control: its Cancelled is asked between chunks,
  // from any thread; may be null).
  TOutcome Read(int Fd, TQelWalkControl* Control);
  const TQelFileStamp& Stamp() const { return FStamp; }
  std::int64_t Bytes() const { return FBytes; }
  const std::vector<TQelTrigram>& Trigrams() const { return FCollector.Trigrams(); }
  static std::uint32_t Flags(TOutcome Outcome) {
    return Outcome == TOutcome::Racy         ? TQelIndexedFile::Racy
           : Outcome == TOutcome::AnyContent ? TQelIndexedFile::AnyContent
                                             : 0;
  }

 private:
  TQelTrigramCollector FCollector;
  std::vector<char> FBuffer;
  TQelFileStamp FStamp;
  std::int64_t FBytes = 0;
};

}  // namespace qel
