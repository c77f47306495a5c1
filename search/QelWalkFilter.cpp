/*
 * Implements the walk's cheap tests on one listed entry. The constructor compiles the file masks
 * once. Needs turns the configured bounds into the TFindNeed bits the listing must supply, and
 * Accepts compares one entry against those bounds. Both read the same conditions: a positive
 * minimum or nonzero maximum size, and a checked date whose bound is above zero.
 */
#include "search/QelWalkFilter.h"

#include "platform/QelDateUtils.h"

namespace qel {

TQelWalkFilter::TQelWalkFilter(const std::vector<String>& Masks, const TQelFsCheckDates& CheckDates)
    : FCheckDates(CheckDates) {
  FMasks.reserve(Masks.size());
  for (const String& m : Masks) FMasks.emplace_back(m);
}

void TQelWalkFilter::SetExcludeDirMasks(const std::vector<String>& Masks) {
  FExcludeDirs.clear();
  for (const String& m : Masks) FExcludeDirs.emplace_back(m);
}

unsigned TQelWalkFilter::Needs() const {
  unsigned needs = 0;
  if (MinSize > 0 || MaxSize != 0) needs |= fnSize;
  const TQelFsCheckDates checks = FCheckDates;
  for (int i = 0; i < kQelFsCheckDateCount; ++i)
    if (checks.Contains(TQelFsCheckDate(i)) && DateBounds[i] > 0) needs |= fnTimes;
  // Of the attribute bits, only read-only is asked for as a need, and only when the mask requires
  // it.
  if (AttributeMask != faAnyFile && (AttributeMask & faReadOnly)) needs |= fnReadOnly;
  return needs;
}

bool TQelWalkFilter::Accepts(const TSearchRec& Rec, long UtcOffset) const {
  // An entry that could not be examined has no size or dates to compare.
  if (Rec.StatError && (MinSize > 0 || MaxSize != 0)) return false;
  if (Rec.Size < MinSize) return false;
  // A MaxSize of 0 means no upper bound.
  if (MaxSize != 0 && Rec.Size > MaxSize) return false;
  if (Rec.RawName == "." || Rec.RawName == "..") return false;
  if (AttributeMask != faAnyFile) {
    // Each listed bit the mask requires must be set. With faReadOnly|faHidden, an entry that is
    // hidden but writable is rejected.
    for (std::uint32_t bit : {faArchive, faReadOnly, faSysFile, faHidden})
      if ((AttributeMask & bit) && !(Rec.Attr & bit)) return false;
  }
  const TQelFsCheckDates checks = FCheckDates;
  // True when the time lies outside an enabled bound. A pair with neither bound enabled never
  // rejects. An entry whose status failed has no time to compare, so any enabled bound rejects it.
  const auto outside = [&](const TFileTime& t, TQelFsCheckDate after, TQelFsCheckDate before) {
    const bool useAfter = checks.Contains(after) && DateBounds[after] > 0;
    const bool useBefore = checks.Contains(before) && DateBounds[before] > 0;
    if (!useAfter && !useBefore) return false;
    if (Rec.StatError) return true;
    // The bounds are local time, so the Unix time is converted with the offset in force for this
    // directory.
    const TDateTime v = UnixToDateTime(t.Seconds, t.Nanoseconds, UtcOffset);
    return (useBefore && v > DateBounds[before]) || (useAfter && v < DateBounds[after]);
  };
  if (outside(Rec.CreationTime, scdCreateAfter, scdCreateBefore)) return false;
  if (outside(Rec.LastAccessTime, scdAccessedAfter, scdAccessedBefore)) return false;
  if (outside(Rec.LastWriteTime, scdModifiedAfter, scdModifiedBefore)) return false;
  return true;
}

}  // namespace qel
