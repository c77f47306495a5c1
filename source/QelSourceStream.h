// A stream of content bytes pulled a chunk at a time: a file read as it is,
// a member of an archive as it is decompressed, or the text of a document
// as it is extracted. The content test reads every kind through this one
// interface, into its own reused buffer, so a stream of any length costs
// the memory of one chunk.
//
// Read may raise: EReadError for a failing read, EAbort when a cancel check
// answered true, ESourceProblem (QelSourceProblem.h) when a container is
// damaged, encrypted or reaches a bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

class TQelSourceStream {
 public:
  virtual ~TQelSourceStream() = default;
  // Up to Max bytes into Buffer; 0 at the end.
  virtual std::size_t Read(char* Buffer, std::size_t Max) = 0;
  // An upper bound of the bytes still to come: 0 once the end is known.
  virtual std::int64_t Remaining() const { return INT64_MAX; }
};

// Where a part of a document's text begins ("page 3"), as a byte offset in
// the text of its stream.
struct TQelSourcePlace {
  std::int64_t Offset = 0;
  std::string Label;
};

// The place of an offset: the label of the last place at or before it, or
// null when the stream has none there.
const TQelSourcePlace* PlaceAt(const std::vector<TQelSourcePlace>& Places, std::int64_t Offset);

// Bytes already read from a stream (Prefix), then the rest of it.
class TQelPrefixedStream : public TQelSourceStream {
 public:
  TQelPrefixedStream(std::string_view Prefix, TQelSourceStream& Rest) : FPrefix(Prefix), FRest(Rest) {}
  std::size_t Read(char* Buffer, std::size_t Max) override;
  std::int64_t Remaining() const override;

 private:
  std::string_view FPrefix;
  std::size_t FAt = 0;
  TQelSourceStream& FRest;
};

}  // namespace qel
