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
  bool nearFound = false;  // kNear, per file
};

struct TQelContentMatcher::Word {
  String text;
  int node = -1;       // its node in the tree
  bool wildcard = false;
  int nearNode = -1;   // the NEAR this word is an operand of: all its positions count
  int partner = -1;    // the other operand of that NEAR
  std::unique_ptr<TQelTextSearch> search;         // plain words
  std::unique_ptr<TQelWildcardProcessor> matcher;  // wildcard words
  // Wildcard words: how many separators a match may read past its start, and
  // how many characters beyond the last of them (see SafeStart). Without a
  // sequence wildcard a match reads at most reach characters in all.
  int sepBudget = 0;
  std::int64_t reach = 0;
  bool hasSequence = false;
  // The fixed part of the template after its leading separator, up to the
  // first "*": a candidate separator not followed by it is no match start,
  // however long the word after it.
  enum PrefixKind : unsigned char { kLiteral, kAnyChar, kSeparator };
  String prefix;  // upper-cased unless MatchCase
  std::vector<PrefixKind> prefixKind;
  // Plain ASCII words on the byte path: the probe bytes of the SIMD filter.
  std::string bytes;
  unsigned char probeFirst = 0, probeLast = 0, maskFirst = 0, maskLast = 0;

  // Per file. Finished: searched to the end of the text.
  bool present = false;
  bool finished = false;
  std::int64_t resume = 0;               // absolute position the search goes on from
  std::deque<std::int64_t> positions;    // NEAR operands: accepted starts (characters)
  std::deque<std::int64_t> lastSeps;     // wildcard: the last sepBudget separators seen
  std::int64_t sepsScanned = 0;          // wildcard: separators collected up to here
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
  // Without a size, a read that delivers less than asked is the end: a
  // regular file gives all it has up to its end in one read.
  FdSource(int fd, std::int64_t size) : FFd(fd), FRemaining(size < 0 ? INT64_MAX : size), FSized(size >= 0) {}
  std::size_t Read(char* Buffer, std::size_t Max) override {
    if (FRemaining <= 0) return 0;
    const std::size_t want = std::size_t(std::min<std::int64_t>(std::int64_t(Max), FRemaining));
    for (;;) {
      const ssize_t n = ::read(FFd, Buffer, want);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw EReadError(SysErrorMessage(errno));
      if (n == 0 || (!FSized && std::size_t(n) < want)) {
        FRemaining = 0;  // the end; a file that shrank ends where it ends
      } else {
        FRemaining -= n;
      }
      return std::size_t(n);
    }
  }
  std::int64_t Remaining() const override { return FRemaining; }

