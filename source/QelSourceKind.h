// Which reader a content needs, told from its first bytes (the name is not
// trusted: a .txt may be gzip, a .dat a PDF).
//
// The test runs on the first chunk a content test reads anyway; for a plain
// file it costs a table read of the first byte, and the two signatures that
// sit at a fixed offset (tar at 257, ISO 9660 at 32769) only for contents
// that long.
#pragma once

#include <cstddef>

#include "source/QelSourceOptions.h"

namespace qel {

enum class TQelSourceKind {
  Plain,    // read as it is
  Archive,  // through the archive reader: compressed, archive, or both
  Pdf,
  Office,  // a zip holding an office document or an EPUB
};

// The reader for Bytes (the first bytes of a content, Size of them), among
// those the options enable. A zip is an office document only when its first
// member says so (the [Content_Types].xml of Office Open XML, the stored
// mimetype of OpenDocument and EPUB).
TQelSourceKind SourceKindOf(const char* Bytes, std::size_t Size, const TQelSourceOptions& Options);

// Enough first bytes for SourceKindOf to see every signature.
inline constexpr std::size_t kSourceSniffBytes = 32769 + 5;

}  // namespace qel
