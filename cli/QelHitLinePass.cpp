#include "cli/QelHitLinePass.h"

#include <unistd.h>

#include <algorithm>
#include <numeric>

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
  if (!FQuery) return detail;  // no expression: nothing matched
  if (File.Whole()) {
    TMemoryStream stream;
    stream.WriteBuffer(File.Memory().data(), std::int64_t(File.Memory().size()));
    stream.SetPosition(0);
    FMatched = FQuery->Evaluate(PaddedContentText(stream), &detail, WordLimit);
    return detail;
  }
  const int fd = ::dup(File.Fd());
  if (fd < 0) throw EReadError(SysErrorMessage(errno));
  TFileStream stream(fd, String());
  stream.SetPosition(0);
  stream.SetCancelCheck([] { return TInterruptWatcher::Interrupted(); });
  FMatched = FQuery->Evaluate(PaddedContentText(stream), &detail, WordLimit);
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
    hits = DetailHits(SearchDetails(File, 0));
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
  // One hit per position, in text order; the map keeps that order, and a
  // hit past the end sorts last.
  struct Ref {
    TQelTextHit hit;
    std::size_t index;
  };
  std::vector<Ref> refs;
  for (const TQelRefineDetailItem& item : Detail)
    for (const TQelRefineDetailPositionItem& p : item.Positions)
      refs.push_back({{ContentUnitOfPosition(p.Position), p.Length}, refs.size()});
  std::stable_sort(refs.begin(), refs.end(), [](const Ref& a, const Ref& b) { return a.hit.Start < b.hit.Start; });
  std::vector<TQelTextHit> hits;
  for (const Ref& r : refs) hits.push_back(r.hit);
  if (File.Whole()) {
    FMap.Start(std::move(hits), TQelHitUnits::Text);
    FMap.Feed(File.Memory());
    FMap.Finish();
  } else {
    ::lseek(File.Fd(), 0, SEEK_SET);
    FMap.MapFile(File.Fd(), std::move(hits), TQelHitUnits::Text);
  }
  Places.assign(refs.size(), TDetailPlace());
  const std::vector<TQelHitLine>& lines = FMap.Lines();
  for (std::size_t k = 0; k < lines.size() && k < refs.size(); ++k)
    Places[refs[k].index] = {lines[k].Line, lines[k].Offset};
  return FMatched;
}

}  // namespace qel
