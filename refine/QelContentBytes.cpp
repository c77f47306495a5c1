// The byte path of the content test: when every word is a plain ASCII word
// outside any NEAR, the raw bytes are searched without decoding. That is
// exact: ASCII bytes decode to themselves, and no other byte or sequence
// decodes (or upper-cases) to an ASCII character, so an ASCII word occurs in
// the decoded text exactly where its bytes occur, and positions are byte
// offsets into " " + content + " ". Each word is found through the vector
// filter on its first and last byte (QelProbeSearch.h), or all words at once
// by the many-word automaton. The whole-word test decodes just the one
// character on each side of an occurrence, as the content decoder would.
#include <algorithm>

#include "platform/QelUnicode.h"
#include "platform/QelUpperCase.h"
#include "refine/QelContentMatcher.h"
#include "refine/QelContentMatcherParts.h"
#include "text/QelCharacters.h"
#include "text/QelProbeSearch.h"

namespace qel {

namespace {

constexpr std::size_t kStreamChunk = 16 << 10;
constexpr std::size_t kFirstStreamChunk = 128 << 10;

// The character that ends just before byte p (p > begin), as the content
// decoder gives it. A 4-byte sequence ends with a low surrogate.
Char CharBefore(const unsigned char* begin, const unsigned char* p) {
  const unsigned char last = p[-1];
  if (last < 0x80) return last;
  for (int back = 1; back <= 4 && p - back >= begin; ++back) {
    const unsigned char b = p[-back];
    if ((b & 0xC0) == 0x80) continue;
    if (Utf8SequenceLength(p - back, p) == back) return back == 4 ? Char(0xDC00) : Utf8Unit(p - back, back);
    break;
  }
  return Cp1252Char(last);
}

// The character that starts at byte p (p < end); a 4-byte sequence starts
// with a high surrogate.
Char CharAt(const unsigned char* p, const unsigned char* end) {
  if (*p < 0x80) return *p;
  const int n = Utf8SequenceLength(p, end);
  if (n == 0) return Cp1252Char(*p);
  return n == 4 ? Char(0xD800) : Utf8Unit(p, n);
}

bool VerifyAscii(const unsigned char* p, const std::string& w, bool fold) {
  for (std::size_t j = 0; j < w.size(); ++j) {
    const unsigned char b = fold ? AsciiUpper(p[j]) : p[j];
    if (b != static_cast<unsigned char>(w[j])) return false;
  }
  return true;
}

}  // namespace

// A plain word's view of the raw bytes.
struct TQelContentMatcher::ByteView {
  const unsigned char* h;
  std::int64_t len;
  bool fold;
  TQelBreakChars breaks;
  static constexpr std::int64_t kAfter = 4;  // bytes of the character after a word
  std::int64_t Size(const Word& W) const { return std::int64_t(W.p->bytes.size()); }
  std::int64_t Find(const Word& W, std::int64_t From) const {
    const TQelContentPlan::Word& w = *W.p;
    const std::int64_t n = std::int64_t(w.bytes.size());
    // Hits packed together (a run of one letter) are found without a search.
    if (From > 0 && From <= len - n && VerifyAscii(h + From, w.bytes, fold)) return From;
    return FindByProbes(h, std::max<std::int64_t>(From, 0), len - n, n - 1, w.probeFirst, w.probeLast,
                        [&](std::int64_t p) { return VerifyAscii(h + p, w.bytes, fold); });
  }
  bool Whole(std::int64_t p, std::int64_t n) const {
    return breaks(CharBefore(h, h + p)) && (p + n == len ? kContentEndIsBoundary : breaks(CharAt(h + p + n, h + len)));
  }
};

bool TQelContentMatcher::RunBytes(Source& Src) {
  FBytes.Resize(0);
  FBytes.Append(' ');
  FBase = 0;
  for (;;) {
    // Streamed hits go out a chunk at a time: once a file has hits, a small
    // chunk bounds a batch. Before, a larger one, so that most files end in
    // one short read (16 KiB made every file past it ask its type and read
    // again); not a search's 1 MiB, whose batch of dense hits placed slowly.
    const std::size_t chunk =
        FHitBatch ? std::min<std::size_t>(FChunkSize, FStreamed > 0 ? kStreamChunk : kFirstStreamChunk) : FChunkSize;
    const std::size_t want = std::size_t(std::min<std::int64_t>(Src.Remaining(), std::int64_t(chunk)));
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
    if (FHitBatch) HandOutHits(eof);
    const int v = Value();
    if ((v >= 0 && !FCollect) || eof) return v == 1;
    // Keep what the searches may still read: four bytes before the earliest
    // resume point (the whole-word test decodes the character there).
    std::int64_t keep = FBase + std::int64_t(FBytes.size());
    for (const Word& w : FWords)
      if (Active(w) && Matters(w)) keep = std::min(keep, w.resume - 4);
    keep = std::max(keep, FBase);
    FBytes.EraseFront(std::size_t(keep - FBase));
    FBase = keep;
  }
}

void TQelContentMatcher::ScanBytes(bool Eof) {
  const ByteView view{reinterpret_cast<const unsigned char*>(FBytes.data()), std::int64_t(FBytes.size()),
                      !P->options.MatchCase, P->breaks};
  if (!P->multi.Empty()) {
    ScanBytesInOnePass(Eof, view);
    return;
  }
  // In code order, each word only while it can still change the answer: at
  // the end of a file, "a AND b" does not search b when a is absent.
  for (Word& w : FWords) {
    if (!Active(w) || !Matters(w)) continue;
    ScanLiteral(w, Eof, view);
    if (Eof) Finished(w);
  }
}

// Every word still undecided at once: the same occurrences ScanLiteral
// would look at, in the order of their ends rather than word by word, which
// changes nothing (a word's first accepted occurrence decides it, whichever
// is met first).
void TQelContentMatcher::ScanBytesInOnePass(bool Eof, const ByteView& V) {
  std::int64_t from = V.len;
  for (const Word& w : FWords)
    if (Active(w) && Matters(w)) from = std::min(from, w.resume - FBase);
  const std::int64_t after = Eof || !P->options.WholeWordsOnly ? 0 : ByteView::kAfter;
  P->multi.Scan(V.h, from, V.len, [&](std::int32_t k, std::int64_t p) {
    Word& w = FWords[std::size_t(P->multiWord[std::size_t(k)])];
    if (p < w.resume - FBase || !Active(w) || !Matters(w)) return true;
    const std::int64_t n = V.Size(w);
    if (p > V.len - n - after) return true;  // decided with the next chunk
    if (FBase + p > 0 && (!P->options.WholeWordsOnly || V.Whole(p, n))) {
      Found(w, FBase + p);
      return FCollect || Value() < 0;
    }
    return true;
  });
  if (Value() >= 0 && !FCollect) return;
  // Every start up to each word's last decided one has been looked at.
  for (Word& w : FWords) {
    if (!Active(w) || !Matters(w)) continue;
    w.resume = std::max(w.resume, FBase + V.len - V.Size(w) - after + 1);
    if (Eof) Finished(w);
  }
}

}  // namespace qel
