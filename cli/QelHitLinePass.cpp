/*
 * Finds or places a found file's hits in its lines and hands them on through TQelHitLineMap. The
 * constructor chooses the byte path when the query's content plan lets the matcher work on bytes
 * alone. Stream then either takes the matcher's hits batch by batch, collects them all from the
 * bytes, or decodes the file and derives hits from the executer's details. The sorted hits go
 * through THitFeed into the map, which reads the file's bytes only as far as the settled hits
 * allow. Find, Place and Details are built on Stream. FMatched and FPadded carry the last search's
 * answer and text.
 */
#include "cli/QelHitLinePass.h"

#include <unistd.h>

#include <algorithm>

#include "cli/QelExpressionTools.h"
#include "cli/QelInterruptWatcher.h"
#include "platform/QelExceptions.h"
#include "platform/QelStream.h"
#include "refine/QelDetailHits.h"

namespace qel {

// Without a content plan FBytePath stays false, and Stream decodes through SearchDetails instead.
THitLinePass::THitLinePass(std::shared_ptr<const TQelQuery> Query) : FQuery(std::move(Query)) {
  if (FQuery && FQuery->ContentPlan()) {
    FMatcher.Use(FQuery->ContentPlan());
    FBytePath = FMatcher.BytesOnly();
  }
  // The matcher checks for Ctrl-C while it searches.
  FMatcher.SetCancelCheck([] { return TInterruptWatcher::Interrupted(); });
}

// Decodes the whole file into padded text, either from File's memory copy or through its
// descriptor, and evaluates the expression on it. FMatched and FPadded keep the answer and the
// text for the caller. WordLimit goes to Evaluate: Stream passes 0, Details passes -1.
TQelRefineDetail THitLinePass::SearchDetails(TQelFileLines& File, std::int64_t WordLimit) {
  TQelRefineDetail detail;
  FMatched = false;
  FPadded.clear();
  if (!FQuery) return detail;  // no expression: nothing matched
  if (File.Whole()) {
    TMemoryStream stream;
    stream.WriteBuffer(File.Memory().data(), std::int64_t(File.Memory().size()));
    stream.SetPosition(0);
    FPadded = PaddedContentText(stream);
  } else {
    // The stream gets a duplicate of File's descriptor; a failed dup raises EReadError with the
    // system message.
    const int fd = ::dup(File.Fd());
    if (fd < 0) throw EReadError(SysErrorMessage(errno));
    TFileStream stream(fd, String());
    // A duplicated descriptor shares the file offset, which an earlier read may have moved, so the
    // stream rewinds.
    stream.SetPosition(0);
    stream.SetCancelCheck([] { return TInterruptWatcher::Interrupted(); });
    FPadded = PaddedContentText(stream);
  }
  FMatched = FQuery->Evaluate(FPadded, &detail, WordLimit);
  return detail;
}

namespace {

// Hits on their way into the map, in the order of their starts: those that
// overlap joined when asked, and the file's bytes fed only as far as every
// hit that starts there is known.
class THitFeed {
 public:
  THitFeed(TQelHitLineMap& Map, TQelFileLines& File, bool Join) : FMap(Map), FFile(File), FJoin(Join) {}

  // Expects hits in order of their starts. Example: with a staged run [10,15), a hit at 12 of
  // length 8 grows the run to [10,20). A hit starting at 20 is not below the run's end, so it
  // starts a new run: touching hits stay apart.
  void Hit(const TQelTextHit& h) {
    ++FCount;
    FLast = h.Start;
    if (!FJoin) {
      FMap.Add(h);
      return;
    }
    if (FStaged && h.Start < FRun.Start + FRun.Length) {
      FRun.Length = std::max(FRun.Length, h.Start + h.Length - FRun.Start);
      return;
    }
    if (FStaged) FMap.Add(FRun);
    FRun = h;
    FStaged = true;
  }
  // Every hit that starts before Settled has come. A run still growing
  // holds the bytes back at its start.
  void FeedTo(std::int64_t Settled) {
    // Example: with a run staged at 100 and Settled 500, bytes are fed only to 100. Feeding also
    // stops at end of file or once the map is done.
    const std::int64_t to = FStaged ? std::min(Settled, FRun.Start) : Settled;
    while (FFed < to && !FEnded && !FMap.Done()) {
      const std::string_view b = FFile.Bytes(FFed, std::min<std::int64_t>(to - FFed, kChunk));
      if (b.empty()) {
        FEnded = true;
        break;
      }
      FFed += std::int64_t(b.size());
      FMap.Feed(b);
    }
  }
  void Finish(bool& Changed) {
    // The last run is flushed before AllAdded, then every remaining byte is fed. Changed is set
    // when the map could not place some hits, or when the last hit starts beyond what the map
    // reached, as happens when the file is now shorter.
    if (FStaged) FMap.Add(FRun);
    FStaged = false;
    FMap.AllAdded();
    FeedTo(INT64_MAX);
    FMap.Finish();
    Changed = FMap.Missing() > 0 || (FCount > 0 && FLast > FMap.Reached());
  }
  std::int64_t Count() const { return FCount; }

