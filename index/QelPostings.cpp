#include "index/QelPostings.h"

#include <algorithm>
#include <iterator>

namespace qel {

bool DecodePostings(std::string_view Blob, std::vector<TQelFileId>& Ids) {
  const auto* p = reinterpret_cast<const unsigned char*>(Blob.data());
  const auto* const end = p + Blob.size();
  std::uint64_t id = 0;
  bool first = true;
  const std::uint64_t floor = Ids.empty() ? 0 : std::uint64_t(Ids.back()) + 1;
  while (p < end) {
    std::uint64_t v = 0;
    int shift = 0;
    for (;;) {
      if (p == end || shift > 35) return false;
      const unsigned char b = *p++;
      v |= std::uint64_t(b & 0x7F) << shift;
      shift += 7;
      if (!(b & 0x80)) break;
    }
    if (first) {
      if (v < floor) return false;
      id = v;
      first = false;
    } else {
      if (v == 0) return false;
      id += v;
    }
    if (id > UINT32_MAX) return false;
    Ids.push_back(TQelFileId(id));
  }
  return true;
}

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
