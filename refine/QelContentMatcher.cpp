#include "refine/QelContentMatcher.h"

#include <immintrin.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/QelExceptions.h"
#include "platform/QelResStrings.h"
#include "platform/QelUnicode.h"
#include "refine/QelOpcodes.h"
#include "text/QelCharacters.h"
#include "text/QelTextSearch.h"
#include "text/QelWildcardUnit.h"

namespace qel {

struct TQelContentMatcher::Node {
  enum Kind { kWord, kAnd, kOr, kNot, kNear } kind;
  int a = -1, b = -1;  // operands, left first
  int parent = -1;
  int word = -1;       // kWord
  // Per file: the node's value once decided (1 true, 0 false, -1 not yet),
  // whether some node above it is decided (then nothing below can change
  // the answer), and for a NEAR whether a pair was found.
  signed char value = -1;
  bool moot = false;
  bool nearFound = false;
};

struct TQelContentMatcher::Word {
  String text;
  int node = -1;       // its node in the tree
  bool wildcard = false;
  int nearNode = -1;   // the NEAR this word is an operand of: all its positions count
  int partner = -1;    // the other operand of that NEAR
  std::unique_ptr<TQelTextSearch> search;         // plain words
  std::unique_ptr<TQelWildcardProcessor> matcher;  // wildcard words: owns the compiled template
  const TQelWildcardProgram* program = nullptr;
  // Plain ASCII words on the byte path: the probe bytes of the SIMD filter.
  std::string bytes;
  unsigned char probeFirst = 0, probeLast = 0, maskFirst = 0, maskLast = 0;

  // Per file. Finished: searched to the end of the text.
  bool present = false;
  bool finished = false;
  std::int64_t resume = 0;               // absolute position the search goes on from
  std::deque<std::int64_t> positions;    // NEAR operands: accepted starts (characters)
  TQelWildcardScan scan;                 // wildcard: the search for the next match
  bool scanning = false;                 // wildcard: scan runs (from resume)
};

class TQelContentMatcher::Source {
 public:
  virtual ~Source() = default;
  // Up to Max bytes; 0 at the end.
  virtual std::size_t Read(char* Buffer, std::size_t Max) = 0;
  virtual std::int64_t Remaining() const = 0;
};

namespace {

class FdSource : public TQelContentMatcher::Source {
 public:
  // The end is a read that delivers nothing: a short read is not the end
  // (files of /proc and /sys give a page per read and report a size of 0).
  // A short read that completes the size the file had when it was opened is
  // taken as the end too, which saves a regular file its last, empty read.
  FdSource(int fd, std::int64_t size, const std::function<bool()>& cancel)
      : FFd(fd), FSize(size), FCancel(cancel) {}
  std::size_t Read(char* Buffer, std::size_t Max) override {
    if (FEnd) return 0;
    // Before every chunk but the first: the caller looked just before opening.
    if (FRead > 0 && FCancel && FCancel()) throw EAbort();
    for (;;) {
      const ssize_t n = ::read(FFd, Buffer, Max);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int err = errno;
        throw EReadError(SysErrorMessage(err), err);
      }
      FRead += n;
      FEnd = n == 0 || (FSize > 0 && std::size_t(n) < Max && FRead >= FSize);
      return std::size_t(n);
    }
  }
  std::int64_t Remaining() const override { return FEnd ? 0 : INT64_MAX; }

