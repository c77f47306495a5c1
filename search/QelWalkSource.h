// A walk given by a party that keeps a copy of the tree (the index
// service) instead of listing directories: the directories in walk order
// and, in each, the entries the file masks take, with what it knows of
// their content. It decides only what a listing decides (which names,
// in which order, which subdirectories); the served walker
// (QelServedWalker.h) examines each entry itself, runs the filters, the
// content tests and the sink as a walk does, so the reports are those of
// a walk of the tree as it stands.
//
// The items of one directory come after its Enter and before any deeper
// Enter: an Enter at depth d ends every directory deeper than d - 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/QelTypes.h"

namespace qel {

// What the walk is: the settings a listing's decisions depend on.
struct TQelWalkRequest {
  std::vector<String> StartDirs;  // as given
  std::vector<String> Masks;      // of the file pass, in order
  std::vector<String> ExcludeDirMasks;
  std::uint32_t AttributeMask = 0;
  bool Recurse = true;
  unsigned Needs = 0;  // TFindNeed bits the walk examines entries for
};

struct TQelServedItem {
  enum class TKind : unsigned char { Enter, DirError, Entry };
  TKind Kind = TKind::Entry;
  std::size_t Start = 0;    // Enter: the index of its start directory
  std::size_t Depth = 0;    // Enter: 0 for a start directory
  std::string_view Name;    // Enter: the directory's name (empty at depth 0); Entry: the entry's
  unsigned char DType = 0;  // Entry: the type readdir gives
  int Error = 0;            // DirError: errno of opening the directory
  // Entry: false when its content is known not to match the search's
  // expression (the index rules it out); true for any other.
  bool MayMatch = true;
};

class TQelWalkSource {
 public:
  virtual ~TQelWalkSource() = default;
  // Asks for the walk; false when the source cannot give it (the caller
  // then walks the tree itself).
  virtual bool Start(const TQelWalkRequest& Request) = 0;
  // The next item, valid until the next call; false at the end. Raises
  // when the source fails half-way.
  virtual bool Next(TQelServedItem& Item) = 0;
};

}  // namespace qel
