#include "index/QelFileReader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace qel {

namespace {

constexpr std::size_t kChunk = std::size_t(1) << 20;

std::int64_t CoarseNowNs() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME_COARSE, &ts);
  return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace

TQelFileStamp QelStampOf(const struct stat& St) {
  return {std::int64_t(St.st_size), std::int64_t(St.st_mtim.tv_sec) * 1000000000 + St.st_mtim.tv_nsec,
          std::int64_t(St.st_ctim.tv_sec) * 1000000000 + St.st_ctim.tv_nsec, std::uint64_t(St.st_dev),
          std::uint64_t(St.st_ino)};
}

std::size_t QelFileTrigramLimit(std::int64_t Size) {
  return std::min(kQelMaxFileTrigrams, std::max<std::size_t>(4096, std::size_t(Size) / 2));
}

bool QelRacilyClean(const TQelFileStamp& Stamp, std::int64_t ReadStart) {
  // The kernel stamps files from the coarse clock ReadStart comes from,
  // truncated to the file system's granularity: whole seconds (2 s on FAT)
  // when no time of the file has a fraction, else a few ticks of margin.
  const bool wholeSeconds = Stamp.MTime % 1000000000 == 0 && Stamp.CTime % 1000000000 == 0;
  const std::int64_t tick = wholeSeconds ? 2000000000 : 10000000;
  return std::max(Stamp.MTime, Stamp.CTime) + tick > ReadStart;
}

TQelFileReader::TQelFileReader() : FBuffer(kChunk) {}

TQelFileReader::TOutcome TQelFileReader::Read(int Fd, TQelWalkControl* Control) {
  FBytes = 0;
  const std::int64_t readStart = CoarseNowNs();
  struct stat before, after;
  if (::fstat(Fd, &before) != 0 || !S_ISREG(before.st_mode)) return TOutcome::Failed;
  FStamp = QelStampOf(before);
  // Its content would prove nothing: not read now.
  if (QelRacilyClean(FStamp, readStart)) return TOutcome::Racy;
  FCollector.Begin(QelFileTrigramLimit(before.st_size));
  while (!FCollector.Overflowed()) {
    const ssize_t n = ::read(Fd, FBuffer.data(), FBuffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return TOutcome::Failed;
    }
    if (n == 0) break;
    FCollector.Feed(std::string_view(FBuffer.data(), std::size_t(n)));
    FBytes += n;
    if (Control && Control->Cancelled()) return TOutcome::Cancelled;
  }
  FCollector.End();
  const bool any = FCollector.Overflowed();
  if (::fstat(Fd, &after) != 0 || !(FStamp == QelStampOf(after)) || (!any && FBytes != before.st_size))
    return TOutcome::Changed;
  return any ? TOutcome::AnyContent : TOutcome::Indexed;
}

}  // namespace qel
