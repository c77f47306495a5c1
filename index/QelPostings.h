// Posting lists: the sorted ids of the files that hold a trigram. Stored as a
// blob of LEB128 varints: the first id itself, then the gap to each next id
// (ids are dense and increasing, so most gaps of a common trigram take one
// byte). A list is kept in segments, one per build batch, whose id ranges do
// not overlap, so the segments in order are the list in order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

using TQelFileId = std::uint32_t;

inline void AppendVarint(std::string& Out, std::uint64_t Value) {
  while (Value >= 0x80) {
    Out.push_back(char(Value | 0x80));
    Value >>= 7;
  }
  Out.push_back(char(Value));
}

// Appends the ids of a segment blob to Ids, which holds the earlier segments;
// false when the blob is malformed (a varint cut or too long, an id beyond
// 32 bits, ids not increasing across the whole list).
bool DecodePostings(std::string_view Blob, std::vector<TQelFileId>& Ids);

// Set operations on sorted lists.
std::vector<TQelFileId> IntersectIds(const std::vector<TQelFileId>& A, const std::vector<TQelFileId>& B);
std::vector<TQelFileId> UniteIds(const std::vector<TQelFileId>& A, const std::vector<TQelFileId>& B);

}  // namespace qel
