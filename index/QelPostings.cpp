/*
 * Checks and decodes sealed posting segments and combines id lists. A segment is its varints
 * followed by four seal bytes, least significant first. The seal is Crc32c over the varints,
 * started from Crc32cOf of the trigram. DecodePostings checks the seal before decoding, then turns
 * the first id and the following gaps into absolute ids appended after the list's earlier
 * segments.
 */
#include "index/QelPostings.h"

#include <algorithm>
#include <iterator>

#include "index/QelChecksum.h"

namespace qel {

namespace {

constexpr std::size_t kSealBytes = 4;

std::uint32_t SealOf(std::string_view Varints, TQelTrigram Trigram) { return Crc32c(Varints, Crc32cOf(Trigram)); }

}  // namespace

void SealSegment(std::string& Blob, TQelTrigram Trigram) {
  const std::uint32_t seal = SealOf(Blob, Trigram);
  for (int i = 0; i < 4; ++i) Blob.push_back(char(seal >> (8 * i)));
}

bool DecodePostings(std::string_view Blob, TQelTrigram Trigram, TQelFileId First, std::vector<TQelFileId>& Ids) {
  // A blob of four bytes or fewer has no varint, so it is rejected.
  if (Blob.size() <= kSealBytes) return false;
  const std::string_view varints = Blob.substr(0, Blob.size() - kSealBytes);
  const auto* s = reinterpret_cast<const unsigned char*>(Blob.data() + varints.size());
  const std::uint32_t seal =
      std::uint32_t(s[0]) | std::uint32_t(s[1]) << 8 | std::uint32_t(s[2]) << 16 | std::uint32_t(s[3]) << 24;
  if (seal != SealOf(varints, Trigram)) return false;

  const std::size_t had = Ids.size();
  const auto fail = [&] {
    Ids.resize(had);
    return false;
  };
  const auto* p = reinterpret_cast<const unsigned char*>(varints.data());
  const auto* const end = p + varints.size();
  std::uint64_t id = 0;
  bool first = true;
  // The first id must exceed the last id already in Ids, so a segment's ids follow the earlier
  // segments' ids.
  const std::uint64_t floor = Ids.empty() ? 0 : std::uint64_t(Ids.back()) + 1;
  while (p < end) {
    std::uint64_t v = 0;
    int shift = 0;
    for (;;) {
      // A shift past 35 means a seventh byte, so a varint longer than six bytes fails. Values that
      // still exceed 32 bits are caught once summed into id.
      if (p == end || shift > 35) return fail();
      const unsigned char b = *p++;
      v |= std::uint64_t(b & 0x7F) << shift;
      shift += 7;
      if (!(b & 0x80)) break;
    }
    if (first) {
      if (v < floor || v != First) return fail();
      id = v;
      first = false;
    } else {
      // A zero gap would repeat an id; varints 1002, 1, 3 give ids 1002, 1003, 1006.
      if (v == 0) return fail();
      id += v;
    }
    if (id > UINT32_MAX) return fail();
    Ids.push_back(TQelFileId(id));
  }
  return true;
}

// Both inputs must be sorted; set_union keeps one copy of an id present in both lists.
std::vector<TQelFileId> IntersectIds(const std::vector<TQelFileId>& A, const std::vector<TQelFileId>& B) {
  std::vector<TQelFileId> out;
  out.reserve(std::min(A.size(), B.size()));
  std::set_intersection(A.begin(), A.end(), B.begin(), B.end(), std::back_inserter(out));
  return out;
}

std::vector<TQelFileId> UniteIds(const std::vector<TQelFileId>& A, const std::vector<TQelFileId>& B) {
  std::vector<TQelFileId> out;
  out.reserve(A.size() + B.size());
  std::set_union(A.begin(), A.end(), B.begin(), B.end(), std::back_inserter(out));
  return out;
}

}  // namespace qel