 private:
  int FFd;
  std::int64_t FSize;
  const std::function<bool()>& FCancel;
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

// From this many words on, the byte path searches them all in one pass.
constexpr std::size_t kWordsForOnePass = 16;

// A word that ends with the last character of the text has nothing after it;
// the executer counts the end of the text as a word boundary.
constexpr bool kEndIsBoundary = true;

inline unsigned char AsciiUpper(unsigned char b) { return (b >= 'a' && b <= 'z') ? b - 32 : b; }
inline bool IsAsciiLetter(unsigned char b) { return (b | 0x20) >= 'a' && (b | 0x20) <= 'z'; }

// The character that ends just before byte p (p > 0), as the content
// decoder would produce it.
Char CharBefore(const unsigned char* begin, const unsigned char* p) {
  const unsigned char last = p[-1];
  if (last < 0x80) return last;
  for (int back = 1; back <= 4 && p - back >= begin; ++back) {
    const unsigned char b = p[-back];
    if ((b & 0xC0) == 0x80) continue;
    if (Utf8SequenceLength(p - back, p) == back) {
      if (back == 4) return 0xDC00;  // a low surrogate: no separator
      const String c = Utf8Decode(std::string_view(reinterpret_cast<const char*>(p - back), std::size_t(back)));
      return c[0];
    }
    break;
  }
  return Cp1252Char(last);
}

// The character that starts at byte p (p < end).
Char CharAt(const unsigned char* p, const unsigned char* end) {
  if (*p < 0x80) return *p;
  const int n = Utf8SequenceLength(p, end);
  if (n == 0) return Cp1252Char(*p);
  if (n == 4) return 0xD800;  // a high surrogate: no separator
  return Utf8Decode(std::string_view(reinterpret_cast<const char*>(p), std::size_t(n)))[0];
}

}  // namespace

void TQelContentMatcher::TRawBuffer::Free::operator()(char* p) const { std::free(p); }

void TQelContentMatcher::TRawBuffer::Resize(std::size_t n) {
  if (n > FCapacity) {
    const std::size_t capacity = std::max(n, FCapacity + FCapacity / 2);
    char* p = static_cast<char*>(std::realloc(FData.get(), capacity));
    if (!p) throw std::bad_alloc();
    FData.release();
    FData.reset(p);
    FCapacity = capacity;
  }
  FSize = n;
}

// A buffer never grown has no storage: memmove must not see its null pointer.
void TQelContentMatcher::TRawBuffer::EraseFront(std::size_t n) {
  n = std::min(n, FSize);
  if (n == 0) return;
  if (n < FSize) std::memmove(FData.get(), FData.get() + n, FSize - n);
  FSize -= n;
}

TQelContentMatcher::TQelContentMatcher() = default;
TQelContentMatcher::~TQelContentMatcher() = default;

bool TQelContentMatcher::Prepare(const TSegment& Code, const TQelContentOptions& Options) {
  FOptions = Options;
  FNodes.clear();
  FWords.clear();
  FRoot = -1;
  std::vector<int> stack;
  const auto pop = [&stack](int& out) {
    if (stack.empty()) return false;
    out = stack.back();
    stack.pop_back();
    return true;
  };
  for (int i = 0; i < Code.Count(); ++i) {
    std::int64_t op;
    if (!Code.At(i).IsInteger() || !Code.At(i).TryGetInt64(op)) return false;
    Node n{};
    switch (op) {
      case opWord: {
        if (i + 1 >= Code.Count() || !Code.At(i + 1).IsText()) return false;
        auto w = std::make_unique<Word>();
        w->text = Code.At(++i).AsString();
        n.kind = Node::kWord;
        n.word = int(FWords.size());
        w->node = int(FNodes.size());
        FWords.push_back(std::move(w));
        break;
      }
      case opAnd:
      case opOr:
      case opNear:
        if (!pop(n.b) || !pop(n.a)) return false;
        n.kind = op == opAnd ? Node::kAnd : op == opOr ? Node::kOr : Node::kNear;
        if (n.kind == Node::kNear) {
          if (FNodes[std::size_t(n.a)].kind != Node::kWord || FNodes[std::size_t(n.b)].kind != Node::kWord) return false;
          Word& l = *FWords[std::size_t(FNodes[std::size_t(n.a)].word)];
          Word& r = *FWords[std::size_t(FNodes[std::size_t(n.b)].word)];
          l.nearNode = r.nearNode = int(FNodes.size());
          l.partner = FNodes[std::size_t(n.b)].word;
          r.partner = FNodes[std::size_t(n.a)].word;
        }
        break;
      case opNot:
        if (!pop(n.a)) return false;
        n.kind = Node::kNot;
        break;
      default:
        continue;  // the executer skips unknown codes
    }
    stack.push_back(int(FNodes.size()));
    FNodes.push_back(n);
  }
  if (stack.size() > 1) return false;
  FRoot = stack.empty() ? -1 : stack.back();
  for (std::size_t i = 0; i < FNodes.size(); ++i) {
    if (FNodes[i].a >= 0) FNodes[std::size_t(FNodes[i].a)].parent = int(i);
    if (FNodes[i].b >= 0) FNodes[std::size_t(FNodes[i].b)].parent = int(i);
  }

  FBytesOnly = true;
  for (auto& w : FWords) {
    w->wildcard = w->text.find(Options.AnySingleCharacter) != String::npos ||
                  w->text.find(Options.AnySequenceCharacter) != String::npos;
    if (w->wildcard) {
      w->matcher = std::make_unique<TQelWildcardProcessor>();
      w->matcher->SetMatchCase(Options.MatchCase);
      w->program = &w->matcher->Prepare(w->text, Options.WholeWordsOnly, Options.AnySingleCharacter,
                                        Options.AnySequenceCharacter);
      FBytesOnly = false;
      continue;
    }
    w->search = std::make_unique<TQelTextSearch>(w->text, Options.MatchCase);
    const bool ascii = !w->text.empty() && std::all_of(w->text.begin(), w->text.end(), [](Char c) { return c < 0x80; });
    if (!ascii || w->nearNode >= 0) {
      FBytesOnly = false;
      continue;
    }
    w->bytes.assign(w->text.begin(), w->text.end());
    const auto probe = [&](unsigned char b, unsigned char& value, unsigned char& mask) {
      const bool fold = !Options.MatchCase && IsAsciiLetter(b);
      mask = fold ? 0x20 : 0;
      value = b | mask;
    };
    probe(static_cast<unsigned char>(w->bytes.front()), w->probeFirst, w->maskFirst);
    probe(static_cast<unsigned char>(w->bytes.back()), w->probeLast, w->maskLast);
  }
  FMulti = TQelMultiWordSearch();
  FMultiWord.clear();
  if (FBytesOnly && FWords.size() >= kWordsForOnePass) {
    std::vector<std::string> words;
    for (std::size_t i = 0; i < FWords.size(); ++i) {
      words.push_back(FWords[i]->bytes);
      FMultiWord.push_back(int(i));
    }
    FMulti.Build(words, Options.MatchCase);
  }
  return true;
}

bool TQelContentMatcher::MatchesFile(int Fd, std::int64_t Size) {
  FdSource src(Fd, Size, FCancelCheck);
  return Run(src);
}

bool TQelContentMatcher::MatchesBytes(std::string_view Content) {
  MemorySource src(Content);
  return Run(src);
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
  // What is known before reading: an empty word never matches, nor does a
  // NEAR with a bound of 0 or less.
  for (auto& w : FWords)
    if (w->text.empty()) Decide(w->node, 0);
  if (FOptions.NearLength <= 0)
    for (std::size_t i = 0; i < FNodes.size(); ++i)
      if (FNodes[i].kind == Node::kNear) Decide(int(i), 0);
  const int early = Value();
  if (early >= 0) return early == 1;
  return FBytesOnly ? RunBytes(Src) : RunText(Src);
}

// A node is decided at most once per file; its parent is then computed from
// its operands' values and, when that decides it too, the same goes on
// upwards. So a file costs at most one step per node, however deep the tree
// (a long chain of OR), and nothing recurses.
void TQelContentMatcher::Decide(int Index, int Value) {
  for (;;) {
    Node& n = FNodes[std::size_t(Index)];
    if (n.value >= 0) return;
    n.value = static_cast<signed char>(Value);
    MarkMoot(n);
    if (n.parent < 0) return;
    const Node& p = FNodes[std::size_t(n.parent)];
    const int l = p.a >= 0 ? FNodes[std::size_t(p.a)].value : -1;
    const int r = p.b >= 0 ? FNodes[std::size_t(p.b)].value : -1;
    int v = -1;
    switch (p.kind) {
      case Node::kAnd: v = (l == 0 || r == 0) ? 0 : (l == 1 && r == 1) ? 1 : -1; break;
      case Node::kOr: v = (l == 1 || r == 1) ? 1 : (l == 0 && r == 0) ? 0 : -1; break;
      case Node::kNot: v = l < 0 ? -1 : 1 - l; break;
      case Node::kNear:  // decided by its pairs, not by its words' presence
      case Node::kWord: break;
    }
    if (v < 0) return;
    Index = n.parent;
    Value = v;
  }
}

// The operands of a decided node cannot change the answer any more. A node
// already moot has its whole subtree moot, so each node is marked once.
void TQelContentMatcher::MarkMoot(const Node& N) {
  FMootStack.clear();
  for (const int c : {N.a, N.b})
    if (c >= 0 && !FNodes[std::size_t(c)].moot) FMootStack.push_back(c);
  while (!FMootStack.empty()) {
    Node& m = FNodes[std::size_t(FMootStack.back())];
    FMootStack.pop_back();
    if (m.moot) continue;
    m.moot = true;
    for (const int c : {m.a, m.b})
      if (c >= 0 && !FNodes[std::size_t(c)].moot) FMootStack.push_back(c);
  }
}

int TQelContentMatcher::Value() const { return FNodes[std::size_t(FRoot)].value; }

// After a word was searched to the end of the file: absent unless found,
// and a NEAR whose two words are both searched through has no pair.
void TQelContentMatcher::Finished(Word& W) {
  W.finished = true;
  if (!W.present) Decide(W.node, 0);
  if (W.nearNode >= 0 && FWords[std::size_t(W.partner)]->finished && !FNodes[std::size_t(W.nearNode)].nearFound)
    Decide(W.nearNode, 0);
}

// Whether the word's presence can still change the answer: not when a node
// above it is decided (an AND with a false operand, an OR with a true one).
// Such decisions never change back, so a word that stops mattering never
// matters again.
bool TQelContentMatcher::Matters(const Word& W) const { return !FNodes[std::size_t(W.node)].moot; }

bool TQelContentMatcher::Active(const Word& W) const {
  if (W.text.empty()) return false;
  if (W.nearNode < 0) return !W.present;
  return !FNodes[std::size_t(W.nearNode)].nearFound && FOptions.NearLength > 0;
}

void TQelContentMatcher::Found(Word& W, std::int64_t Position) {
  if (W.nearNode < 0) {
    W.present = true;
    Decide(W.node, 1);
    return;
  }
  // Near when the byte positions (twice the character positions) differ by
  // less than the bound.
  W.positions.push_back(Position);
  const std::int64_t radius = (std::int64_t(FOptions.NearLength) - 1) / 2;
  const auto& other = FWords[std::size_t(W.partner)]->positions;
  const auto it = std::lower_bound(other.begin(), other.end(), Position - radius);
  if (it != other.end() && *it <= Position + radius) {
    FNodes[std::size_t(W.nearNode)].nearFound = true;
    Decide(W.nearNode, 1);
  }
}

// --- bytes -----------------------------------------------------------------

namespace {

bool VerifyAscii(const unsigned char* p, const std::string& w, bool fold) {
  for (std::size_t j = 0; j < w.size(); ++j) {
    const unsigned char b = fold ? AsciiUpper(p[j]) : p[j];
    if (b != static_cast<unsigned char>(w[j])) return false;
  }
  return true;
}

// The first start at or after From where the word's bytes occur in
// H[0, Length), or -1. Candidate starts are filtered, a vector at a time, by
// the word's first and last byte (both cases for letters), then verified in
// order. AVX2 takes 32 starts at a time where the processor has it.
__attribute__((target("avx2"))) std::int64_t FilterAvx2(const unsigned char* H, std::int64_t& i,
                                                        std::int64_t lastStart, const TQelContentMatcher::Word& W,
                                                        bool Fold) {
  const std::int64_t n = std::int64_t(W.bytes.size());
  const __m256i first = _mm256_set1_epi8(char(W.probeFirst)), last = _mm256_set1_epi8(char(W.probeLast));
  const __m256i maskFirst = _mm256_set1_epi8(char(W.maskFirst)), maskLast = _mm256_set1_epi8(char(W.maskLast));
  for (; i + 31 <= lastStart; i += 32) {
    const __m256i a = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(H + i)), maskFirst);
    const __m256i b = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(H + i + n - 1)), maskLast);
    unsigned mask = unsigned(_mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, last))));
    while (mask) {
      const int bit = __builtin_ctz(mask);
      if (VerifyAscii(H + i + bit, W.bytes, Fold)) return i + bit;
      mask &= mask - 1;
    }
  }
  return -1;
}

