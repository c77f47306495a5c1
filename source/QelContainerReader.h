// The streams inside a file: the members of an archive or a compressed
// file, the text of a PDF or of an office document, containers inside
// containers read in turn down to a depth bound (docs/sources.md). Each
// stream is handed to a visitor, which reads it as it would a plain file
// (a chunk at a time) and says when the file is decided.
//
// The reading is done by the module (QelInsideModule.h), loaded when a
// reader first reads a file, so the libraries behind it cost nothing to a
// program or a search that never reads inside. When the module cannot be
// loaded, every file read is noted with that problem (spNoModule) and the
// search goes on.
//
// A reader serves one thread and is reused from file to file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "source/QelSourceExtractor.h"
#include "source/QelSourceKind.h"
#include "source/QelSourceOptions.h"
#include "source/QelSourceStream.h"

namespace qel {

class TQelContainerReader {
 public:
  explicit TQelContainerReader(const TQelSourceOptions& Options) : FOptions(Options) {}
  // Asked between chunks (it may wait there, for a pause); must outlive the reader.
  void SetCancelCheck(const std::function<bool()>* Cancel);
  const TQelSourceOptions& Options() const { return FOptions; }

  // The file open at Fd, whose first bytes (Prefix, read already: the
  // descriptor stands right after them) are a container of Kind. True when
  // the visitor stopped the reading. Raises EAbort (cancelled) and
  // EReadError (the disk failed), and what the visitor raises; every other
  // problem is noted. Names, places and bounds: inside/QelInsideExtractor.h.
  bool Read(TQelSourceKind Kind, std::string_view Prefix, int Fd, TQelStreamVisitor& Visitor);

  // The first problem of the last Read (QelSourceProblem.h), else 0.
  int Problem() const { return FExtractor ? FExtractor->Problem() : FProblem; }
  // Streams handed to the visitor by the last Read.
  std::int64_t Streams() const { return FExtractor ? FExtractor->Streams() : 0; }

 private:
  TQelSourceOptions FOptions;
  const std::function<bool()>* FCancel = nullptr;
  std::unique_ptr<TQelSourceExtractor> FExtractor;
  int FProblem = 0;
};

}  // namespace qel
