// A search as the walk runs it: every setting read once, when the search
// starts, into lists and values, and the expression compiled once into a
// query shared by every thread. The file-search component makes one from
// its published properties (SearchRequest); a front end that has its own
// lists and query hands one over whole (Execute with a request), so names
// that hold ";" or blanks and an expression it compiled itself reach the
// walk as they are.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "component/QelDateTime.h"
#include "platform/QelFileFind.h"
#include "platform/QelTypes.h"
#include "refine/QelQuery.h"
#include "search/QelContentFilter.h"
#include "search/QelFoundHits.h"
#include "search/QelFsTypes.h"
#include "search/QelWalkSink.h"
#include "source/QelSourceOptions.h"

namespace qel {

struct TQelSearchRequest {
  std::vector<String> StartDirs;          // walked in order, each name as it stands
  std::vector<String> FileMasks{u"*.*"};  // name masks
  std::vector<String> ExcludeDirMasks;    // directories not entered (start directories excepted)
  bool RecurseSubDirs = true;
  std::int64_t MinSize = 0;
  std::int64_t MaxSize = 0;
  TDateTime CheckDate[kQelFsCheckDateCount] = {};  // indexed by TQelFsCheckDate; 0 = not set
  std::uint32_t AttributeMask = faAnyFile;
  // The content expression; null: no content test (every file that passes
  // the other filters is found). An invalid one finds no file.
  std::shared_ptr<const TQelQuery> Query;
  // Rules files out before their content test (an index); null: none.
  std::shared_ptr<const TQelContentFilter> ContentFilter;
  int ContentThreads = 0;     // 0: one per processor
  TQelSourceOptions Sources;  // what is read inside files
  // What the content test reports of each found file's hits.
  TQelHitMode Hits = TQelHitMode::None;
  // Takes the walk's reports instead of the component's events; null: the
  // events. Must outlive the search.
  TQelWalkSink* Sink = nullptr;
  TQelFsOnFileChangeEvent OnErrorOpenFile;
};

}  // namespace qel