const bool kHaveAvx2 = __builtin_cpu_supports("avx2");

std::int64_t FindAscii(const unsigned char* H, std::int64_t Length, std::int64_t From,
                       const TQelContentMatcher::Word& W, bool Fold) {
  const std::int64_t n = std::int64_t(W.bytes.size());
  const std::int64_t lastStart = Length - n;
  std::int64_t i = std::max<std::int64_t>(From, 0);
  if (i > lastStart) return -1;
  if (kHaveAvx2) {
    const std::int64_t found = FilterAvx2(H, i, lastStart, W, Fold);
    if (found >= 0) return found;
  }
  const __m128i first = _mm_set1_epi8(char(W.probeFirst)), last = _mm_set1_epi8(char(W.probeLast));
  const __m128i maskFirst = _mm_set1_epi8(char(W.maskFirst)), maskLast = _mm_set1_epi8(char(W.maskLast));
  for (; i + 15 <= lastStart; i += 16) {
    const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(H + i)), maskFirst);
    const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(H + i + n - 1)), maskLast);
    unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
    while (mask) {
      const int bit = __builtin_ctz(mask);
      if (VerifyAscii(H + i + bit, W.bytes, Fold)) return i + bit;
      mask &= mask - 1;
    }
  }
  for (; i <= lastStart; ++i)
    if (VerifyAscii(H + i, W.bytes, Fold)) return i;
  return -1;
}

}  // namespace

