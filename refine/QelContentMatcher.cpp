// Reading a file and running the test: the bytes come from a descriptor (or
// memory, for tests and the fuzz target) a chunk at a time, and each file
// starts from the tree's undecided state. What can be known before reading
// (an empty word never matches, nor a NEAR with a bound of 0 or less) is
// decided first; the rest goes to the byte path or the text path.
#include "refine/QelContentMatcher.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/QelExceptions.h"
#include "platform/QelResStrings.h"
#include "refine/QelCodeTree.h"
#include "refine/QelContentMatcherParts.h"
#include "source/QelFdStream.h"

namespace qel {

namespace {

class MemorySource : public TQelContentMatcher::Source {
 public:
  explicit MemorySource(std::string_view bytes) : FBytes(bytes) {}
  std::size_t Read(char* Buffer, std::size_t Max) override {
    const std::size_t n = std::min(Max, FBytes.size() - FOffset);
    std::memcpy(Buffer, FBytes.data() + FOffset, n);
    FOffset += n;
    return n;
  }
  std::int64_t Remaining() const override { return std::int64_t(FBytes.size() - FOffset); }

 private:
  std::string_view FBytes;
  std::size_t FOffset = 0;
};

}  // namespace

TQelContentMatcher::TQelContentMatcher() = default;
TQelContentMatcher::~TQelContentMatcher() = default;

bool TQelContentMatcher::Prepare(const TSegment& Code, const TQelContentOptions& Options) {
  std::shared_ptr<const TQelContentPlan> plan = MakeContentPlan(TQelCodeTree(Code), Options);
  if (!plan) {
    FPlan.reset();
    P = nullptr;
    FNodes.clear();
    FWords.clear();
    return false;
  }
  Use(std::move(plan));
  return true;
}

void TQelContentMatcher::Use(std::shared_ptr<const TQelContentPlan> Plan) {
  FPlan = std::move(Plan);
  P = FPlan.get();
  FNodes.assign(P->nodes.size(), Node());
  FWords.assign(P->words.size(), Word());
  for (std::size_t i = 0; i < FWords.size(); ++i) FWords[i].p = &P->words[i];
}

bool TQelContentMatcher::BytesOnly() const { return P && P->root >= 0 && P->bytesOnly; }

// Every read of a descriptor counts its bytes in FFileBytes.
class TQelContentMatcher::FileSource {
 public:
  FileSource(TQelContentMatcher& m, int Fd, const TFileRead& How)
      : total(m.FFileBytes), src(Fd, How.Size, &m.FCancelCheck) {
    if (How.Unchecked) src.ReadListed(How.ShortReadsEnd);
  }
  ~FileSource() { total += src.BytesRead(); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  std::int64_t& total;
  TQelFdStream src;
};

bool TQelContentMatcher::MatchesFile(int Fd, const TFileRead& How) {
  FileSource file(*this, Fd, How);
  return Run(file.src);
}

bool TQelContentMatcher::MatchesStream(TQelSourceStream& Content) { return Run(Content); }

bool TQelContentMatcher::MatchesBytes(std::string_view Content) {
  MemorySource src(Content);
  return Run(src);
}

std::vector<TQelTextHit> TQelContentMatcher::FileHits(int Fd, const TFileRead& How, bool* Matched) {
  FileSource file(*this, Fd, How);
  return CollectHits(file.src, Matched);
}

std::vector<TQelTextHit> TQelContentMatcher::StreamHits(TQelSourceStream& Content, bool* Matched) {
  return CollectHits(Content, Matched);
}

std::vector<TQelTextHit> TQelContentMatcher::BytesHits(std::string_view Content, bool* Matched) {
  MemorySource src(Content);
  return CollectHits(src, Matched);
}

std::int64_t TQelContentMatcher::CountFileHits(int Fd, const TFileRead& How, bool& Matched) {
  if (!BytesOnly() || !P->countable) return std::int64_t(FileHits(Fd, How, &Matched).size());
  FileSource file(*this, Fd, How);
  TQelFdStream& src = file.src;
  for (Word& w : FWords) w.count = 0;
  FCollect = FCountOnly = true;
  struct Reset {
    TQelContentMatcher& m;
    ~Reset() { m.FCollect = m.FCountOnly = false; }
  } reset{*this};
  Matched = Run(src);
  std::int64_t n = 0;
  if (Matched)
    for (const Word& w : FWords) n += w.count;
  return n;
}

bool TQelContentMatcher::Streams() const { return BytesOnly() && P->countable; }

bool TQelContentMatcher::StreamFileHits(int Fd, const TFileRead& How, const THitBatch& Batch) {
  FileSource file(*this, Fd, How);
  return StreamHits(file.src, Batch);
}

bool TQelContentMatcher::StreamBytesHits(std::string_view Content, const THitBatch& Batch) {
  MemorySource src(Content);
  return StreamHits(src, Batch);
}

// Every hit a countable plan finds is kept by the executer, so each can go
// out as soon as no word can still find one before it.
bool TQelContentMatcher::StreamHits(Source& Src, const THitBatch& Batch) {
  if (!Streams()) return false;
  FFound.clear();
  FHitBatch = &Batch;
  FCollect = true;
  struct Reset {
    TQelContentMatcher& m;
    ~Reset() {
      m.FCollect = false;
      m.FHitBatch = nullptr;
    }
  } reset{*this};
  return Run(Src);
}

// After a chunk: the hits that start before every word's resume point, in
// the order CollectHits sorts them. Words are searched one after another
// through a chunk, so those found near its end by one word may still be
// followed by earlier ones of another in the next.
void TQelContentMatcher::HandOutHits(bool Eof) {
  std::int64_t settled = INT64_MAX;
  if (!Eof)
    for (const Word& w : FWords)
      if (Active(w)) settled = std::min(settled, w.resume - 1);
  const auto before = [](const TQelTextHit& a, const TQelTextHit& b) {
    return a.Start != b.Start ? a.Start < b.Start : a.Length < b.Length;
  };
  if (FWords.size() > 1 && !std::is_sorted(FFound.begin(), FFound.end(), before))
    std::sort(FFound.begin(), FFound.end(), before);
  const auto cut = std::lower_bound(FFound.begin(), FFound.end(), settled,
                                    [](const TQelTextHit& h, std::int64_t at) { return h.Start < at; });
  if (cut == FFound.end()) {
    (*FHitBatch)(FFound, settled);
    FFound.clear();
    return;
  }
  FSettled.assign(FFound.begin(), cut);
  FFound.erase(FFound.begin(), cut);
  (*FHitBatch)(FSettled, settled);
}

// The executer keeps a word's position when some list left on its stack
// holds it: here the root's list, built as the executer builds it (AND and
// OR join their operands' lists, NOT gives [0] or nothing). Positions are
// bytes of the padded content; for words that are plain ASCII they order as
// the executer's do, and 0 is the padding.
std::vector<TQelTextHit> TQelContentMatcher::CollectHits(Source& Src, bool* Matched) {
  std::vector<TQelTextHit> hits;
  if (Matched) *Matched = false;
  if (!BytesOnly()) return hits;
  for (Word& w : FWords) w.hits.clear();
  FCollect = true;
  struct Reset {
    bool& f;
    ~Reset() { f = false; }
  } reset{FCollect};
  const bool matched = Run(Src);
  if (Matched) *Matched = matched;
  if (!matched) return hits;
  std::vector<std::vector<std::int64_t>> lists(P->nodes.size());
  const auto join = [](const std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b) {
    std::vector<std::int64_t> out(a.size() + b.size());
    out.resize(std::size_t(std::set_union(a.begin(), a.end(), b.begin(), b.end(), out.begin()) - out.begin()));
    return out;
  };
  for (std::size_t i = 0; i < P->nodes.size(); ++i) {
    const TQelContentPlan::Node& n = P->nodes[i];
    switch (n.kind) {
      case TQelContentPlan::Node::kWord: {
        std::vector<std::int64_t>& own = FWords[std::size_t(n.word)].hits;
        std::sort(own.begin(), own.end());
        own.erase(std::unique(own.begin(), own.end()), own.end());
        lists[i] = own;
        break;
      }
      case TQelContentPlan::Node::kAnd: {
        const auto& a = lists[std::size_t(n.a)];
        const auto& b = lists[std::size_t(n.b)];
        if (!a.empty() && !b.empty()) lists[i] = join(a, b);
        break;
      }
      case TQelContentPlan::Node::kOr: lists[i] = join(lists[std::size_t(n.a)], lists[std::size_t(n.b)]); break;
      case TQelContentPlan::Node::kNot:
        if (lists[std::size_t(n.a)].empty()) lists[i] = {0};
        break;
      case TQelContentPlan::Node::kNear: break;  // not on the byte path
    }
    // Only the root's list is needed from here on.
    if (n.a >= 0) std::vector<std::int64_t>().swap(lists[std::size_t(n.a)]);
    if (n.b >= 0) std::vector<std::int64_t>().swap(lists[std::size_t(n.b)]);
  }
  const std::vector<std::int64_t>& keep = lists[std::size_t(P->root)];
  for (const Word& w : FWords)
    for (const std::int64_t p : w.hits)
      if (std::binary_search(keep.begin(), keep.end(), p)) hits.push_back({p - 1, std::int64_t(w.p->bytes.size())});
  std::sort(hits.begin(), hits.end(), [](const TQelTextHit& a, const TQelTextHit& b) {
    return a.Start != b.Start ? a.Start < b.Start : a.Length < b.Length;
  });
  hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
  return hits;
}

bool TQelContentMatcher::Run(Source& Src) {
  if (!P || P->root < 0) return false;  // empty code never matches
  for (Node& n : FNodes) n = Node();
  for (Word& w : FWords) {
    w.present = false;
    w.finished = false;
    w.resume = 0;
    w.positions.clear();
    w.scanning = false;
  }
  for (const Word& w : FWords)
    if (w.p->text.empty()) Decide(w.p->node, 0);
  if (P->options.NearLength <= 0)
    for (std::size_t i = 0; i < P->nodes.size(); ++i)
      if (P->nodes[i].kind == TQelContentPlan::Node::kNear) Decide(int(i), 0);
  const int early = Value();
  if (early >= 0 && !FCollect) return early == 1;
  return P->bytesOnly ? RunBytes(Src) : RunText(Src);
}

}  // namespace qel
