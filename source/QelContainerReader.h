// The streams inside a file: the members of an archive or a compressed
// file (libarchive), the text of a PDF (poppler) or of an office document
// (expat), with containers inside containers read in turn down to a depth
// bound. Each stream is handed to a visitor, which reads it as it would a
// plain file (a chunk at a time) and says when the file is decided.
//
// Names: a member is named by its path inside; one nested deeper by the
// path of each container on the way, joined with "//" ("src.zip//a/b.c").
// The single stream of a compressed file, and the text of a document, take
// the name of what holds them ("" for the file itself).
//
// Bounds (TQelSourceOptions), all counted per file: the text of one stream
// (the stream is cut there), bytes extracted against bytes read from the
// disk, the depth of nesting (a deeper container is not read), the number
// of members (reading stops). A bound reached, a damaged or encrypted
// member or document, is noted (Problem, the first one) and the reading
// goes on where it can: the next member, else the next file.
//
// A reader serves one thread and is reused from file to file.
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

class TQelContainerReader {
 public:
  explicit TQelContainerReader(const TQelSourceOptions& Options) : FOptions(Options) {}
  // Asked between chunks (it may wait there, for a pause); must outlive the reader.
  void SetCancelCheck(const std::function<bool()>* Cancel) { FCancel = Cancel; }
  const TQelSourceOptions& Options() const { return FOptions; }

  // The file open at Fd, whose first bytes (Prefix, read already: the
  // descriptor stands right after them) are a container of Kind. True when
  // the visitor stopped the reading. Raises EAbort (cancelled) and
  // EReadError (the disk failed), and what the visitor raises; every other
  // problem is noted.
  bool Read(TQelSourceKind Kind, std::string_view Prefix, int Fd, TQelStreamVisitor& Visitor);

  // The first problem of the last Read (QelSourceProblem.h), else 0.
  int Problem() const { return FProblem; }
  // Streams handed to the visitor by the last Read.
  std::int64_t Streams() const { return FStreams; }

  class Bounded;
  class Member;

 private:
  bool Level(TQelSourceKind Kind, std::string_view Prefix, TQelSourceStream& Rest, int Fd, const std::string& Name,
             int Depth, TQelStreamVisitor& Visitor);
  bool Archive(std::string_view Prefix, TQelSourceStream& Rest, int Fd, const std::string& Name, int Depth,
               TQelStreamVisitor& Visitor);
  std::string ReadWhole(std::string_view Prefix, TQelSourceStream& Rest);
  void CountMember();
  void Note(int Problem) {
    if (FProblem == 0) FProblem = Problem;
  }

  TQelSourceOptions FOptions;
  const std::function<bool()>* FCancel = nullptr;
  int FProblem = 0;
  bool FStopAll = false;  // a bound for the whole file was reached
  std::int64_t FDisk = 0;
  std::int64_t FMembers = 0;
  std::int64_t FStreams = 0;
  std::vector<std::int64_t> FOut;  // bytes extracted, per depth
};

}  // namespace qel