 private:
  // 1 MiB read per Feed call.
  static constexpr std::int64_t kChunk = 1 << 20;
  TQelHitLineMap& FMap;
  TQelFileLines& FFile;
  const bool FJoin;
  bool FStaged = false;
  TQelTextHit FRun;
  std::int64_t FCount = 0, FLast = 0, FFed = 0;
  bool FEnded = false;
};

}  // namespace

std::int64_t THitLinePass::Stream(TQelFileLines& File, const std::vector<TQelTextHit>* Known, TQelHitUnits Units,
                                  const TQelHitLineMap::TPlaced& Placed, bool Join, bool LineEnds, bool& Changed) {
  std::vector<TQelTextHit> hits;
  const bool searched = !Known;
  if (searched) {
    FMatched = false;
    // Streaming path: hits are in bytes, and each batch is added and then fed up to the point the
    // matcher says is settled.
    if (FBytePath && FMatcher.Streams()) {
      FMap.Begin(TQelHitUnits::Bytes, Placed, LineEnds);
      THitFeed feed(FMap, File, Join);
      const TQelContentMatcher::THitBatch batch = [&](const std::vector<TQelTextHit>& Hits, std::int64_t Settled) {
        for (const TQelTextHit& h : Hits) feed.Hit(h);
        feed.FeedTo(Settled);
      };
      if (File.Whole()) {
        FMatched = FMatcher.StreamBytesHits(File.Memory(), batch);
      } else {
        ::lseek(File.Fd(), 0, SEEK_SET);
        FMatched = FMatcher.StreamFileHits(File.Fd(), TQelContentMatcher::TFileRead{File.Size()}, batch);
      }
      feed.Finish(Changed);
      if (feed.Count() == 0 && !FMatched) Changed = true;  // the file no longer holds what was found
      return feed.Count();
    }
    // Non-streaming byte path: every hit is collected before placing, and the units become bytes
    // whatever the caller passed.
    if (FBytePath) {
      Units = TQelHitUnits::Bytes;
      if (File.Whole()) {
        hits = FMatcher.BytesHits(File.Memory(), &FMatched);
      } else {
        ::lseek(File.Fd(), 0, SEEK_SET);
        hits = FMatcher.FileHits(File.Fd(), File.Size(), &FMatched);
      }
    } else {
      Units = TQelHitUnits::Text;
      // Lines show no matched texts: keep none (the lengths come regardless).
      const TQelRefineDetail detail = SearchDetails(File, 0);
      // MarkedDetailHits turns the details into hits over the padded text. Swapping with an empty
      // String then frees that text's memory, which clear might keep.
      hits = MarkedDetailHits(detail, FPadded, FQuery->Options());
      String().swap(FPadded);
    }
    Known = &hits;
  }
  const auto byStart = [](const TQelTextHit& a, const TQelTextHit& b) { return a.Start < b.Start; };
  // A sorted Known list is used in place; only an unsorted one is copied. stable_sort keeps hits
  // with equal starts in their given order.
  if (!std::is_sorted(Known->begin(), Known->end(), byStart)) {
    if (Known != &hits) hits = *Known;
    std::stable_sort(hits.begin(), hits.end(), byStart);
    Known = &hits;
  }
  FMap.Begin(Units, Placed, LineEnds);
  THitFeed feed(FMap, File, Join);
  for (const TQelTextHit& h : *Known) feed.Hit(h);
  feed.Finish(Changed);
  // Same rule as on the streaming path. With Known hits FMatched is left untouched.
  if (searched && hits.empty() && !FMatched) Changed = true;
  return feed.Count();
}

std::vector<TQelHitLine> THitLinePass::Find(TQelFileLines& File, bool& Changed) {
  std::vector<TQelHitLine> lines;
  Stream(
      File, nullptr, TQelHitUnits::Bytes, [&](const TQelHitLine& h) { lines.push_back(h); }, false, true, Changed);
  return lines;
}

std::vector<TQelHitLine> THitLinePass::Place(TQelFileLines& File, std::vector<TQelTextHit> Hits, TQelHitUnits Units,
                                             bool& Changed) {
  std::vector<TQelHitLine> lines;
  Stream(
      File, &Hits, Units, [&](const TQelHitLine& h) { lines.push_back(h); }, false, true, Changed);
  return lines;
}

// Evaluates with -1 as the word limit and releases the padded text before placing.
// DetailPositionHits gives the hits and an order, which DetailPositionPlaces uses to map the
// placed lines back to each detail position. Place with given hits leaves FMatched as
// SearchDetails set it.
bool THitLinePass::Details(TQelFileLines& File, TQelRefineDetail& Detail, std::vector<TDetailPlace>& Places) {
  Detail = SearchDetails(File, -1);
  String().swap(FPadded);
  std::vector<std::size_t> order;
  bool changed = false;
  const std::vector<TQelHitLine> placed = Place(File, DetailPositionHits(Detail, order), TQelHitUnits::Text, changed);
  Places.clear();
  for (const TQelHitLine& at : DetailPositionPlaces(placed, order)) Places.push_back({at.Line, at.Offset});
  return FMatched;
}

}  // namespace qel