 private:
  int FFd;
  std::int64_t FRemaining;
  bool FSized;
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

void TQelContentMatcher::TRawBuffer::EraseFront(std::size_t n) {
  n = std::min(n, FSize);
  if (n == 0) return;  // FData may still be null: memmove must not see it
  std::memmove(FData.get(), FData.get() + n, FSize - n);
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
      int budget = 1;  // a spare separator
      const TQelWCTemplateTokens tokens = WildcardTemplateTokens(
          w->text, Options.WholeWordsOnly, Options.AnySingleCharacter, Options.AnySequenceCharacter);
      for (std::size_t k = 0; k < tokens.size(); ++k) {
        const TQelWCTemplateToken& t = tokens[k];
        if (t.TokenType == ttConst) {
          for (Char c : t.szToken) budget += (c == kSeparatorToken || IsWordSeparator(c)) ? 1 : 0;
        } else {
          ++budget;  // "?" may read a separator; "*" reads up to one
        }
        if (t.TokenType == ttAnySymbols) w->hasSequence = true;
        if (k == 0 || w->hasSequence) continue;
        if (t.TokenType == ttConst && t.szToken == String(1, kSeparatorToken)) {
          w->prefix += kSeparatorToken;
          w->prefixKind.push_back(Word::kSeparator);
        } else if (t.TokenType == ttConst) {
          const String lit = Options.MatchCase ? t.szToken : UpperText(t.szToken);
          w->prefix += lit;
          w->prefixKind.insert(w->prefixKind.end(), lit.size(), Word::kLiteral);
        } else {
          w->prefix += Options.AnySingleCharacter;
          w->prefixKind.push_back(Word::kAnyChar);
        }
      }
      w->sepBudget = budget;
      w->reach = std::int64_t(w->text.size()) + 2;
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
  return true;
}

bool TQelContentMatcher::MatchesFile(int Fd, std::int64_t Size) {
  FdSource src(Fd, Size);
  return Run(src);
}

bool TQelContentMatcher::MatchesBytes(std::string_view Content) {
  MemorySource src(Content);
  return Run(src);
}

bool TQelContentMatcher::Run(Source& Src) {
  if (FRoot < 0) return false;  // empty code never matches
  for (auto& n : FNodes) n.nearFound = false;
  for (auto& w : FWords) {
    w->present = false;
    w->finished = false;
    w->resume = 0;
    w->positions.clear();
    w->lastSeps.clear();
    w->sepsScanned = 0;
  }
  const int early = Evaluate(FRoot, false);
  if (early >= 0) return early == 1;
  return FBytesOnly ? RunBytes(Src) : RunText(Src);
}

int TQelContentMatcher::Evaluate(int Index, bool Eof) const {
  const Node& n = FNodes[std::size_t(Index)];
  switch (n.kind) {
    case Node::kWord: {
      const Word& w = *FWords[std::size_t(n.word)];
      return w.present ? 1 : ((Eof && w.finished) || w.text.empty()) ? 0 : -1;
    }
    case Node::kNear: {
      if (n.nearFound) return 1;
      const bool searched = FWords[std::size_t(FNodes[std::size_t(n.a)].word)]->finished &&
                            FWords[std::size_t(FNodes[std::size_t(n.b)].word)]->finished;
      return ((Eof && searched) || FOptions.NearLength <= 0) ? 0 : -1;
    }
    case Node::kNot: {
      const int v = Evaluate(n.a, Eof);
      return v < 0 ? -1 : 1 - v;
    }
    case Node::kAnd: {
      const int l = Evaluate(n.a, Eof), r = Evaluate(n.b, Eof);
      if (l == 0 || r == 0) return 0;
      return (l == 1 && r == 1) ? 1 : -1;
    }
    case Node::kOr: {
      const int l = Evaluate(n.a, Eof), r = Evaluate(n.b, Eof);
      if (l == 1 || r == 1) return 1;
      return (l == 0 && r == 0) ? 0 : -1;
    }
  }
  return -1;
}

// Whether the word's presence can still change the answer: not when an AND
// above it already has a false operand, or an OR a true one. Such decisions
// never change back, so a word that stops mattering never matters again.
bool TQelContentMatcher::Matters(const Word& W, bool Eof) const {
  for (int n = W.node, p = FNodes[std::size_t(n)].parent; p >= 0; n = p, p = FNodes[std::size_t(p)].parent) {
    const Node& up = FNodes[std::size_t(p)];
    const int other = up.a == n ? up.b : up.a;
    if (up.kind == Node::kAnd && Evaluate(other, Eof) == 0) return false;
    if (up.kind == Node::kOr && Evaluate(other, Eof) == 1) return false;
  }
  return true;
}

bool TQelContentMatcher::Active(const Word& W) const {
  if (W.text.empty()) return false;
  if (W.nearNode < 0) return !W.present;
  return !FNodes[std::size_t(W.nearNode)].nearFound && FOptions.NearLength > 0;
}

void TQelContentMatcher::Found(Word& W, std::int64_t Position) {
  if (W.nearNode < 0) {
    W.present = true;
    return;
  }
  // Near when the byte positions (twice the character positions) differ by
  // less than the bound.
  W.positions.push_back(Position);
  const std::int64_t radius = (std::int64_t(FOptions.NearLength) - 1) / 2;
  const auto& other = FWords[std::size_t(W.partner)]->positions;
  const auto it = std::lower_bound(other.begin(), other.end(), Position - radius);
  if (it != other.end() && *it <= Position + radius) FNodes[std::size_t(W.nearNode)].nearFound = true;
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
    const int v = Evaluate(FRoot, eof);
    if (v >= 0 || eof) return v == 1;
    // Keep what the searches may still read: four bytes before the earliest
    // resume point (the whole-word test decodes the character there).
    std::int64_t keep = FBase + std::int64_t(FBytes.size());
    for (const auto& w : FWords)
      if (Active(*w) && Matters(*w, false)) keep = std::min(keep, w->resume - 4);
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
  // In code order, each word only while it can still change the answer: at
  // the end of a file, "a AND b" does not search b when a is absent.
  for (auto& w : FWords) {
    if (!Active(*w) || !Matters(*w, Eof)) continue;
    ScanLiteral(*w, Eof, view);
    w->finished = Eof;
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
    const int v = Evaluate(FRoot, eof);
    if (v >= 0 || eof) return v == 1;
    std::int64_t keepFrom = FBase + std::int64_t(FText.size());
    for (const auto& w : FWords) {
      if (!Active(*w) || !Matters(*w, false)) continue;
      // A plain word's whole-word test reads the character before its start.
      keepFrom = std::min(keepFrom, w->wildcard ? w->resume : w->resume - 1);
      if (w->nearNode >= 0) {
        // Positions that no later position of the partner can come near.
        const std::int64_t radius = (std::int64_t(FOptions.NearLength) - 1) / 2;
        const std::int64_t horizon = FWords[std::size_t(w->partner)]->resume - radius;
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
    if (!Active(*wp) || !Matters(*wp, Eof)) continue;
    if (wp->wildcard) {
      ScanWildcard(*wp, Eof);
    } else {
      ScanLiteral(*wp, Eof, TextView{FText.data(), std::int64_t(FText.size())});
    }
    wp->finished = Eof;
  }
}

void TQelContentMatcher::ScanWildcard(Word& W, bool Eof) {
  const Char* t = FText.data();
  const std::int64_t len = std::int64_t(FText.size());
  const bool fold = !FOptions.MatchCase;
  // Where a match starting at separator s is decided by the buffer: from s
  // the matcher reads at most sepBudget separators (s included) and then at
  // most reach further characters, so s is safe when its sepBudget-th
  // separator lies before len - reach - 1. Without a sequence wildcard it
  // reads at most reach characters from s. The last sepBudget separators
  // before that bound are collected as the buffer grows.
  std::int64_t limit = len;
  if (!Eof) {
    const std::int64_t bound = len - W.reach - 1;
    if (!W.hasSequence) {
      limit = bound;
    } else {
      for (std::int64_t i = std::max(W.sepsScanned - FBase, std::int64_t(0)); i < bound; ++i) {
        if (!IsWordSeparator(t[i])) continue;
        W.lastSeps.push_back(FBase + i);
        if (std::int64_t(W.lastSeps.size()) > W.sepBudget) W.lastSeps.pop_front();
      }
      W.sepsScanned = std::max(W.sepsScanned, FBase + bound);
      limit = std::int64_t(W.lastSeps.size()) == W.sepBudget ? W.lastSeps.front() - FBase : -1;
    }
  }
  // Matches start right after a separator whose word begins with the
  // template's fixed part: text before the next such separator need not be
  // kept, however long.
  const auto viable = [&](std::int64_t s) {
    std::int64_t i = s + 1;
    for (std::size_t k = 0; k < W.prefix.size(); ++k, ++i) {
      if (i >= len) return true;  // not known yet
      switch (W.prefixKind[k]) {
        case Word::kAnyChar: break;
        case Word::kSeparator:
          if (!IsWordSeparator(t[i])) return false;
          break;
        case Word::kLiteral:
          if ((fold ? UpperChar(t[i]) : t[i]) != W.prefix[k]) return false;
          break;
      }
    }
    return true;
  };
  std::int64_t pos = W.resume - FBase;
  String founded;
  for (;;) {
    while (pos < len && !(IsWordSeparator(t[pos]) && viable(pos))) ++pos;
    if (pos > limit || pos >= len) break;
    std::int64_t at = pos;
    const std::int64_t r = W.matcher->FindWildcard(W.text, t, len, at, founded, FOptions.WholeWordsOnly,
                                                   FOptions.AnySingleCharacter, FOptions.AnySequenceCharacter);
    // r is the word's first character, one past the separator it follows.
    if (r < 0 || r - 1 > limit) {
      pos = Eof ? len : limit + 1;
      break;
    }
    Found(W, FBase + r);
    pos = at;  // the next match is searched from where this one left off
    if (!Active(W)) break;
  }
  W.resume = FBase + std::min(pos, len);
}

}  // namespace qel