bool TQelContentMatcher::RunBytes(Source& Src) {
  FBytes.Resize(0);
  FBytes.Append(' ');
  FBase = 0;
  for (;;) {
    const std::size_t want = std::size_t(std::min<std::int64_t>(Src.Remaining(), std::int64_t(FChunkSize)));
    const std::size_t old = FBytes.size();
    std::size_t got = 0;
    if (want > 0) {
      FBytes.Resize(old + want);
      got = Src.Read(FBytes.data() + old, want);
      FBytes.Resize(old + got);
    }
    const bool eof = got == 0 || Src.Remaining() == 0;
    if (eof) FBytes.Append(' ');
    ScanBytes(eof);
    const int v = Value();
    if (v >= 0 || eof) return v == 1;
    // Keep what the searches may still read: four bytes before the earliest
    // resume point (the whole-word test decodes the character there).
    std::int64_t keep = FBase + std::int64_t(FBytes.size());
    for (const auto& w : FWords)
      if (Active(*w) && Matters(*w)) keep = std::min(keep, w->resume - 4);
    keep = std::max(keep, FBase);
    FBytes.EraseFront(std::size_t(keep - FBase));
    FBase = keep;
  }
}

// The two views a plain word is searched in: raw bytes or decoded text.
struct TQelContentMatcher::ByteView {
  const unsigned char* h;
  std::int64_t len;
  bool fold;
  static constexpr std::int64_t kAfter = 4;  // bytes of the character after a word
  std::int64_t Size(const Word& W) const { return std::int64_t(W.bytes.size()); }
  std::int64_t Find(const Word& W, std::int64_t From) const { return FindAscii(h, len, From, W, fold); }
  bool Whole(std::int64_t p, std::int64_t n) const {
    return IsWordSeparator(CharBefore(h, h + p)) &&
           (p + n == len ? kEndIsBoundary : IsWordSeparator(CharAt(h + p + n, h + len)));
  }
};

