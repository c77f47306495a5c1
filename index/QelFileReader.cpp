#include "index/QelFileReader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "platform/QelExceptions.h"
#include "source/QelFdStream.h"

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

TQelFileReader::TOutcome TQelFileReader::Read(int Fd, TQelWalkControl* Control, const TQelSourceOptions& Sources) {
  FBytes = 0;
  FSourceBits = QelSourceBits(Sources);
  FInside = false;
  const std::int64_t readStart = CoarseNowNs();
  struct stat before, after;
  if (::fstat(Fd, &before) != 0 || !S_ISREG(before.st_mode)) return TOutcome::Failed;
  FStamp = QelStampOf(before);
  // Its content would prove nothing: not read now.
  if (QelRacilyClean(FStamp, readStart)) return TOutcome::Racy;
  FCollector.Begin(QelFileTrigramLimit(before.st_size));
  const TOutcome read = Sources.Any() ? ReadSources(Fd, Control, Sources) : ReadPlain(Fd, Control);
  if (read != TOutcome::Indexed) return read;
  const bool any = FCollector.Overflowed();
  // A container's bytes on the disk are not its text: only its status
  // tells that it stayed the same.
  if (::fstat(Fd, &after) != 0 || !(FStamp == QelStampOf(after)) || (!any && !FInside && FBytes != before.st_size))
    return TOutcome::Changed;
  return any ? TOutcome::AnyContent : TOutcome::Indexed;
}

TQelFileReader::TOutcome TQelFileReader::ReadPlain(int Fd, TQelWalkControl* Control) {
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
  return TOutcome::Indexed;
}

TQelFileReader::TOutcome TQelFileReader::ReadSources(int Fd, TQelWalkControl* Control,
                                                     const TQelSourceOptions& Sources) {
  const std::function<bool()> cancel = [Control] { return Control && Control->Cancelled(); };
  try {
    // The first chunk tells a container, as it does for the search.
    TQelFdStream file(Fd, FStamp.Size, &cancel, &Sources);
    while (!FCollector.Overflowed()) {
      const std::size_t n = file.Read(FBuffer.data(), FBuffer.size());
      if (n == 0) break;
      FCollector.Feed(std::string_view(FBuffer.data(), n));
      FBytes += std::int64_t(n);
    }
    if (file.Kind() == TQelSourceKind::Plain) {
      FCollector.End();
      return TOutcome::Indexed;
    }
    FInside = true;
    FBytes = FStamp.Size;
    // The text is bounded by the bounds, not by the size on the disk: the
    // ratio to the size is judged once the text is known.
    FCollector.Begin(kQelMaxFileTrigrams);
    struct TCollect : TQelStreamVisitor {
      TQelTrigramCollector& Collector;
      std::vector<char>& Buffer;
      std::int64_t Text = 0;
      bool First = true;
      TCollect(TQelTrigramCollector& C, std::vector<char>& B) : Collector(C), Buffer(B) {}
      bool Stream(const std::string&, TQelSourceStream& Stream, const std::vector<TQelSourcePlace>&) override {
        if (!First) Collector.NextText();
        First = false;
        for (std::size_t n; (n = Stream.Read(Buffer.data(), Buffer.size())) > 0;) {
          Collector.Feed(std::string_view(Buffer.data(), n));
          Text += std::int64_t(n);
          if (Collector.Overflowed()) return true;
        }
        return false;
      }
    } collect(FCollector, FBuffer);
    if (!FContainers || !(FContainers->Options() == Sources)) FContainers.emplace(Sources);
    // Set for each file: the check lives on this call's stack.
    FContainers->SetCancelCheck(&cancel);
    FContainers->Read(file.Kind(), file.Prefix(), Fd, collect);
    FCollector.End();
    if (FContainers->Problem() != 0 || FCollector.Overflowed() ||
        FCollector.Trigrams().size() > QelFileTrigramLimit(collect.Text))
      return TOutcome::AnyContent;
    return TOutcome::Indexed;
  } catch (const EAbort&) {
    return TOutcome::Cancelled;
  } catch (const Exception&) {
    return TOutcome::Failed;
  }
}

}  // namespace qel
