// The output formats of qelgrep: one printer per format turns each found
// file record into text in the output buffer, in the order the search
// reports them. A printer only formats: what it needs filled in the record
// is its Needs, and the match details of --details come from the runner.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "cli/QelCliOptions.h"
#include "cli/QelJsonText.h"
#include "cli/QelOutputBuffer.h"
#include "refine/QelRefineExecuter.h"
#include "search/QelFsTypes.h"

namespace qel {

class TFoundPrinter {
 public:
  virtual ~TFoundPrinter() = default;
  // The record fields this format prints.
  virtual TQelFsResults Needs() const { return {srsDir, srsFilename}; }
  virtual void Found(const TQelFsFileRecord& Record) = 0;
  // After the search (also a cancelled one), with the number of files found.
  virtual void Finish(std::int64_t Count) { (void)Count; }
};

// The match details of a found file, with the place of each position (line
// and byte offset; empty when not known).
struct TFoundDetail {
  TQelRefineDetail Detail;
  std::vector<TDetailPlace> Places;
  std::string Inside = {};  // the stream inside the file the details are of (-z, --documents)
};
using TDetailSource = std::function<TFoundDetail(const TQelFsFileRecord& Record)>;

// The printer for Options.Format; Details is used with --details only.
// Terminal: the output is a terminal, where the human-readable formats show
// control and format characters of names as "?" (elsewhere names are
// written as their exact bytes). An entry that could not be examined
// (StatError) has "?" for its size and dates, null in JSON.
std::unique_ptr<TFoundPrinter> MakeFoundPrinter(const TCliOptions& Options, TOutputBuffer& Out,
                                                TDetailSource Details = nullptr, bool Terminal = false);

}  // namespace qel
