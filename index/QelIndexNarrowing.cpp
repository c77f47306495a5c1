/*
 * Turns a query's narrowing plan into the sorted ids of files that may match, then into a filter
 * keyed by device and inode. IndexCandidates evaluates the plan's nodes in order, with TNarrowing
 * reading each trigram's posting list at most once per plan, and nullopt standing for every file.
 * MakeIndexFilter resolves the start directories to covering roots under one snapshot, gathers
 * those roots' indexed files and builds a TQelIndexFilter. Its MayMatch rules a file out only when
 * the file's current status equals that of a known non-candidate. TQelDeferredIndexFilter builds
 * that filter on its first MayMatch.
 */
#include "index/QelIndexNarrowing.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "index/QelTrigrams.h"
#include "refine/QelCodeTree.h"
#include "refine/QelQuery.h"

namespace qel {

namespace {

using TIdSet = std::optional<std::vector<TQelFileId>>;  // nullopt: every file

// Lives for one plan evaluation: FLists caches every trigram it reads, so a trigram shared by
// several words or groups costs one Postings call.
class TNarrowing {
 public:
  explicit TNarrowing(TQelIndexDb& Db) : FDb(Db) {}

  // A word's literal runs (the word itself, or the runs between its
  // wildcards).
  TIdSet Word(const std::vector<String>& Runs, bool MatchCase) {
    // Each inner vector is a group of alternatives (any one trigram satisfies it); every group is
    // required.
    std::vector<std::vector<TQelTrigram>> needed;
    for (const String& run : Runs) {
      std::vector<std::vector<TQelTrigram>> g = WordTrigrams(run, MatchCase);
      needed.insert(needed.end(), std::make_move_iterator(g.begin()), std::make_move_iterator(g.end()));
    }
    // Sorting and dropping equal groups avoids intersecting one list twice, as when a word repeats
    // a window, for example "abcabc".
    std::sort(needed.begin(), needed.end());
    needed.erase(std::unique(needed.begin(), needed.end()), needed.end());
    // Shortest lists first: the intersection only shrinks. A damaged list
    // makes its group unknown, and it narrows nothing.
    std::vector<std::vector<TQelFileId>> lists;
    for (const std::vector<TQelTrigram>& group : needed)
      if (auto ids = Group(group)) lists.push_back(std::move(*ids));
    // Every group was unknown, so the word narrows nothing: every file.
    if (lists.empty()) return std::nullopt;
    std::sort(lists.begin(), lists.end(), [](auto& a, auto& b) { return a.size() < b.size(); });
    std::vector<TQelFileId> out = std::move(lists.front());
    // Stops as soon as the result is empty, since no later list can add ids back.
    for (std::size_t i = 1; i < lists.size() && !out.empty(); ++i) out = IntersectIds(out, lists[i]);
    return out;
  }

 private:
  // The files holding any trigram of Group; nullopt when a list is damaged.
  TIdSet Group(const std::vector<TQelTrigram>& Group) {
    // A lone trigram's list is copied as it is, skipping the union.
    if (Group.size() == 1) {
      const auto* list = List(Group.front());
      return list ? TIdSet(*list) : std::nullopt;
    }
    std::vector<TQelFileId> out;
    for (const TQelTrigram t : Group) {
      const auto* list = List(t);
      if (!list) return std::nullopt;
      // Empty lists are skipped, and the first non-empty one is copied rather than united with an
      // empty vector.
      if (!list->empty()) out = out.empty() ? *list : UniteIds(out, *list);
    }
    return out;
  }

  // Null when the list is damaged.
  const std::vector<TQelFileId>* List(TQelTrigram T) {
    // try_emplace adds a default entry only the first time; Sound then keeps Postings' answer, so
    // a damaged list is not asked for again either.
    auto [it, added] = FLists.try_emplace(T);
    if (added) it->second.Sound = FDb.Postings(T, it->second.Ids);
    return it->second.Sound ? &it->second.Ids : nullptr;
  }

