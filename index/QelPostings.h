// Posting lists: the sorted ids of the files that hold a trigram. Stored as a
// blob of LEB128 varints: the first id itself, then the gap to each next id
// (ids are dense and increasing, so most gaps of a common trigram take one
// byte), sealed by a CRC-32C of the trigram and the varints. A list is kept
// in segments, one per build batch, whose id ranges do not overlap, so the
// segments in order are the list in order.
//
// The seal covers the trigram, so a segment whose key was damaged into
// another trigram's does not pass for one of that trigram's; the first id
// is both the key's second column and the blob's first varint, and the two
// must agree. A segment that fails any check is not used: its list is
// unknown (the search reads every file the list could have ruled out).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "index/QelTrigrams.h"

namespace qel {

using TQelFileId = std::uint32_t;

inline void AppendVarint(std::string& Out, std::uint64_t Value) {
  while (Value >= 0x80) {
    Out.push_back(char(Value | 0x80));
    Value >>= 7;
  }
  Out.push_back(char(Value));
}

// Appends the seal of a segment of Trigram's list to its varints.
void SealSegment(std::string& Blob, TQelTrigram Trigram);

// Appends the ids of a sealed segment to Ids, which holds the earlier
// segments of the list; false, with Ids as it was, when the segment is
// damaged: a seal that does not match, a varint cut or too long, an id
// beyond 32 bits, a first id other than First, ids not increasing across
// the whole list.
bool DecodePostings(std::string_view Blob, TQelTrigram Trigram, TQelFileId First, std::vector<TQelFileId>& Ids);

// Set operations on sorted lists.
std::vector<TQelFileId> IntersectIds(const std::vector<TQelFileId>& A, const std::vector<TQelFileId>& B);
std::vector<TQelFileId> UniteIds(const std::vector<TQelFileId>& A, const std::vector<TQelFileId>& B);

}  // namespace qel
