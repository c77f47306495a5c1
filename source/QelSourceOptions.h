// What the content sources read inside, and the bounds that keep a hostile
// file from costing more than a plain file of the same size would.
//
// The bounds are per file (the whole container with everything nested in
// it) except MaxStreamBytes, which is per stream. A bound reached is
// reported on the file as "too large to read inside" and the search goes
// on with the next file.
#pragma once

#include <cstdint>

namespace qel {

struct TQelSourceOptions {
  bool Archives = false;   // compressed files and archives
  bool Documents = false;  // PDF, office files, EPUB

  // Text of one stream (a member, a document) read at most.
  std::int64_t MaxStreamBytes = std::int64_t(1) << 30;
  // Bytes extracted per byte read from the disk, once past RatioFloor.
  std::int64_t MaxRatio = 1000;
  std::int64_t RatioFloor = std::int64_t(1) << 20;
  // Containers inside containers: the file itself is depth 1.
  int MaxDepth = 4;
  // Members of one file, nested ones included.
  std::int64_t MaxMembers = 100000;
  // A PDF is read whole (its table of objects is at its end): at most this.
  std::int64_t MaxDocumentBytes = std::int64_t(256) << 20;

  bool Any() const { return Archives || Documents; }
  bool operator==(const TQelSourceOptions&) const = default;
};

}  // namespace qel
