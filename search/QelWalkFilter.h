// The cheap tests of a walk, applied before any file is opened: the name
// masks (each directory listing is enumerated once per mask), size bounds,
// required attributes, date bounds, and the directories the walk does not
// enter. All of them read only what the directory listing gave, so the walk
// asks the listing for sizes, times or modes only when a test needs them
// (Needs).
//
// Masks and directory masks are compiled once (the platform's name patterns:
// "*", "?", letters without regard to case, "*.*" for every name). The
// date-check set is read through a reference at every entry: the file-search
// component hands over its own setting, which it reads live.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/QelFileFind.h"
#include "platform/QelTypes.h"
#include "search/QelFsTypes.h"

namespace qel {

class TQelWalkFilter {
 public:
  // Masks: the file masks in enumeration order (split already). CheckDates
  // says which date bounds apply; it must outlive the filter.
  TQelWalkFilter(const std::vector<String>& Masks, const TQelFsCheckDates& CheckDates);

  std::int64_t MinSize = 0;
  std::int64_t MaxSize = 0;  // 0: no upper bound
  // The platform's attribute bits every entry must have (faAnyFile: no test);
  // hidden, system and directory entries are enumerated only when set here.
  std::uint32_t AttributeMask = faAnyFile;
  // Indexed by TQelFsCheckDate, local time; a bound of 0 or less is not applied.
  TDateTime DateBounds[kQelFsCheckDateCount] = {};

  // Directories whose name matches one of these are not entered.
  void SetExcludeDirMasks(const std::vector<String>& Masks);

  const std::vector<TNameMask>& Masks() const { return FMasks; }
  // The TFindNeed bits the tests read.
  unsigned Needs() const;
  // Size, name ("." and ".." are never accepted), attributes and dates.
  bool Accepts(const TSearchRec& Rec, long UtcOffset) const;
  // Whether the walk enters the subdirectory RawName.
  bool Enters(std::string_view RawName) const {
    for (const TNameMask& m : FExcludeDirs)
      if (m.Matches(RawName)) return false;
    return true;
  }

 private:
  std::vector<TNameMask> FMasks;
  std::vector<TNameMask> FExcludeDirs;
  const TQelFsCheckDates& FCheckDates;
};

}  // namespace qel
