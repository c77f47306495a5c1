#include "search/QelDescriptorBudget.h"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>

namespace qel {

namespace {

// Held descriptors at most, whatever the limit: beyond this many the walk
// gains nothing, every pending directory of a wide tree being one.
constexpr int kMostHeld = 1024;

// The descriptors open now, counted in /proc/self/fd (a guess without it).
int OpenDescriptors() {
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return 32;
  int n = 0;
  while (const dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') ++n;
  ::closedir(d);
  return n - 1;  // the listing's own
}

}  // namespace

TQelDescriptorBudget::TQelDescriptorBudget(unsigned Threads) {
  struct rlimit limit;
  const long soft = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                        ? long(std::min<rlim_t>(limit.rlim_cur, 1 << 20))
                        : 1 << 20;
  const long spare = soft - OpenDescriptors() - kReserve - kReleaserHeld;
  const long threads = std::clamp<long>((spare - kLeastHeld) / kPerThread, 1, long(std::max(Threads, 1u)));
  FThreads = unsigned(threads);
  FMaxHeld = int(std::clamp<long>(spare - threads * kPerThread, 0, kMostHeld));
}

}  // namespace qel