struct TQelContentMatcher::TextView {
  const Char* t;
  std::int64_t len;
  static constexpr std::int64_t kAfter = 1;
  std::int64_t Size(const Word& W) const { return std::int64_t(W.text.size()); }
  std::int64_t Find(const Word& W, std::int64_t From) const { return W.search->Find(t, len, From, true); }
  bool Whole(std::int64_t p, std::int64_t n) const {
    return IsWordSeparator(t[p - 1]) && (p + n == len ? kEndIsBoundary : IsWordSeparator(t[p + n]));
  }
};

template <class View>
void TQelContentMatcher::ScanLiteral(Word& W, bool Eof, const View& V) {
  const std::int64_t n = V.Size(W);
  // A start is decided once the word and, for whole words, the character
  // after it are in the buffer.
  const std::int64_t maxStart = Eof ? V.len - n : V.len - n - (FOptions.WholeWordsOnly ? View::kAfter : 0);
  std::int64_t pos = W.resume - FBase;
  for (;;) {
    const std::int64_t p = V.Find(W, pos);
    if (p < 0) {
      W.resume = FBase + std::max(pos, V.len - n + 1);
      return;
    }
    if (p > maxStart) {
      W.resume = FBase + p;
      return;
    }
    // Position 0 (the leading space) is never reported. The next search
    // starts one character past this occurrence, so overlapping ones count.
    const bool accepted = FBase + p > 0 && (!FOptions.WholeWordsOnly || V.Whole(p, n));
    pos = p + 1;
    if (accepted) {
      Found(W, FBase + p);
      if (!Active(W)) {
        W.resume = FBase + pos;
        return;
      }
    }
  }
}

