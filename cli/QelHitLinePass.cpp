#include "cli/QelHitLinePass.h"

#include <unistd.h>

#include "cli/QelExpressionTools.h"
#include "cli/QelInterruptWatcher.h"
#include "platform/QelExceptions.h"
#include "platform/QelStream.h"
#include "refine/QelDetailHits.h"

namespace qel {

THitLinePass::THitLinePass(std::shared_ptr<const TQelQuery> Query) : FQuery(std::move(Query)) {
  if (FQuery && FQuery->ContentPlan()) {
    FMatcher.Use(FQuery->ContentPlan());
    FBytePath = FMatcher.BytesOnly();
  }
  FMatcher.SetCancelCheck([] { return TInterruptWatcher::Interrupted(); });
}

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
    const int fd = ::dup(File.Fd());
    if (fd < 0) throw EReadError(SysErrorMessage(errno));
    TFileStream stream(fd, String());
    stream.SetPosition(0);
    stream.SetCancelCheck([] { return TInterruptWatcher::Interrupted(); });
    FPadded = PaddedContentText(stream);
  }
  FMatched = FQuery->Evaluate(FPadded, &detail, WordLimit);
  return detail;
}

std::vector<TQelHitLine> THitLinePass::Find(TQelFileLines& File, bool& Changed) {
  std::vector<TQelTextHit> hits;
  TQelHitUnits units = TQelHitUnits::Text;
  if (FBytePath) {
    units = TQelHitUnits::Bytes;
    if (File.Whole()) {
      hits = FMatcher.BytesHits(File.Memory(), &FMatched);
    } else {
      ::lseek(File.Fd(), 0, SEEK_SET);
      hits = FMatcher.FileHits(File.Fd(), File.Size(), &FMatched);
    }
  } else {
    // Lines show no matched texts: keep none (the lengths come regardless).
    const TQelRefineDetail detail = SearchDetails(File, 0);
    hits = MarkedDetailHits(detail, FPadded, FQuery->Options());
    String().swap(FPadded);
  }
  const bool none = hits.empty();
  std::vector<TQelHitLine> lines = Place(File, std::move(hits), units, Changed);
  // No hits and no match: the file no longer holds what was found.
  if (none && !FMatched) Changed = true;
  return lines;
}

std::vector<TQelHitLine> THitLinePass::Place(TQelFileLines& File, std::vector<TQelTextHit> Hits, TQelHitUnits Units,
                                             bool& Changed) {
  if (File.Whole()) {
    FMap.Start(std::move(Hits), Units);
    FMap.Feed(File.Memory());
    FMap.Finish();
  } else {
    ::lseek(File.Fd(), 0, SEEK_SET);
    FMap.MapFile(File.Fd(), std::move(Hits), Units);
  }
  Changed = FMap.Missing() > 0;
  return FMap.Lines();
}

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
