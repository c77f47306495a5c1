// What reads the streams inside a container: the interface between the
// source layer, which every program links, and the module that links
// libarchive, poppler and expat (inside/), loaded only when a search reads
// inside files (QelInsideModule.h). The container reader
// (QelContainerReader.h) is the one caller.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "source/QelSourceKind.h"
#include "source/QelSourceOptions.h"
#include "source/QelSourceStream.h"

namespace qel {

class TQelStreamVisitor {
 public:
  virtual ~TQelStreamVisitor() = default;
  // A stream of the file, to be read now (it is gone after the call).
  // Places grows while the stream is read. True stops the reading.
  virtual bool Stream(const std::string& Name, TQelSourceStream& Text, const std::vector<TQelSourcePlace>& Places) = 0;
};

class TQelSourceExtractor {
 public:
  virtual ~TQelSourceExtractor() = default;
  // Asked between chunks; must outlive the extractor.
  virtual void SetCancelCheck(const std::function<bool()>* Cancel) = 0;
  // As TQelContainerReader::Read.
  virtual bool Read(TQelSourceKind Kind, std::string_view Prefix, int Fd, TQelStreamVisitor& Visitor) = 0;
  virtual int Problem() const = 0;
  virtual std::int64_t Streams() const = 0;
};

// The module and the programs share C++ types, so both come from one build.
inline constexpr int kQelInsideAbi = 1;
inline constexpr const char* kQelInsideEntryName = "qel_inside_new_extractor";

}  // namespace qel

// The module's one exported symbol (looked up by name, never linked): a new
// extractor for Options, or null when Abi is not the module's.
extern "C" qel::TQelSourceExtractor* qel_inside_new_extractor(int Abi, const qel::TQelSourceOptions* Options);

namespace qel {
using TQelInsideEntry = decltype(&qel_inside_new_extractor);
}  // namespace qel