  TQelIndexDb& FDb;
  struct TList {
    std::vector<TQelFileId> Ids;
    bool Sound = true;
  };
  std::map<TQelTrigram, TList> FLists;
};

// nullopt means every file, so it is the identity of intersection and the other operand is
// returned unchanged.
TIdSet Intersect(TIdSet A, TIdSet B) {
  if (!A) return B;
  if (!B) return A;
  return IntersectIds(*A, *B);
}

// Every file united with anything is still every file.
TIdSet Unite(TIdSet A, TIdSet B) {
  if (!A || !B) return std::nullopt;
  return UniteIds(*A, *B);
}

}  // namespace

// realpath with a null buffer allocates the result, which is copied and then freed here.
std::string RealPath(const std::string& Path) {
  char* real = ::realpath(Path.c_str(), nullptr);
  if (!real) return {};
  std::string out(real);
  std::free(real);
  return out;
}

// Nodes are evaluated in index order, so each operand's node must come before the node using it; a
// negative Root means the plan has no tree.
std::optional<std::vector<TQelFileId>> IndexCandidates(TQelIndexDb& Db, const TQelNarrowingPlan& Plan) {
  if (Plan.Root < 0) return std::nullopt;
  TNarrowing narrowing(Db);
  std::vector<TIdSet> value(Plan.Nodes.size());
  for (std::size_t i = 0; i < Plan.Nodes.size(); ++i) {
    const TQelNarrowingNode& n = Plan.Nodes[i];
    // An operand's value is moved out, leaving that node's slot as nullopt; a negative index gives
    // nullopt, that is every file.
    auto operand = [&](int k) { return k >= 0 ? std::move(value[std::size_t(k)]) : TIdSet(); };
    switch (n.Op) {
      case opWord: value[i] = narrowing.Word(n.Runs, Plan.MatchCase); break;
      case opAnd:
      case opNear: value[i] = Intersect(operand(n.Left), operand(n.Right)); break;
      case opOr: value[i] = Unite(operand(n.Left), operand(n.Right)); break;
      // NOT can hold in files lacking the word, so it keeps every file.
      case opNot: value[i] = std::nullopt; break;
    }
  }
  return std::move(value[std::size_t(Plan.Root)]);
}

std::optional<std::vector<TQelFileId>> IndexCandidates(TQelIndexDb& Db, const TSegment& Code,
                                                       const TQelContentOptions& Options) {
  return IndexCandidates(Db, MakeNarrowingPlan(TQelCodeTree(Code), Options));
}

namespace {

// Mixes the inode and device and drops the low bits before the caller masks the result to the
// table size.
inline std::size_t SlotHash(std::uint64_t Dev, std::uint64_t Ino) {
  return std::size_t(((Ino * 0x9E3779B97F4A7C15ull) ^ Dev) * 0xBF58476D1CE4E5B9ull >> 16);
}

}  // namespace

TQelIndexFilter::TQelIndexFilter(const std::vector<TQelIndexedFile>& Files, const std::vector<TQelFileId>& Candidates,
                                 std::uint32_t Sources) {
  // A power of two, so the mask below works, and at least twice the file count, so at most half
  // the slots are used; for example 20 files give 64 slots.
  std::size_t size = 16;
  while (size < Files.size() * 2) size *= 2;
  FSlots.resize(size);
  const std::size_t mask = size - 1;
  for (const TQelIndexedFile& f : Files) {
    // A row whose trigrams are not of what this search reads cannot rule its file out, so it
    // counts as a candidate.
    const bool candidate =
        !QelRowNarrows(f.Flags, Sources) || std::binary_search(Candidates.begin(), Candidates.end(), f.Id);
    std::size_t i = SlotHash(f.Stamp.Dev, f.Stamp.Ino) & mask;
    // Linear probing stops at a free slot or at the same device and inode.
    while (FSlots[i].Used && !(FSlots[i].Stamp.Dev == f.Stamp.Dev && FSlots[i].Stamp.Ino == f.Stamp.Ino))
      i = (i + 1) & mask;
    TSlot& slot = FSlots[i];
    if (!slot.Used) {
      slot = {f.Stamp, true, candidate, false};
      ++FCount;
    } else if (!(slot.Stamp == f.Stamp) || slot.Candidate != candidate) {
      slot.Ambiguous = true;
    }
  }
}

// The loop ends because the constructor leaves at least half the slots unused.
const TQelIndexFilter::TSlot* TQelIndexFilter::Find(std::uint64_t Dev, std::uint64_t Ino) const {
  const std::size_t mask = FSlots.size() - 1;
  for (std::size_t i = SlotHash(Dev, Ino) & mask; FSlots[i].Used; i = (i + 1) & mask)
    if (FSlots[i].Stamp.Dev == Dev && FSlots[i].Stamp.Ino == Ino) return &FSlots[i];
  return nullptr;
}

bool TQelIndexFilter::MayMatch(int DirFd, const char* Name) const {
  struct stat st;
  // fstatat follows links; a failed stat or a non-regular file goes to the content test.
  if (::fstatat(DirFd, Name, &st, 0) != 0 || !S_ISREG(st.st_mode)) return true;
  const TSlot* slot = Find(std::uint64_t(st.st_dev), std::uint64_t(st.st_ino));
  if (!slot || slot->Candidate || slot->Ambiguous) return true;
  // Times become nanoseconds to compare with the stored stamp; any difference means the file
  // changed since it was indexed, so it is tested.
  const TQelFileStamp now{std::int64_t(st.st_size), std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                          std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec, std::uint64_t(st.st_dev),
                          std::uint64_t(st.st_ino)};
  return !(now == slot->Stamp);
}

// The shortest matching root wins, and "/" covers every path; the '/' check keeps "/home2" from
// counting as below "/home". A root must have all of the requested source bits.
std::string CoveringRoot(const std::vector<TQelIndexRoot>& Roots, const std::string& Path, std::uint32_t Sources) {
  std::string best;
  for (const TQelIndexRoot& r : Roots) {
    if ((r.Sources & Sources) != Sources) continue;
    const bool below =
        Path == r.Path || r.Path == "/" ||
        (Path.size() > r.Path.size() && Path.compare(0, r.Path.size(), r.Path) == 0 && Path[r.Path.size()] == '/');
    if (below && (best.empty() || r.Path.size() < best.size())) best = r.Path;
  }
  return best;
}

std::shared_ptr<const TQelIndexFilter> MakeIndexFilter(TQelIndexDb& Db, const std::vector<std::string>& StartDirs,
                                                       const TSegment& Code, const TQelContentOptions& Options,
                                                       const TQelSourceOptions& Sources) {
  return MakeIndexFilter(Db, StartDirs, MakeNarrowingPlan(TQelCodeTree(Code), Options), Sources);
}

std::shared_ptr<const TQelIndexFilter> MakeIndexFilter(TQelIndexDb& Db, const std::vector<std::string>& StartDirs,
                                                       const TQelNarrowingPlan& Plan,
                                                       const TQelSourceOptions& Sources) {
  const std::uint32_t sources = QelSourceBits(Sources);
  // The roots, the lists and the files as one state: a batch committed in
  // between would make a file known without making it a candidate.
  const TQelIndexDb::TSnapshot snapshot(Db);
  const std::vector<TQelIndexRoot> roots = Db.Roots();
  std::vector<std::string> covering;
  for (const std::string& dir : StartDirs) {
    const std::string real = RealPath(dir);
    // One start directory that cannot be resolved or covered leaves the whole search without a
    // filter.
    if (real.empty()) return nullptr;
    const std::string root = CoveringRoot(roots, real, sources);
    if (root.empty()) return nullptr;
    // Start directories under one root add that root's files only once.
    if (std::find(covering.begin(), covering.end(), root) == covering.end()) covering.push_back(root);
  }
  const auto candidates = IndexCandidates(Db, Plan);
  // A plan that leaves every file possible needs no filter.
  if (!candidates) return nullptr;
  std::vector<TQelIndexedFile> files;
  for (const std::string& root : covering) {
    std::vector<TQelIndexedFile> some = Db.Files(root, false);
    files.insert(files.end(), std::make_move_iterator(some.begin()), std::make_move_iterator(some.end()));
  }
  return std::make_shared<TQelIndexFilter>(files, *candidates, sources);
}

std::shared_ptr<const TQelIndexFilter> DefaultIndexFilter(const TQelQuery& Query,
                                                          const std::vector<std::string>& StartDirs, std::string& Error,
                                                          const TQelSourceOptions& Sources) {
  const std::string path = TQelIndexDb::DefaultPath();
  struct stat st;
  // A missing database is no error: the search simply runs without the index.
  if (Query.Text().empty() || !Query.Valid() || ::stat(path.c_str(), &st) != 0) return nullptr;
  try {
    TQelIndexDb db(path, false);
    auto filter = MakeIndexFilter(db, StartDirs, Query.Narrowing(), Sources);
    // Damage counted while reading still yields the filter, since damaged lists narrow nothing.
    if (db.Damage() > 0) {
      TQelIndexDb::NoteDamage(path);
      Error = "the index " + path + " has " + std::to_string(db.Damage()) +
              " damaged records; the files they cover are read (updating the index builds it anew)";
    }
    return filter;
  } catch (const EQelIndexError& e) {
    if (e.Damaged()) TQelIndexDb::NoteDamage(path);
    Error = std::string(e.what()) + "; searching without the index";
    return nullptr;
  }
}

TQelDeferredIndexFilter::TQelDeferredIndexFilter(std::shared_ptr<const TQelQuery> Query,
                                                 std::vector<std::string> StartDirs, const TQelSourceOptions& Sources)
    : FQuery(std::move(Query)), FStartDirs(std::move(StartDirs)), FSources(Sources) {}

// Writes FFilter and FError, so it runs only inside call_once.
void TQelDeferredIndexFilter::Make() const { FFilter = DefaultIndexFilter(*FQuery, FStartDirs, FError, FSources); }

bool TQelDeferredIndexFilter::MayMatch(int DirFd, const char* Name) const {
  std::call_once(FOnce, [this] { Make(); });
  // call_once makes concurrent first calls wait for one build; without a filter every file goes to
  // the content test.
  return !FFilter || FFilter->MayMatch(DirFd, Name);
}

}  // namespace qel