void TQelContentMatcher::ScanBytes(bool Eof) {
  const ByteView view{reinterpret_cast<const unsigned char*>(FBytes.data()), std::int64_t(FBytes.size()),
                      !FOptions.MatchCase};
  if (!FMulti.Empty()) {
    ScanBytesInOnePass(Eof, view);
    return;
  }
  // In code order, each word only while it can still change the answer: at
  // the end of a file, "a AND b" does not search b when a is absent.
  for (auto& w : FWords) {
    if (!Active(*w) || !Matters(*w)) continue;
    ScanLiteral(*w, Eof, view);
    if (Eof) Finished(*w);
  }
}

// Every word still undecided at once: the same occurrences ScanLiteral
// would look at, in the order of their ends rather than word by word, which
// changes nothing (a word's first accepted occurrence decides it, whichever
// is met first).
void TQelContentMatcher::ScanBytesInOnePass(bool Eof, const ByteView& V) {
  std::int64_t from = V.len;
  for (const auto& w : FWords)
    if (Active(*w) && Matters(*w)) from = std::min(from, w->resume - FBase);
  const std::int64_t after = Eof || !FOptions.WholeWordsOnly ? 0 : ByteView::kAfter;
  FMulti.Scan(V.h, from, V.len, [&](std::int32_t k, std::int64_t p) {
    Word& w = *FWords[std::size_t(FMultiWord[std::size_t(k)])];
    if (p < w.resume - FBase || !Active(w) || !Matters(w)) return true;
    const std::int64_t n = V.Size(w);
    if (p > V.len - n - after) return true;  // decided with the next chunk
    if (FBase + p > 0 && (!FOptions.WholeWordsOnly || V.Whole(p, n))) {
      Found(w, FBase + p);
      return Value() < 0;
    }
    return true;
  });
  if (Value() >= 0) return;
  // Every start up to each word's last decided one has been looked at.
  for (auto& w : FWords) {
    if (!Active(*w) || !Matters(*w)) continue;
    w->resume = std::max(w->resume, FBase + V.len - V.Size(*w) - after + 1);
    if (Eof) Finished(*w);
  }
}

// --- text ------------------------------------------------------------------

