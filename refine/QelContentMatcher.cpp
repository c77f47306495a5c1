// Reading a file and running the test: the bytes come from a descriptor (or
// memory, for tests and the fuzz target) a chunk at a time, and each file
// starts from the tree's undecided state. What can be known before reading
// (an empty word never matches, nor a NEAR with a bound of 0 or less) is
// decided first; the rest goes to the byte path or the text path.
#include "refine/QelContentMatcher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/QelExceptions.h"
#include "platform/QelResStrings.h"
#include "refine/QelContentMatcherParts.h"

namespace qel {

namespace {

class FdSource : public TQelContentMatcher::Source {
 public:
  // The end is a read that delivers nothing: a short read is not the end
  // (files of /proc and /sys give a page per read and report a size of 0).
  // A short read that completes the size the file had when it was opened is
  // taken as the end too, which saves a regular file its last, empty read;
  // so is any short read where the file system gives whole reads.
  FdSource(int fd, const TQelContentMatcher::TFileRead& how, const std::function<bool()>& cancel, std::int64_t& total)
      : FFd(fd), FHow(how), FPositional(how.Unchecked), FCancel(cancel), FTotal(total) {}
  std::size_t Read(char* Buffer, std::size_t Max) override {
    if (FEnd) return 0;
    // Before every chunk but the first: the caller looked just before opening.
    if (FRead > 0 && FCancel && FCancel()) throw EAbort();
    for (;;) {
      const ssize_t n = FPositional ? ::pread(FFd, Buffer, Max, FRead) : ::read(FFd, Buffer, Max);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) Fail(errno);
      FRead += n;
      FTotal += n;
      const bool shortRead = std::size_t(n) < Max;
      if (FHow.Unchecked && !shortRead) Check();
      FEnd = n == 0 || (shortRead && (FHow.ShortReadsEnd || (FHow.Size > 0 && FRead >= FHow.Size)));
      return std::size_t(n);
    }
  }
  std::int64_t Remaining() const override { return FEnd ? 0 : INT64_MAX; }

 private:
  [[noreturn]] static void Fail(int err) { throw EReadError(SysErrorMessage(err), err); }
  // A file that fills a whole chunk is asked what it is, once: a device
  // would never end.
  void Check() {
    struct stat st;
    if (::fstat(FFd, &st) != 0) Fail(errno);
    if (!S_ISREG(st.st_mode)) Fail(ESPIPE);
    FHow.Unchecked = false;
    FHow.Size = st.st_size;
  }

  int FFd;
  TQelContentMatcher::TFileRead FHow;
  const bool FPositional;  // read at explicit offsets from the first read on
  const std::function<bool()>& FCancel;
  std::int64_t& FTotal;
  std::int64_t FRead = 0;
  bool FEnd = false;
};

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
  FOptions = Options;
  FBreaks = TQelBreakChars(Options.WordBreaks);
  if (!BuildTree(Code)) return false;
  PrepareWords();
  return true;
}

bool TQelContentMatcher::MatchesFile(int Fd, const TFileRead& How) {
  FdSource src(Fd, How, FCancelCheck, FFileBytes);
  return Run(src);
}

bool TQelContentMatcher::MatchesBytes(std::string_view Content) {
  MemorySource src(Content);
  return Run(src);
}

std::vector<TQelTextHit> TQelContentMatcher::FileHits(int Fd, std::int64_t Size) {
  FdSource src(Fd, TFileRead{Size}, FCancelCheck, FFileBytes);
  return CollectHits(src);
}

std::vector<TQelTextHit> TQelContentMatcher::BytesHits(std::string_view Content) {
  MemorySource src(Content);
  return CollectHits(src);
}

// The executer keeps a word's position when some list left on its stack
// holds it: here the root's list, built as the executer builds it (AND and
// OR join their operands' lists, NOT gives [0] or nothing). Positions are
// bytes of the padded content; for words that are plain ASCII they order as
// the executer's do, and 0 is the padding.
std::vector<TQelTextHit> TQelContentMatcher::CollectHits(Source& Src) {
  std::vector<TQelTextHit> hits;
  if (!BytesOnly()) return hits;
  for (auto& w : FWords) w->hits.clear();
  FCollect = true;
  struct Reset {
    bool& f;
    ~Reset() { f = false; }
  } reset{FCollect};
  if (!Run(Src)) return hits;
  std::vector<std::vector<std::int64_t>> lists(FNodes.size());
  const auto join = [](const std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b) {
    std::vector<std::int64_t> out(a.size() + b.size());
    out.resize(std::size_t(std::set_union(a.begin(), a.end(), b.begin(), b.end(), out.begin()) - out.begin()));
    return out;
  };
  for (std::size_t i = 0; i < FNodes.size(); ++i) {
    const Node& n = FNodes[i];
    switch (n.kind) {
      case Node::kWord: {
        std::vector<std::int64_t>& own = FWords[std::size_t(n.word)]->hits;
        std::sort(own.begin(), own.end());
        own.erase(std::unique(own.begin(), own.end()), own.end());
        lists[i] = own;
        break;
      }
      case Node::kAnd: {
        const auto& a = lists[std::size_t(n.a)];
        const auto& b = lists[std::size_t(n.b)];
        if (!a.empty() && !b.empty()) lists[i] = join(a, b);
        break;
      }
      case Node::kOr: lists[i] = join(lists[std::size_t(n.a)], lists[std::size_t(n.b)]); break;
      case Node::kNot:
        if (lists[std::size_t(n.a)].empty()) lists[i] = {0};
        break;
      case Node::kNear: break;  // not on the byte path
    }
    // Only the root's list is needed from here on.
    if (n.a >= 0) std::vector<std::int64_t>().swap(lists[std::size_t(n.a)]);
    if (n.b >= 0) std::vector<std::int64_t>().swap(lists[std::size_t(n.b)]);
  }
  const std::vector<std::int64_t>& keep = lists[std::size_t(FRoot)];
  for (const auto& w : FWords)
    for (const std::int64_t p : w->hits)
      if (std::binary_search(keep.begin(), keep.end(), p)) hits.push_back({p - 1, std::int64_t(w->bytes.size())});
  std::sort(hits.begin(), hits.end(), [](const TQelTextHit& a, const TQelTextHit& b) {
    return a.Start != b.Start ? a.Start < b.Start : a.Length < b.Length;
  });
  hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
  return hits;
}

bool TQelContentMatcher::Run(Source& Src) {
  if (FRoot < 0) return false;  // empty code never matches
  for (auto& n : FNodes) {
    n.value = -1;
    n.moot = false;
    n.nearFound = false;
  }
  for (auto& w : FWords) {
    w->present = false;
    w->finished = false;
    w->resume = 0;
    w->positions.clear();
    w->scanning = false;
  }
  for (auto& w : FWords)
    if (w->text.empty()) Decide(w->node, 0);
  if (FOptions.NearLength <= 0)
    for (std::size_t i = 0; i < FNodes.size(); ++i)
      if (FNodes[i].kind == Node::kNear) Decide(int(i), 0);
  const int early = Value();
  if (early >= 0 && !FCollect) return early == 1;
  return FBytesOnly ? RunBytes(Src) : RunText(Src);
}

}  // namespace qel