bool TQelContentMatcher::RunText(Source& Src) {
  FText.assign(1, u' ');
  FBase = 0;
  FRaw.Resize(0);
  for (;;) {
    const std::size_t carried = FRaw.size();
    const std::size_t want = std::size_t(std::min<std::int64_t>(Src.Remaining(), std::int64_t(FChunkSize)));
    std::size_t got = 0;
    if (want > 0) {
      FRaw.Resize(carried + want);
      got = Src.Read(FRaw.data() + carried, want);
      FRaw.Resize(carried + got);
    }
    const bool eof = got == 0 || Src.Remaining() == 0;
    // Decoding stops before a sequence the next chunk may complete.
    const std::size_t keep = eof ? 0 : Utf8UnfinishedTail(FRaw.view());
    Utf8Append(FText, FRaw.view().substr(0, FRaw.size() - keep), Utf8Policy::Cp1252);
    FRaw.EraseFront(FRaw.size() - keep);
    if (eof) FText.push_back(u' ');
    ScanText(eof);
    const int v = Value();
    if (v >= 0 || eof) return v == 1;
    std::int64_t keepFrom = FBase + std::int64_t(FText.size());
    for (const auto& w : FWords) {
      if (!Active(*w) || !Matters(*w)) continue;
      keepFrom = std::min(keepFrom, KeepFrom(*w));
      if (w->nearNode >= 0) {
        // Positions that no later position of the partner can come near.
        const std::int64_t radius = (std::int64_t(FOptions.NearLength) - 1) / 2;
        const std::int64_t horizon = NextReport(*FWords[std::size_t(w->partner)]) - radius;
        while (!w->positions.empty() && w->positions.front() < horizon) w->positions.pop_front();
      }
    }
    keepFrom = std::max(keepFrom, FBase);
    FText.erase(0, std::size_t(keepFrom - FBase));
    FBase = keepFrom;
  }
}

void TQelContentMatcher::ScanText(bool Eof) {
  for (auto& wp : FWords) {
    if (!Active(*wp) || !Matters(*wp)) continue;
    if (wp->wildcard) {
      ScanWildcard(*wp, Eof);
    } else {
      ScanLiteral(*wp, Eof, TextView{FText.data(), std::int64_t(FText.size())});
    }
    if (Eof) Finished(*wp);
  }
}

// The search for the next match goes on where the last chunk left it: each
// character is read once however long the word, and the matches come in the
// order and at the positions the executer's calls give.
void TQelContentMatcher::ScanWildcard(Word& W, bool Eof) {
  const std::int64_t len = std::int64_t(FText.size());
  for (;;) {
    if (!W.scanning) {
      W.scan.Start(*W.program, W.resume);
      W.scanning = true;
    }
    const TQelWildcardScan::TState state = W.scan.Feed(FText.data(), len, FBase, Eof);
    if (state == TQelWildcardScan::wsRunning) return;
    W.scanning = false;
    if (state == TQelWildcardScan::wsNotFound) {
      W.resume = FBase + len;
      return;
    }
    // Before the end of the text a match is only decided once a character
    // after it was read, so the padding space cannot be involved yet.
    const auto outcome = TQelWildcardProcessor::Outcome(W.scan, FOptions.WholeWordsOnly, W.resume,
                                                        Eof ? FBase + len : INT64_MAX);
    Found(W, outcome.result);
    W.resume = outcome.position;  // the next match is searched from where this one left off
    if (!Active(W)) return;
  }
}

// Where a word's search needs the text from, and the earliest position it
// may still report.
std::int64_t TQelContentMatcher::KeepFrom(const Word& W) const {
  if (!W.wildcard) return W.resume - 1;  // the whole-word test reads the character before
  if (!W.scanning) return W.resume;
  // Only a NEAR operand goes on after a match, from a point past the match's separator.
  return W.nearNode >= 0 ? std::min(W.scan.EarliestStart() + 1, W.scan.NextPosition()) : W.scan.NextPosition();
}

std::int64_t TQelContentMatcher::NextReport(const Word& W) const {
  return W.wildcard && W.scanning ? W.scan.EarliestStart() + 1 : W.resume;
}

}  // namespace qel
